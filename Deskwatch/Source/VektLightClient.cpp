#include "VektLightClient.h"

#include <cmath>

#include "ClientObjects.h"
#include "PlanObjectBase.h"
#include "VektCanvas.h"
#include "VektColors.h"
#include "VektValueProps.h"

using namespace planobj;

const TVektControlClass TCustomVektLightClient::Class{"TCustomVektLightClient", &TVektControl::Class,
                                                      &CreateVektControl<TCustomVektLightClient>};
const TVektControlClass TVektLightClient::Class{"TVektLightClient", &TCustomVektLightClient::Class,
                                                &CreateVektControl<TVektLightClient>};

void TCustomVektLightClient::CreateProperties() {
  TVektControl::CreateProperties();
  alarmFrame_ = new TBoolProp(&Props(), "AlarmFrame");
  alarmFrame_->SetFlags(pfNotSaved);
  HintNotSaved(this);
}

void TCustomVektLightClient::ControlCreate() {
  SetWidth(16000);
  SetHeight(16000);
  TVektControl::ControlCreate();
  if (auto* show = FindPropAs<TBoolProp>("ShowHint")) show->SetValue(true);
  SetVisible(EditModeOf(this));
}

void TCustomVektLightClient::ControlDestroy() {
  TBlinker::Get().Unregister(this);
  TVektControl::ControlDestroy();
}

void TCustomVektLightClient::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektControl::PropChanged(sender, prop);
  if ((prop == WidthProp() || prop == HeightProp()) && !resizing_) {
    resizing_ = true;
    if (prop == WidthProp()) SetHeight(GetWidth());
    else SetWidth(GetHeight());
    resizing_ = false;
  }
}

bool TCustomVektLightClient::AlarmFrame() const { return alarmFrame_->GetValue(); }

void TCustomVektLightClient::SetStationFlags(uint8_t flags) {
  if (flags == flags_) return;
  flags_ = flags;
  SetTrigger((flags & TLightClient::kStateOwnAlarm) != 0);
  std::string text = trigger_ ? "Trigger" : (flags & TLightClient::kStateAlarm) ? "Alarm" : "";
  if (!(flags & TLightClient::kStateConnected)) text = text.empty() ? "Offline" : text + ", Offline";
  if (text.empty()) text = "Online";
  SetHint(this, GetName() + " (" + text + ")");
  Invalidate();
}

void TCustomVektLightClient::SetTrigger(bool value) {
  if (value == trigger_) return;
  trigger_ = value;
  if (value) {
    if (!EditModeOf(this)) {
      TBlinker::Get().Register(this, 350, [this] {
        alarmFrame_->SetValue(!alarmFrame_->GetValue());
        Invalidate();
      });
    }
  } else {
    TBlinker::Get().Unregister(this);
    alarmFrame_->SetValue(false);
  }
}

uint32_t TCustomVektLightClient::FillColor() const {
  if (flags_ == 0) return 0xC0C0C0;
  if ((flags_ & TLightClient::kStateOwnAlarm) && AlarmFrame()) return 0xFF;
  return (flags_ & TLightClient::kStateConnected) ? 0x8000 : 0xFFFF;
}

uint32_t TCustomVektLightClient::FrameColor() const {
  return (flags_ & TLightClient::kStateAlarm) && !(flags_ & TLightClient::kStateOwnAlarm) ? 0xFF : clBlack;
}

void TCustomVektLightClient::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  canvas.Brush.Color = FillColor();
  canvas.Brush.Style = bsSolid;
  canvas.Pen.Color = FrameColor();
  canvas.Pen.Style = psInsideFrame;
  canvas.Pen.Width = static_cast<int>(std::lround((paintRect.Right - paintRect.Left) * 0.1));
  canvas.Rectangle(paintRect);
}

// --- TVektLightClient ---

void TVektLightClient::CreateProperties() {
  TCustomVektLightClient::CreateProperties();
  link_ = new TVektLinkProp(&Props(), "Link");
  state_ = new TIntProp(&Props(), "State");
  state_->SetFlags(pfNotSaved);
}

void TVektLightClient::ControlCreate() {
  TCustomVektLightClient::ControlCreate();
  link_->SetValue(-1);
  link_->LinkClass = [](TCustomSysObject* o) { return dynamic_cast<TClientLightClient*>(o) != nullptr; };
  link_->OnLinkChanged = [this] { UpdateStation(); };
  link_->OnEditModeChanged = [this] { EditModeChanged(); };
  link_->SetLinkControl(this);
}

void TVektLightClient::ControlDestroy() {
  link_->OnLinkChanged = nullptr;
  link_->OnEditModeChanged = nullptr;
  link_->Detach();
  link_->SetLinkControl(nullptr);
  TCustomVektLightClient::ControlDestroy();
}

void TVektLightClient::PropChanged(TPropList* sender, TCustomProp* prop) {
  TCustomVektLightClient::PropChanged(sender, prop);
  if (prop == link_) link_->Resolve();
}

void TVektLightClient::EditModeChanged() {
  if (EditModeOf(this)) SetStationFlags(0);
  UpdateStation();
}

void TVektLightClient::UpdateStation() {
  auto* station = dynamic_cast<TClientLightClient*>(link_->LinkedObject());
  const bool edit = EditModeOf(this);
  SetVisible(edit || station != nullptr);
  if (edit) return;
  SetStationFlags(OnlineOf(this) && station ? station->State() : 0);
  if (station && !station->UserName().empty()) SetHint(this, station->Name() + " (" + station->UserName() + ")");
}
