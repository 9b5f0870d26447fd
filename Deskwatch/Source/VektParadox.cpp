#include "VektParadox.h"

#include <cmath>
#include <array>
#include <cstdio>

#include "ClientObjects.h"
#include "Exceptions.h"
#include "PlanObjectBase.h"
#include "VektCanvas.h"
#include "VektColors.h"
#include "VektRegistry.h"
#include "VektStyleProps.h"
#include "VektValueProps.h"

using namespace planobj;

namespace {

// Sub-property names and brush colours, in creation order.
constexpr std::array<const char*, 8> kSubNames = {"Unknown", "NotReady",      "Ready",         "ExitDelay",
                                                   "Armed",   "Alarm",         "ReadyInMemory", "ArmedInMemory"};
constexpr std::array<uint32_t, 8> kSubBrushColors = {0xC0C0C0, 0x8000, 0x8000, 0x800080, 0x800000, 0xFF, 0xFF, 0xFF};
// The sub-property of each state index 0..8.
constexpr std::array<int, 9> kSubOfState = {0, 1, 2, 6, 3, 4, 7, 3, 5};

constexpr const char* kZoneStates[] = {"Unknown", "Open", "Tamper", "Closed", "Bypassed", "Alarm"};
constexpr const char* kPartitionStates[] = {"Unknown",     "Not ready", "Ready",
                                            "Ready, alarm in memory", "Exit delay", "Armed",
                                            "Armed, alarm in memory", "Entry delay", "Alarm"};

std::string ZoneStateText(uint16_t w, const TClientZone* zone, std::string& extra) {
  extra.clear();
  struct TBit {
    uint16_t mask;
    const char* text;
  };
  static const TBit bits[] = {{0x400, "Unknown 2"},          {0x200, "Tamper (EOL short)"}, {0x80, "Alarm in memory"},
                              {0x40, "Alarm"},              {0x20, "Entry delay"},         {0x10, "Intellizone delay"},
                              {0x08, "Bypassed"},           {0x04, "Shutdown"},            {0x02, "Transmission delay"},
                              {0x01, "Supervision trouble"}, {0x100, "Open"}};
  for (const TBit& b : bits) {
    if (!(w & b.mask)) continue;
    if (b.mask == 0x08) {
      if (!zone->BypassUntil().IsNull()) extra = " until: " + zone->BypassUntil().AsString();
      if (!zone->BypassReason().empty()) extra = " \r\nBypass reason: " + zone->BypassReason();
    }
    return b.text;
  }
  return "Closed";
}

}  // namespace

const char* ZoneStateName(int32_t state) { return state >= 0 && state <= 5 ? kZoneStates[state] : "Unknown"; }
const char* PartitionStateName(int32_t state) {
  return state >= 0 && state <= 8 ? kPartitionStates[state] : "Unknown";
}

// --- TVektZone ---

const TVektControlClass TVektZone::Class{"TVektZone", &TVektControl::Class, &CreateVektControl<TVektZone>};

void TVektZone::CreateProperties() {
  TVektControl::CreateProperties();
  link_ = new TVektLinkProp(&Props(), "Link");
  state_ = new TIntProp(&Props(), "State");
  state_->SetFlags(pfNotSaved);
  frame_ = new TIntProp(&Props(), "FrameIndex");
  frame_->SetFlags(pfNotSaved);
  HintNotSaved(this);
}

void TVektZone::ControlCreate() {
  SetWidth(16000);
  SetHeight(16000);
  TVektControl::ControlCreate();
  link_->SetValue(-1);
  link_->LinkClass = [](TCustomSysObject* o) { return dynamic_cast<TClientZone*>(o) != nullptr; };
  link_->OnLinkChanged = [this] { UpdateZoneState(); };
  link_->OnEditModeChanged = [this] { EditModeChanged(); };
  link_->SetLinkControl(this);
  if (auto* show = FindPropAs<TBoolProp>("ShowHint")) show->SetValue(true);
  SetVisible(EditModeOf(this));
}

