/*
 * Implements the layer control and the layers root. A layer holds moveable, resizable and
 * read-only flags next to the inherited visible and selectable ones. Its geometry, layer and
 * reference properties are locked and not saved. Destroying a layer destroys the direct scheme
 * children on it, and hiding it or making it unselectable deselects its controls in every scheme.
 * When saving, flags are written only when they differ from their defaults. TVektLayers is a
 * hidden root named "Layers" that creates layers and finds them by name.
 */
#include "VektLayers.h"

#include "VektLinkProps.h"
#include "VektSchemes.h"
#include "VektTreeWalk.h"
#include "VektValueProps.h"

const TVektControlClass TVektLayer::Class{"TVektLayer", &TVektServiceControl::Class, &CreateVektControl<TVektLayer>};
const TVektControlClass TVektLayers::Class{"TVektLayers", &TVektServiceControl::Class, &CreateVektControl<TVektLayers>};

// --- TVektLayer ---

void TVektLayer::CreateProperties() {
  TVektServiceControl::CreateProperties();
  moveable_ = new TBoolProp(&Props(), "Moveable");
  resizable_ = new TBoolProp(&Props(), "Resizable");
  readOnly_ = new TBoolProp(&Props(), "ReadOnly");
  for (TBoolProp* p : {moveable_, resizable_, readOnly_}) p->SetFlags(pfDefault | pfNoRepaint);
  // Geometry and link properties of a layer are read-only, not saved and never repaint.
  for (TCustomProp* p : {static_cast<TCustomProp*>(left_), static_cast<TCustomProp*>(top_),
                         static_cast<TCustomProp*>(width_), static_cast<TCustomProp*>(height_),
                         static_cast<TCustomProp*>(layerProp_), static_cast<TCustomProp*>(reference_)})
    p->SetFlags(pfReadOnly | pfNotSaved | pfNoRepaint);
  visible_->SetFlags(pfDefault);
}

void TVektLayer::ControlCreate() {
  selectable_->SetValue(true);
  moveable_->SetValue(true);
  resizable_->SetValue(true);
  if (owner_ && GetName().empty()) {
    std::string name;
    owner_->GenerateAutoName(this, nullptr, name, true);
    SetName(name);
  }
  TVektServiceControl::ControlCreate();
  visible_->SetValue(true);
}

void TVektLayer::ControlDestroy() {
  TVektSchemes* schemes = owner_ ? owner_->Schemes() : nullptr;
  if (schemes)
    for (int s = 0; s < schemes->Count(); ++s) {
      TVektControl* scheme = schemes->Children(s);
      // Runs backwards over each scheme's direct children; the bound is rechecked each step so an
      // index past a list that shrank is never read.
      for (int i = scheme->Count() - 1; i >= 0; --i)
        if (i < scheme->Count() && scheme->Children(i)->Layer() == this) scheme->Children(i)->Destroy();
    }
  TVektServiceControl::ControlDestroy();
}

void TVektLayer::Invalidate() {
  // Repaints the whole owner rather than the layer's own area, and only outside an update and when
  // a window exists.
  if (owner_ && owner_->HasWindow() && updateCount_ == 0) owner_->InvalidateAll();
}

void TVektLayer::PropBeforeChanged(TPropList* sender, TCustomProp* prop) {
  // rename_ brackets a name change: Before here, After in PropChanged.
  if (prop == name_) rename_.Before(this);
  TVektServiceControl::PropBeforeChanged(sender, prop);
}

void TVektLayer::PropChanged(TPropList* sender, TCustomProp* prop) {
  if (prop == name_) rename_.After(this);
  TVektServiceControl::PropChanged(sender, prop);
  // Runs after the base handler whenever either flag ends up false, even if the changed flag just
  // became true.
  if ((prop == selectable_ || prop == visible_) && (!selectable_->GetValue() || !visible_->GetValue()) && owner_) {
    TVektSchemes* schemes = owner_->Schemes();
    TPassControlRec rec;
    // Walks every descendant of the schemes, not only the direct children.
    for (TVektControl* c = BeginPassControl(schemes, rec); c; c = NextPassControl(rec, false))
      if (c->Layer() == this && c->IsSelected()) c->SetSelected(false);
  }
}

void TVektLayer::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Moveable, resizable, selectable and visible default to true and are saved only when false;
  // read-only is saved only when true.
  if (prop == moveable_ || prop == resizable_ || prop == selectable_ || prop == visible_)
    stored = !static_cast<TBoolProp*>(prop)->GetValue();
  else if (prop == readOnly_) stored = readOnly_->GetValue();
  else TVektServiceControl::PropStored(sender, prop, subPropName, stored);
}

bool TVektLayer::Moveable() const { return moveable_->GetValue(); }
bool TVektLayer::Resizable() const { return resizable_->GetValue(); }
bool TVektLayer::ReadOnly() const { return readOnly_->GetValue(); }
void TVektLayer::SetMoveable(bool v) { moveable_->SetValue(v); }
void TVektLayer::SetResizable(bool v) { resizable_->SetValue(v); }
void TVektLayer::SetReadOnly(bool v) { readOnly_->SetValue(v); }

// --- TVektLayers ---

void TVektLayers::ControlCreate() {
  nonVisual_ = true;
  TVektServiceControl::ControlCreate();
  visible_->SetValue(false);
  SetName("Layers");
}

// The new layer is created with this root as its parent.
TVektLayer* TVektLayers::NewLayer() { return TVektControl::New<TVektLayer>(owner_, this, nullptr); }

TVektLayer* TVektLayers::ByName(const std::string& name) const {
  // Linear search; the first child with that exact name wins.
  for (int i = 0; i < Count(); ++i)
    if (Children(i)->GetName() == name) return GetLayer(i);
  return nullptr;
}
