/*
 * Implements the page controls and the document root of a panel. A scheme creates its properties,
 * then ControlCreate names it, makes it the default when it is its parent's only child, and marks
 * it non-visual; TVektScheme clears that mark so that its background is painted. Whenever a scheme
 * becomes default its siblings are cleared, and clearing the last default sets it back. Painting
 * and hit testing share GetPaintOrder, which threads the children into one list per layer:
 * PaintAll walks the lists forwards and ControlAtPoint walks them backwards. TVektSchemes, the
 * root, passes its width, height and connector gap to the panel and leaves default values out when
 * saving.
 */
#include "VektSchemes.h"

#include <unordered_map>

#include "ScopeGuard.h"
#include "VektCanvas.h"
#include "VektLinkProps.h"
#include "VektPicture.h"
#include "VektStyleProps.h"
#include "VektValueProps.h"

// Each class record holds the class name, the record of its parent class and a factory that
// creates the control.
const TVektControlClass TVektCustomScheme::Class{"TVektCustomScheme", &TVektServiceControl::Class,
                                                  &CreateVektControl<TVektCustomScheme>};
const TVektControlClass TVektScheme::Class{"TVektScheme", &TVektCustomScheme::Class, &CreateVektControl<TVektScheme>};
const TVektControlClass TVektSchemes::Class{"TVektSchemes", &TVektServiceControl::Class, &CreateVektControl<TVektSchemes>};

// Both vectors are emptied; GetPaintOrder resizes and resets them anyway on every call.
void InitPaintOrder(TPaintOrder& order) {
  order.Layers.clear();
  order.Controls.clear();
}

void ClearPaintOrder(TPaintOrder& order) { InitPaintOrder(order); }

// --- TVektCustomScheme ---

void TVektCustomScheme::CreateProperties() {
  // The base properties have to exist first, because the loop below changes the flags of left_,
  // top_ and the other inherited properties.
  TVektServiceControl::CreateProperties();
  default_ = new TBoolProp(&Props(), "Default");
  default_->SetFlags(pfDefault | pfNoRepaint);
  // A page has no position, layer or transparency of its own, so these are made read-only and are
  // never saved.
  for (TCustomProp* p : {static_cast<TCustomProp*>(left_), static_cast<TCustomProp*>(top_),
                         static_cast<TCustomProp*>(width_), static_cast<TCustomProp*>(height_),
                         static_cast<TCustomProp*>(layerProp_), static_cast<TCustomProp*>(transparency_)})
    p->SetFlags(pfReadOnly | pfNotSaved | pfNoRepaint);
  // The size is read from the panel's document size on each read; with no owner the property keeps
  // its own value.
  width_->OnGetValue = [this](TIntProp*, int32_t& v) {
    if (owner_) v = owner_->DocWidth();
  };
  height_->OnGetValue = [this](TIntProp*, int32_t& v) {
    if (owner_) v = owner_->DocHeight();
  };
}

void TVektCustomScheme::ControlCreate() {
  // A parent count of one is taken to mean this scheme is the only child, so the first page
  // becomes the default. That SetValue runs PropChanged for default_.
  if (parent_ && parent_->Count() == 1) SetDefault(true);
  if (owner_ && GetName().empty()) {
    std::string name;
    owner_->GenerateAutoName(this, nullptr, name, true);
    SetName(name);
  }
  // noClipTest_ is set before the base ControlCreate runs. nonVisual_ is set after it, so the base
  // cannot undo it; TVektScheme clears it again.
  noClipTest_ = true;
  TVektServiceControl::ControlCreate();
  nonVisual_ = true;
  visible_->SetValue(true);
}

bool TVektCustomScheme::GetDefault() const { return default_->GetValue(); }
void TVektCustomScheme::SetDefault(bool value) { default_->SetValue(value); }

void TVektCustomScheme::PropBeforeChanged(TPropList* sender, TCustomProp* prop) {
  // Saves the name before it changes, so that PropChanged can put it back through rename_.After if
  // the new name is invalid.
  if (prop == name_) rename_.Before(this);
  TVektServiceControl::PropBeforeChanged(sender, prop);
}

