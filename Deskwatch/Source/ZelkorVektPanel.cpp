#include "ZelkorVektPanel.h"

#include <QTimer>
#include <algorithm>

#include "Clock.h"
#include "Debug.h"
#include "PlanInterfaces.h"
#include "VektLightClient.h"
#include "VektPanicButton.h"
#include "VektParadox.h"
#include "VektCurve.h"
#include "VektLinkProps.h"
#include "VektGroup.h"
#include "VektLinkProp.h"
#include "VektRegistry.h"
#include "VektRegularPolygon.h"
#include "VektShapes.h"
#include "VektStyleProps.h"
#include "VektText.h"
#include "VektValueProps.h"

// --- TAreaScheme ---

const TVektControlClass TAreaScheme::Class{"TAreaScheme", &TVektScheme::Class, &CreateVektControl<TAreaScheme>};

void TAreaScheme::CreateProperties() {
  TVektScheme::CreateProperties();
  link_ = new TIntProp(&Props(), "Link");
  dontActivate_ = new TBoolProp(&Props(), "DontActivate");
  hidden_ = new TBoolProp(&Props(), "Hidden");
  gridSizeH_ = new TIntProp(&Props(), "GridSizeH");
  gridOffsetH_ = new TIntProp(&Props(), "GridOffsetH");
  gridOffsetV_ = new TIntProp(&Props(), "GridOffsetV");
}

void TAreaScheme::ControlCreate() {
  TVektScheme::ControlCreate();
  if (auto* bg = FindPropAs<TBackgroundOptionsProp>("Background")) {
    bg->SetStretch(false);
    bg->SetCenter(true);
  }
  gridSizeH_->SetValue(10000);
}

void TAreaScheme::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  if (prop == link_) stored = true;
  else if (prop == dontActivate_) stored = dontActivate_->GetValue();
  else if (prop == hidden_) stored = hidden_->GetValue();
  else if (prop == gridSizeH_) stored = gridSizeH_->GetValue() != 10000;
  else if (prop == gridOffsetH_) stored = gridOffsetH_->GetValue() != 0;
  else if (prop == gridOffsetV_) stored = gridOffsetV_->GetValue() != 0;
  else TVektScheme::PropStored(sender, prop, subPropName, stored);
}

bool TAreaScheme::DontActivate() const { return dontActivate_->GetValue(); }

namespace {

bool IsPlanObject(TVektControl* c) {
  return dynamic_cast<ILinkedPlanObject*>(c) || dynamic_cast<IHoverPlanObject*>(c) ||
         dynamic_cast<IClickPlanObject*>(c);
}

}  // namespace

TVektControl* TAreaScheme::ControlAtPoint(int32_t x, int32_t y) {
  if (owner_ == nullptr || owner_->EditMode()) return TVektScheme::ControlAtPoint(x, y);
  TPaintOrder order;
  InitPaintOrder(order);
  GetPaintOrder(order);
  TVektControl* found = nullptr;
  TVektLayers* layers = owner_->Layers();
  for (int li = static_cast<int>(order.Layers.size()) - 1; li >= 0 && !found; --li) {
    if (layers == nullptr || li >= layers->Count() || !IsLayerSelectable(layers->GetLayer(li))) continue;
    for (int32_t i = order.Layers[static_cast<size_t>(li)].Last; i >= 0;
         i = order.Controls[static_cast<size_t>(i)].Prev) {
      TVektControl* c = order.Controls[static_cast<size_t>(i)].Control;
      if (c == nullptr || !c->GetVisible() || !c->IsPointInside(x, y)) continue;
      if (!IsPlanObject(c) && !(c->ReferenceProp() && c->ReferenceProp()->GetScheme())) continue;
      found = c;
      break;
    }
  }
  ClearPaintOrder(order);
  return found;
}

void RegisterPlanClasses() {
  RegisterVektShapeClasses();
  RegisterVektControl(&TAreaScheme::Class);
  RegisterVektControl(&TVektZone::Class);
  RegisterVektControl(&TVektPartition::Class);
  RegisterVektControl(&TVektCommonPartition::Class);
  RegisterVektControl(&TVektLightClient::Class);
  RegisterVektControl(&TVektAlarmBtn::Class);
}

// --- TZelkorVektPanel ---

TZelkorVektPanel::TZelkorVektPanel(QWidget* parent) : TVektPanel(parent) {
  RegisterPlanClasses();
  // An empty plan view has no layer and no scheme.
  EmptyDocument();
  animation_ = new QTimer(this);
  animation_->setInterval(15);
  connect(animation_, &QTimer::timeout, this, [this] { HighlightTick(plat::Clock::Milliseconds()); });
}

TZelkorVektPanel::~TZelkorVektPanel() {
  // The plan controls leave the registry while the view is still whole.
  EndHighlight();
  hover_ = nullptr;
  EmptyDocument();
  for (TVektLinkProp* p : std::vector<TVektLinkProp*>(links_)) p->Detach();
  links_.clear();
}

void TZelkorVektPanel::SetEditMode(bool v) {
  if (v == EditMode()) return;
  const bool modified = Modified;
  TVektPanel::SetEditMode(v);
  for (TVektLinkProp* p : std::vector<TVektLinkProp*>(links_))
    if (std::find(links_.begin(), links_.end(), p) != links_.end() && p->OnEditModeChanged) p->OnEditModeChanged();
  Modified = modified;
  InvalidateAll();
}

void TZelkorVektPanel::EndLoading() {
  TVektPanel::EndLoading();
  if (IsLoading() || Schemes() == nullptr) return;
  for (int i = Schemes()->Count() - 1; i >= 0; --i) CleanUpLoadedControl(Schemes()->Children(i));
}

