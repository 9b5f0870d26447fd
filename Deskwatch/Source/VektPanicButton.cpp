#include "VektPanicButton.h"

#include <QApplication>
#include <QCursor>
#include <QScopeGuard>

#include "PlanObjectBase.h"
#include "VektColors.h"
#include "VektStyleProps.h"
#include "VektValueProps.h"

using namespace planobj;

namespace {
constexpr TColor kButtonTextColor = clSystemColor + 18;
}  // namespace

const TVektControlClass TVektAlarmBtn::Class{"TVektAlarmBtn", &TVektText::Class, &CreateVektControl<TVektAlarmBtn>};

void TVektAlarmBtn::CreateProperties() {
  TVektText::CreateProperties();
  snooze_ = new TBoolProp(&Props(), "Snooze button");
  alarmText_ = new TStrProp(&Props(), "Alarm text");
  url_ = new TStrProp(&Props(), "URL");
}

void TVektAlarmBtn::ControlCreate() {
  TVektText::ControlCreate();
  if (auto* a = FindPropAs<TBoolProp>("AutoSize")) a->SetValue(false);
  if (auto* pen = FindPropAs<TPenProp>("Pen")) {
    pen->SetStyle(psSolid);
    pen->SetColor(0x808080);
    pen->SetWidth(2000);
  }
  if (auto* brush = FindPropAs<TBrushProp>("Brush")) {
    brush->SetColor(0xC0C0C0);
    brush->SetMethod(bmHatch);
    brush->SetStyle(bsSolid);
  }
  SetAlignment(taCenter);
  SetLayout(tlCenter);
  // Bold 15 points of Tahoma in the button-text colour (character set 1,
  // the font's own default); the font map gives Tahoma's stand-in.
  if (auto* font = FindPropAs<TFontProp>("Font")) {
    font->SetSize(15000);
    font->SetColor(kButtonTextColor);
    font->SetStyleMask(fsBold);
    font->SetName("Tahoma");
  }
  if (auto* text = FindPropAs<TStrListProp>("Text")) text->SetText("New button");
  SetGrayed(false);
}

void TVektAlarmBtn::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektText::PropChanged(sender, prop);
  // A button is never greyed.
  if (prop == FindProp("Grayed") && GetGrayed()) SetGrayed(false);
}

void TVektAlarmBtn::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  if (prop == FindProp("Grayed")) {
    stored = false;
    return;
  }
  TVektText::PropStored(sender, prop, subPropName, stored);
}

bool TVektAlarmBtn::SnoozeButton() const { return snooze_->GetValue(); }
std::string TVektAlarmBtn::AlarmText() const {
  std::string s;
  alarmText_->GetValue(s);
  return s;
}
std::string TVektAlarmBtn::Url() const {
  std::string s;
  url_->GetValue(s);
  return s;
}

std::string TVektAlarmBtn::AlarmMessage() const {
  const std::string url = Url();
  return url.empty() ? AlarmText() : AlarmText() + "=" + url;
}

void TVektAlarmBtn::PlanClick() {
  if (EditModeOf(this)) return;
  TZelkorVektPanel* view = ViewOf(this);
  if (view == nullptr || !view->OnAlarmButton) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  view->OnAlarmButton(this);
}

bool TVektAlarmBtn::WantsHandCursor() { return !EditModeOf(this); }

void TVektAlarmBtn::SetHovered(bool hovered) {
  if (EditModeOf(this) || hovered == hovered_) return;
  hovered_ = hovered;
  SetTransparency(GetTransparency() + (hovered ? 20 : -20));
}