void TVektCustomScheme::PropChanged(TPropList* sender, TCustomProp* prop) {
  if (prop == name_) rename_.After(this);
  // switching_ stops the SetDefault(true) on this scheme below from re-entering this branch.
  // Siblings each have their own flag: a sibling cleared here finds this scheme already default
  // and leaves itself unchanged.
  if (prop == default_ && !switching_) {
    switching_ = true;
    {
      // If a sibling's SetDefault throws, this resets switching_ so that later default changes are
      // not ignored.
      plat::OnFailure undo("Ending a failed TVektCustomScheme default switch", [&] { switching_ = false; });
      if (GetDefault()) {
        // Example: A is default and B becomes default. B clears A here. A's PropChanged takes the
        // else branch, finds B default and does nothing more.
        if (parent_)
          for (int i = 0; i < parent_->Count(); ++i)
            if (TVektControl* c = parent_->Children(i); c != this && c->Is(&TVektCustomScheme::Class))
              static_cast<TVektCustomScheme*>(c)->SetDefault(false);
        // The first default scheme also becomes the panel's active scheme when none is active.
        if (owner_ && !owner_->ActiveScheme()) owner_->SetActiveScheme(this);
      } else {
        // Clearing the only default is refused. Example: A is default and is set false. No sibling
        // is default, so A sets itself true again.
        bool any = false;
        if (parent_)
          for (int i = 0; i < parent_->Count(); ++i)
            if (TVektControl* c = parent_->Children(i); c != this && c->Is(&TVektCustomScheme::Class))
              any = any || static_cast<TVektCustomScheme*>(c)->GetDefault();
        if (!any) SetDefault(true);
      }
    }
    switching_ = false;
  }
  TVektServiceControl::PropChanged(sender, prop);
}

void TVektCustomScheme::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Default is written only when true; a scheme loaded without it is not default.
  if (prop == default_) stored = GetDefault();
  else TVektServiceControl::PropStored(sender, prop, subPropName, stored);
}

// Maps each layer control to its index, then appends every child to the tail of its layer's list,
// keeping child order within a layer. Example: layers L0 and L1, children c0 on L1, c1 on L0, c2
// on L1. Layers[0] is First=Last=1. Layers[1] is First=0, Last=2, with Controls[0].Next=2 and
// Controls[2].Prev=0.
bool TVektCustomScheme::GetPaintOrder(TPaintOrder& order) {
  TVektLayers* layers = owner_ ? owner_->Layers() : nullptr;
  int layerCount = layers ? layers->Count() : 0;
  // assign resets every entry to -1 and null, so nothing survives from an earlier call. A child
  // whose layer is not found keeps a null Control and is linked into no list.
  order.Layers.assign(static_cast<size_t>(layerCount), TPaintOrder::TLayerRef{});
  order.Controls.assign(static_cast<size_t>(Count()), TPaintOrder::TControlRef{});
  std::unordered_map<const TVektControl*, int> index;
  for (int i = 0; i < layerCount; ++i) index.emplace(layers->Children(i), i);
  for (int i = 0; i < Count(); ++i) {
    TVektControl* c = Children(i);
    auto it = index.find(c->Layer());
    if (it == index.end()) continue;
    TPaintOrder::TLayerRef& l = order.Layers[static_cast<size_t>(it->second)];
    order.Controls[static_cast<size_t>(i)].Control = c;
    if (l.First < 0) {
      l.First = i;
    } else {
      order.Controls[static_cast<size_t>(l.Last)].Next = i;
      order.Controls[static_cast<size_t>(i)].Prev = l.Last;
    }
    l.Last = i;
  }
  return true;
}