void TZelkorVektPanel::CleanUpLoadedControl(TVektControl* control) {
  for (int i = control->Count() - 1; i >= 0; --i) CleanUpLoadedControl(control->Children(i));
  if (control->GetWidth() == 0 && control->GetHeight() == 0) {
    control->Destroy();
    return;
  }
  if (control->GetID() == 0) AssignNewID(control);
  if (control->SelectableProp() && !control->SelectableProp()->GetValue()) control->SelectableProp()->SetValue(true);
  const bool empty_group = control->Is(&TVektGroup::Class) && control->Count() == 0;
  bool empty_text = false;
  if (auto* text = dynamic_cast<TVektText*>(control)) {
    std::string s;
    if (auto* t = text->FindPropAs<TStrListProp>("Text")) t->GetText(s);
    empty_text = s.empty();
  }
  const bool flat = !control->Is(&TVektCurve::Class) && !control->Is(&TVektRegularPolygon::Class) &&
                    (control->GetWidth() == 0 || control->GetHeight() == 0);
  if (empty_group || empty_text || flat) control->Destroy();
}

void TZelkorVektPanel::DoNotify(TVektControl* control, uint8_t notify) {
  if (notify == fnDestroyed && control != nullptr) {
    if (control == hover_) hover_ = nullptr;
    if (control == highlight_.Control) {
      highlight_.Control = nullptr;
      animation_->stop();
    }
  }
  TVektPanel::DoNotify(control, notify);
}

void TZelkorVektPanel::RegisterLink(TVektLinkProp* prop) {
  if (std::find(links_.begin(), links_.end(), prop) == links_.end()) links_.push_back(prop);
}

void TZelkorVektPanel::UnregisterLink(TVektLinkProp* prop) {
  links_.erase(std::remove(links_.begin(), links_.end(), prop), links_.end());
}

void TZelkorVektPanel::RelinkAll() {
  for (TVektLinkProp* p : std::vector<TVektLinkProp*>(links_))
    if (std::find(links_.begin(), links_.end(), p) != links_.end()) p->Resolve();
}

void TZelkorVektPanel::UpdateAllStates() {
  for (TVektLinkProp* p : std::vector<TVektLinkProp*>(links_))
    if (std::find(links_.begin(), links_.end(), p) != links_.end() && p->OnLinkChanged) p->OnLinkChanged();
}

void TZelkorVektPanel::SetOnline(bool online) {
  if (online == online_) return;
  online_ = online;
  UpdateAllStates();
}

std::string TZelkorVektPanel::ParadoxAFM() {
  std::string v;
  if (Schemes() == nullptr) return v;
  if (auto* data = Schemes()->FindPropAs<TUserDataProp>("UserData")) data->GetNamedValue("ParadoxAFM", v);
  return v;
}

TVektControl* TZelkorVektPanel::FindLinkedControl(int32_t object_id, bool skip_dont_activate) {
  for (TVektLinkProp* p : links_) {
    TVektControl* c = p->LinkControl();
    if (c == nullptr || p->GetValue() != object_id) continue;
    if (skip_dont_activate) {
      auto* scheme = dynamic_cast<TAreaScheme*>(c->GetParentScheme());
      if (scheme != nullptr && scheme->DontActivate()) continue;
    }
    return c;
  }
  return nullptr;
}

void TZelkorVektPanel::GoToControl(TVektControl* control, bool highlight) {
  if (control == nullptr) return;
  if (TVektCustomScheme* scheme = control->GetParentScheme()) SetActiveScheme(scheme);
  ZoomAt(100);
  const int32_t cx = (control->GetLeft() + control->GetWidth() / 2) / 1000;
  const int32_t cy = (control->GetTop() + control->GetHeight() / 2) / 1000;
  SetOrigin(Point(cx - viewport()->width() / 2, cy - viewport()->height() / 2));
  if (highlight) HighlightControl(control);
}

void TZelkorVektPanel::HighlightControl(TVektControl* control) {
  if (control == nullptr) return;
  // A running highlight gives its control back first: it never stays hidden.
  EndHighlight();
  highlight_.Control = control;
  highlight_.StartMs = plat::Clock::Milliseconds();
  highlight_.Visible = control->GetVisible();
  highlight_.Transparency = control->GetTransparency();
  control->SetVisible(true);
  animation_->start();
}

void TZelkorVektPanel::EndHighlight() {
  TVektControl* c = highlight_.Control;
  highlight_.Control = nullptr;
  animation_->stop();
  if (c == nullptr) return;
  InvalidateAll();
  c->SetTransparency(highlight_.Transparency);
  c->SetVisible(highlight_.Visible);
}

void TZelkorVektPanel::HighlightTick(uint64_t now_ms) {
  TVektControl* c = highlight_.Control;
  if (c == nullptr) {
    animation_->stop();
    return;
  }
  const uint64_t t = now_ms - highlight_.StartMs;
  if (now_ms < highlight_.StartMs || t > kHighlightMs) {
    EndHighlight();
    return;
  }
  if (dynamic_cast<ILinkedPlanObject*>(c) == nullptr) return;
  if (t > 349) c->SetTransparency(0);
  // A blink that speeds up and ends visible.
  const bool visible = t <= 349 || (t >= 601 && t <= 899) || (t >= 1151 && t <= 1399) || (t >= 1551 && t <= 1649) ||
                       (t >= 1751 && t <= 1849) || t > 1950;
  c->SetVisible(visible);
}

void TZelkorVektPanel::SetHoverControl(TVektControl* control) {
  if (control == hover_) return;
  if (auto* old = dynamic_cast<IHoverPlanObject*>(hover_)) old->SetHovered(false);
  hover_ = control;
  if (auto* now = dynamic_cast<IHoverPlanObject*>(hover_)) now->SetHovered(true);
}