void TVektZone::ControlDestroy() {
  TBlinker::Get().Unregister(this);
  link_->OnLinkChanged = nullptr;
  link_->OnEditModeChanged = nullptr;
  link_->Detach();
  link_->SetLinkControl(nullptr);
  TVektControl::ControlDestroy();
}

int32_t TVektZone::State() const { return state_->GetValue(); }
int32_t TVektZone::FrameIndex() const { return frame_->GetValue(); }

void TVektZone::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektControl::PropChanged(sender, prop);
  if (prop == link_) {
    link_->Resolve();
  } else if (prop == state_) {
    StateChanged();
  } else if ((prop == WidthProp() || prop == HeightProp()) && !resizing_) {
    // A zone is round: width and height follow each other.
    resizing_ = true;
    if (prop == WidthProp()) SetHeight(GetWidth());
    else SetWidth(GetHeight());
    resizing_ = false;
  }
}

void TVektZone::EditModeChanged() {
  if (EditModeOf(this)) state_->SetValue(0);
  UpdateZoneState();
}

void TVektZone::UpdateZoneState() {
  auto* zone = dynamic_cast<TClientZone*>(link_->LinkedObject());
  const bool edit = EditModeOf(this);
  SetVisible(edit || zone != nullptr);
  const bool was_in_memory = alarm_in_memory_;
  alarm_in_memory_ = false;
  if (edit) return;
  int32_t state = 0;
  uint16_t w = 0;
  TParadoxPanel* panel = zone ? zone->Panel() : nullptr;
  if (OnlineOf(this) && zone && panel && panel->ConnectionState() > 2 && panel->Flag2()) {
    w = zone->ZoneStatus();
    state = (w & 0x40) ? 5 : (w & 0x08) ? 4 : (w & 0x200) ? 2 : (w & 0x100) ? 1 : 3;
    alarm_in_memory_ = (w & 0x80) != 0;
  }
  if (alarm_in_memory_ != was_in_memory) Invalidate();
  std::string text = "Unknown", extra;
  if (state != 0) text = ZoneStateText(w, zone, extra);
  SetHint(this, GetName() + " (" + text + ")" + extra);
  state_->SetValue(state);
  if ((state == 2 || state == 5) && ViewOf(this) && ViewOf(this)->ParadoxAFM() == "Zone" &&
      ViewOf(this)->OnShowControl)
    ViewOf(this)->OnShowControl(this);
}

void TVektZone::StateChanged() {
  const int32_t state = State();
  frame_->SetValue(state);
  if ((state == 2 || state == 5) && !EditModeOf(this)) {
    TBlinker::Get().Register(this, 350, [this] {
      frame_->SetValue(FrameIndex() == 5 ? 3 : 5);
      Invalidate();
    });
  } else {
    TBlinker::Get().Unregister(this);
  }
  Invalidate();
}

uint32_t TVektZone::FrameColor() const {
  switch (FrameIndex()) {
    case 3: return State() == 3 && alarm_in_memory_ ? 0xFF00FF : 0x8000;
    case 4: return 0xFFFF;
    case 1: case 2: case 5: return 0xFF;
    default: return 0xC0C0C0;
  }
}

void TVektZone::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  TRect r = paintRect;
  const int32_t side = std::min(r.Right - r.Left, r.Bottom - r.Top);
  r.Right = r.Left + side;
  r.Bottom = r.Top + side;
  canvas.Brush.Color = FrameColor();
  canvas.Brush.Style = bsSolid;
  canvas.Pen.Color = clBlack;
  canvas.Pen.Style = psInsideFrame;
  canvas.Pen.Width = static_cast<int>(std::lround(side * 0.1));
  canvas.Ellipse(r);
}

// --- TVektPartition ---

const TVektControlClass TVektPartition::Class{"TVektPartition", &TVektGroup::Class,
                                              &CreateVektControl<TVektPartition>};
const TVektControlClass TVektCommonPartition::Class{"TVektCommonPartition", &TVektPartition::Class,
                                                    &CreateVektControl<TVektCommonPartition>};