void TVektCustomScheme::PaintAll(TVektCanvas& canvas, int32_t x, int32_t y) {
  // An invisible scheme paints nothing, its children included.
  if (!GetVisible()) return;
  if (!nonVisual_) {
    // ClampedSum keeps the far edges from overflowing int32 for offsets near the limits.
    TRect r = Rect(x, y, ClampedSum(x, GetWidth()), ClampedSum(y, GetHeight()));
    if (owner_) owner_->DocToClient(r);
    // When stretching is on, and only while handling a paint message, a page smaller than the
    // client area is widened to it and centred. Example: page width 600, client width 1000. Left
    // moves by -(1000-600)/2 = -200, and Right becomes Left+1000.
    if (owner_ && owner_->SchemeBkStretch() && owner_->InPaintMessage()) {
      TRect client = owner_->ClientRect();
      if (r.Width() < client.Width()) {
        r.Left = ClampedSum(r.Left, -(static_cast<int64_t>(client.Width()) - r.Width()) / 2);
        r.Right = ClampedSum(r.Left, client.Width());
      }
      if (r.Height() < client.Height()) {
        r.Top = ClampedSum(r.Top, -(static_cast<int64_t>(client.Height()) - r.Height()) / 2);
        r.Bottom = ClampedSum(r.Top, client.Height());
      }
    }
    Paint(canvas, r);
  }
  // The panel paints its scheme overlay first, then the grid; the grid is left out while
  // exporting.
  if (owner_) {
    owner_->PaintScheme(canvas, this);
    if (!owner_->IsExporting()) owner_->PaintGrid(canvas);
  }
  // With no children or no layers there are no lists to walk.
  if (Count() == 0 || !owner_ || !owner_->Layers() || owner_->Layers()->Count() == 0) return;
  TPaintOrder order;
  GetPaintOrder(order);
  // Layers go in index order, and each layer's children go in child order. A child on a later
  // layer therefore paints over one on an earlier layer, whatever their child order. Child
  // positions are offsets from the scheme's x, y.
  for (const TPaintOrder::TLayerRef& l : order.Layers)
    for (int i = l.First; i >= 0; i = order.Controls[static_cast<size_t>(i)].Next) {
      TVektControl* c = order.Controls[static_cast<size_t>(i)].Control;
      c->PaintAll(canvas, ClampedSum(x, c->GetLeft()), ClampedSum(y, c->GetTop()));
    }
}

TVektControl* TVektCustomScheme::ControlAtPoint(int32_t x, int32_t y) {
  TVektLayers* layers = owner_ ? owner_->Layers() : nullptr;
  if (!layers) return nullptr;
  TPaintOrder order;
  GetPaintOrder(order);
  // This is the paint order reversed: last layer first, last child first. The control painted on
  // top is the one found.
  for (int li = static_cast<int>(order.Layers.size()) - 1; li >= 0; --li) {
    // The paint order's layer index equals the index in layers, because GetPaintOrder built Layers
    // from the same list.
    if (!IsLayerSelectable(layers->GetLayer(li))) continue;
    for (int i = order.Layers[static_cast<size_t>(li)].Last; i >= 0; i = order.Controls[static_cast<size_t>(i)].Prev) {
      TVektControl* c = order.Controls[static_cast<size_t>(i)].Control;
      if (c->GetVisible() && c->IsPointInside(x, y)) return c;
    }
  }
  return nullptr;
}

// --- TVektScheme ---

void TVektScheme::CreateProperties() {
  // The background properties come after the inherited ones.
  TVektCustomScheme::CreateProperties();
  brush_ = new TBrushProp(&Props(), "Brush");
  picture_ = new TPictureProp(&Props(), "Picture");
  background_ = new TBackgroundOptionsProp(&Props(), "Background");
}

void TVektScheme::ControlCreate() {
  TVektCustomScheme::ControlCreate();
  // White is the brush default. PropStored leaves out a white Color, so this value has to match
  // it.
  brush_->SetColor(clWhite);
  // The base ControlCreate set nonVisual_; clearing it makes PaintAll call Paint for the
  // background.
  nonVisual_ = false;
}

