#pragma once
// A button on a plan, drawn as a text box: a click outside edit mode raises
// its alarm ("Alarm text", "=" and "URL" when there is one) or, as a snooze
// button, snoozes the running one; the main window does the sending.
// GUI thread only.

#include <string>

#include "PlanInterfaces.h"
#include "VektText.h"

class TVektAlarmBtn : public TVektText, public IClickPlanObject, public IHoverPlanObject {
 public:
  VEKT_CONTROL_CLASS(TVektText);

  void CreateProperties() override;
  void ControlCreate() override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;

  void PlanClick() override;
  bool WantsHandCursor() override;
  void SetHovered(bool hovered) override;

  bool SnoozeButton() const;
  std::string AlarmText() const;
  std::string Url() const;
  // The text an alarm of this button sends after "Alarm ".
  std::string AlarmMessage() const;

 private:
  TBoolProp* snooze_ = nullptr;
  TStrProp* alarmText_ = nullptr;
  TStrProp* url_ = nullptr;
  bool hovered_ = false;
};