void TVektPartition::CreateProperties() {
  TVektGroup::CreateProperties();
  link_ = new TVektLinkProp(&Props(), "Link");
  state_ = new TIntProp(&Props(), "State");
  state_->SetFlags(pfNotSaved);
  pen_ = new TPenProp(&Props(), "Pen");
  pen_->SetFlags(pfNotSaved | pfNoRepaint);
  brush_ = new TBrushProp(&Props(), "Brush");
  brush_->SetFlags(pfNotSaved | pfNoRepaint);
  for (size_t i = 0; i < kSubNames.size(); ++i) {
    sub_pens_[i] = new TPenProp(&Props(), std::string("Pen") + kSubNames[i]);
    sub_brushes_[i] = new TBrushProp(&Props(), std::string("Brush") + kSubNames[i]);
  }
  HintNotSaved(this);
}

void TVektPartition::ControlCreate() {
  TVektGroup::ControlCreate();
  for (size_t i = 0; i < kSubNames.size(); ++i) {
    sub_pens_[i]->SetColor(clNone);
    sub_brushes_[i]->SetColor(kSubBrushColors[i]);
  }
  sub_pens_[1]->SetColor(0xFF);
  sub_pens_[1]->SetWidth(2000);
  pen_->SetColor(clNone);
  brush_->SetColor(0xC0C0C0);
  link_->SetValue(-1);
  link_->LinkClass = [this](TCustomSysObject* o) { return Accepts(o); };
  link_->OnLinkChanged = [this] { UpdatePartitionState(); };
  link_->OnEditModeChanged = [this] { EditModeChanged(); };
  link_->SetLinkControl(this);
  if (auto* show = FindPropAs<TBoolProp>("ShowHint")) show->SetValue(true);
  SetVisible(EditModeOf(this));
}

bool TVektPartition::Accepts(TCustomSysObject* object) { return dynamic_cast<TClientPartition*>(object) != nullptr; }

void TVektPartition::ControlDestroy() {
  TBlinker::Get().Unregister(this);
  link_->OnLinkChanged = nullptr;
  link_->OnEditModeChanged = nullptr;
  link_->Detach();
  link_->SetLinkControl(nullptr);
  TVektGroup::ControlDestroy();
}

int32_t TVektPartition::State() const { return state_->GetValue(); }

void TVektPartition::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektGroup::PropChanged(sender, prop);
  if (prop == link_) {
    link_->Resolve();
  } else if (prop == state_ || prop == NameProp()) {
    StateChanged();
  } else if (prop == TransparencyProp()) {
    for (int i = 0; i < Count(); ++i) Children(i)->SetTransparency(GetTransparency());
  }
}

void TVektPartition::DoNotify(uint8_t notify) {
  TVektGroup::DoNotify(notify);
  if (notify == fnLoaded) ApplyStyle(blink_state_);
}

int TVektPartition::AddChild(TVektControl* control) {
  const int index = TVektGroup::AddChild(control);
  ApplyStyle(blink_state_);
  return index;
}

int32_t TVektPartition::ComputePartitionState(TClientPartition* p) {
  TParadoxPanel* panel = p ? p->Panel() : nullptr;
  if (!OnlineOf(this) || p == nullptr || panel == nullptr || panel->ConnectionState() <= 2) return 0;
  const uint8_t a = p->StatusA(), b = p->StatusB();
  last_status_a_ = a;
  using P = TClientPartition;
  if (a >= P::kStatusAAlarm) return 8;
  if ((a & P::kStatusAArmed) && (b & P::kStatusBEntryDelay)) return 7;
  if ((a & P::kStatusAArmed) && (a & P::kStatusAAlarmInMemory)) return 6;
  if (a & P::kStatusAArmed) return 5;
  if (b & P::kStatusBExitDelay) return 4;
  if ((b & P::kStatusBReady) && (a & P::kStatusAAlarmInMemory)) return 3;
  if (b & P::kStatusBReady) return 2;
  return 1;
}