void TVektScheme::Paint(TVektCanvas& canvas, const TRect& rect) {
  bool exporting = owner_ && owner_->IsExporting();
  // Without an owner the page's own rectangle is the clip, and the scale is 100.
  TRect clip = owner_ ? owner_->PaintRect() : rect;
  background_->Paint(canvas, rect, exporting, clip, owner_ ? owner_->Scale() : 100, brush_, picture_);
}

TRect TVektScheme::GetRefreshRect(int32_t refX, int32_t refY) {
  // With stretching the painted background can cover the whole client area. The refresh area is
  // that area converted to control coordinates, so the widened background is repainted too.
  if (!owner_ || !owner_->SchemeBkStretch()) return TVektCustomScheme::GetRefreshRect(refX, refY);
  TRect client = owner_->ClientRect();
  TPoint a = ClientToControl(Point(client.Left, client.Top)), b = ClientToControl(Point(client.Right, client.Bottom));
  return Rect(a.X, a.Y, b.X, b.Y);
}

void TVektScheme::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // For Brush sub-properties, Color is saved only when it is not white; the brush decides for the
  // others.
  if (prop == brush_ && !subPropName.empty()) {
    stored = SameText(subPropName, "Color") ? brush_->Color() != clWhite : brush_->IsSubPropStored(subPropName);
    return;
  }
  TVektCustomScheme::PropStored(sender, prop, subPropName, stored);
}

// --- TVektSchemes ---

void TVektSchemes::CreateProperties() {
  // Version starts at 170 and is read-only. The gap is in document units.
  TVektServiceControl::CreateProperties();
  version_ = new TIntProp(&Props(), "Version");
  version_->SetValue(170);
  version_->SetFlags(pfReadOnly | pfNoRepaint);
  minGap_ = new TIntProp(&Props(), "ConnectorsMinGap");
  minGap_->SetFlags(minGap_->Flags() | pfNoRepaint | pfDocUnits);
  linkToPoint_ = new TBoolProp(&Props(), "ConnectorLinkToPoint");
  linkToPoint_->SetFlags(linkToPoint_->Flags() | pfNoRepaint);
  // The root has no position, layer, reference or transparency to edit or save. Width and height,
  // unlike on a scheme, stay editable.
  for (TCustomProp* p : {static_cast<TCustomProp*>(left_), static_cast<TCustomProp*>(top_),
                         static_cast<TCustomProp*>(visible_), static_cast<TCustomProp*>(layerProp_),
                         static_cast<TCustomProp*>(reference_), static_cast<TCustomProp*>(transparency_)})
    p->SetFlags(pfReadOnly | pfNotSaved | pfNoRepaint);
}

// The root is always named "Document" with ID 1. 8000 is the gap that PropStored leaves out.
void TVektSchemes::ControlCreate() {
  noClipTest_ = true;
  TVektServiceControl::ControlCreate();
  SetName("Document");
  SetID(1);
  minGap_->SetValue(8000);
}

void TVektSchemes::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektServiceControl::PropChanged(sender, prop);
  // A width or height change is passed to the panel only when it differs from the document size
  // there.
  if (prop == width_ && owner_ && owner_->DocWidth() != GetWidth()) owner_->SetDocWidth(GetWidth());
  else if (prop == height_ && owner_ && owner_->DocHeight() != GetHeight()) owner_->SetDocHeight(GetHeight());
  else if (prop == minGap_) {
    // A gap of zero or less is replaced by 1. That SetValue runs PropChanged again with 1, which
    // then reaches the panel.
    int32_t v = minGap_->GetValue();
    if (v <= 0) minGap_->SetValue(1);
    else if (owner_ && v != owner_->ConnectorsMinGap()) owner_->SetConnectorsMinGap(v);
  }
}

void TVektSchemes::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Width and height are always saved. The gap is saved only when it is not 8000, and
  // ConnectorLinkToPoint only when true.
  if (prop == width_ || prop == height_) stored = true;
  else if (prop == minGap_) stored = minGap_->GetValue() != 8000;
  else if (prop == linkToPoint_) stored = linkToPoint_->GetValue();
  else TVektServiceControl::PropStored(sender, prop, subPropName, stored);
}
