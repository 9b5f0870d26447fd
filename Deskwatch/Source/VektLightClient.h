#pragma once
// A monitor station on a plan: a small square in the station's connection
// and alarm colours, blinking while the station's own alarm runs. The plain
// square (TCustomVektLightClient) carries the flags; TVektLightClient binds
// it to a client station through its "Link". GUI thread only.

#include <cstdint>

#include "PlanInterfaces.h"
#include "VektControl.h"

class TVektLinkProp;

class TCustomVektLightClient : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;

  // The station's State bits: 2 connected, 4 alarm, 8 own alarm (trigger).
  void SetStationFlags(uint8_t flags);
  virtual void SetTrigger(bool value);
  uint8_t StationFlags() const { return flags_; }
  bool Trigger() const { return trigger_; }
  bool AlarmFrame() const;
  // The brush and pen colours of the square now.
  uint32_t FillColor() const;
  uint32_t FrameColor() const;

 protected:
  TBoolProp* alarmFrame_ = nullptr;

 private:
  uint8_t flags_ = 0;
  bool trigger_ = false;
  bool resizing_ = false;
};

class TVektLightClient : public TCustomVektLightClient, public ILinkedPlanObject {
 public:
  VEKT_CONTROL_CLASS(TCustomVektLightClient);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;

  void UpdateStation();
  TVektLinkProp* Link() const { return link_; }

 private:
  void EditModeChanged();

  TVektLinkProp* link_ = nullptr;
  TIntProp* state_ = nullptr;
};