void TVektPartition::UpdatePartitionState() {
  const bool edit = EditModeOf(this);
  SetVisible(edit || link_->LinkedObject() != nullptr);
  if (edit) return;
  const int32_t state = ComputePartitionState(dynamic_cast<TClientPartition*>(link_->LinkedObject()));
  if (state != State()) state_->SetValue(state);
  if (state == 8 && ViewOf(this) && ViewOf(this)->ParadoxAFM() != "Zone" && ViewOf(this)->OnShowControl)
    ViewOf(this)->OnShowControl(this);
}

void TVektPartition::EditModeChanged() {
  if (EditModeOf(this)) {
    state_->SetValue(0);
    SetHovered(false);
  }
  UpdatePartitionState();
}

void TVektPartition::StateChanged() {
  TNoHistory off(this);
  const int32_t state = State();
  SetHint(this, GetName() + " (" + PartitionStateName(state) + ")");
  const bool edit = EditModeOf(this);
  if (state == 4 || state == 7) {
    blink_state_ = 4;
    if (!edit) {
      TBlinker::Get().Register(this, 500, [this, state] {
        const int32_t lo = state == 4 ? 2 : 5, hi = state == 4 ? 4 : 7;
        blink_state_ = blink_state_ == lo ? hi : lo;
        ApplyStyle(blink_state_);
      });
    }
  } else if (state == 8) {
    blink_state_ = 8;
    if (!edit) {
      TBlinker::Get().Register(this, 250, [this] {
        blink_state_ = blink_state_ != 8 ? 8 : (last_status_a_ & TClientPartition::kStatusAArmed) ? 5 : 2;
        ApplyStyle(blink_state_);
      });
    }
  } else {
    TBlinker::Get().Unregister(this);
    blink_state_ = state;
  }
  ApplyStyle(blink_state_);
}

TPenProp* TVektPartition::SubPen(int32_t index) const {
  if (index < 0 || index > 8) throw EBugCheckError("Bugcheck: Unknown pen state!");
  return sub_pens_[static_cast<size_t>(kSubOfState[static_cast<size_t>(index)])];
}

TBrushProp* TVektPartition::SubBrush(int32_t index) const {
  if (index < 0 || index > 8) throw EBugCheckError("Bugcheck: unknown brush state!");
  return sub_brushes_[static_cast<size_t>(kSubOfState[static_cast<size_t>(index)])];
}

namespace {

void CopyPen(const TPenProp& from, TPenProp& to) {
  to.SetColor(from.Color());
  to.SetStyle(from.Style());
  to.SetWidth(from.Width());
  to.SetEndCap(from.EndCap());
  to.SetJoin(from.Join());
}

void CopyBrush(const TBrushProp& from, TBrushProp& to) {
  to.SetMethod(from.Method());
  to.SetColor(from.Color());
  to.SetStyle(from.Style());
  to.SetGradStyle(from.GradStyle());
  to.SetGradBeginColor(from.GradBeginColor());
  to.SetGradEndColor(from.GradEndColor());
}

}  // namespace

void TVektPartition::ApplyStyle(int32_t index) {
  if (pen_ == nullptr) return;
  TNoHistory off(this);
  CopyPen(*SubPen(index), *pen_);
  CopyBrush(*SubBrush(index), *brush_);
  BeginUpdate();
  for (int i = 0; i < Count(); ++i) {
    TVektControl* c = Children(i);
    if (auto* pen = c->FindPropAs<TPenProp>("Pen")) CopyPen(*pen_, *pen);
    if (auto* brush = c->FindPropAs<TBrushProp>("Brush")) CopyBrush(*brush_, *brush);
  }
  EndUpdate();
  Invalidate();
}

bool TVektPartition::WantsHandCursor() { return !EditModeOf(this) && link_->GetValue() != -1; }

void TVektPartition::SetHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  SetTransparency(GetTransparency() + (hovered ? 20 : -20));
}
