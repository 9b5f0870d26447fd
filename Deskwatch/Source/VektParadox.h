#pragma once
// The alarm panel's zones and partitions on a plan. Each control is bound by
// its "Link" to a client zone or partition and shows that object's state
// with fixed colours, blinking in alarm and delay states; unlinked controls,
// an offline monitor and panels that are not connected show "Unknown" (grey)
// and are hidden outside edit mode. GUI thread only.

#include <array>
#include <cstdint>
#include <string>

#include "PlanInterfaces.h"
#include "VektControl.h"
#include "VektGroup.h"

class TBrushProp;
class TClientPartition;
class TCustomSysObject;
class TPenProp;
class TVektLinkProp;

class TVektZone : public TVektControl, public ILinkedPlanObject {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;

  void UpdateZoneState();
  int32_t State() const;
  int32_t FrameIndex() const;
  bool AlarmInMemory() const { return alarm_in_memory_; }
  TVektLinkProp* Link() const { return link_; }
  // The brush colour the current frame paints with.
  uint32_t FrameColor() const;

 private:
  void EditModeChanged();
  void StateChanged();

  TVektLinkProp* link_ = nullptr;
  TIntProp* state_ = nullptr;
  TIntProp* frame_ = nullptr;
  bool alarm_in_memory_ = false;
  bool resizing_ = false;
};

class TVektPartition : public TVektGroup, public ILinkedPlanObject, public IHoverPlanObject {
 public:
  VEKT_CONTROL_CLASS(TVektGroup);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void DoNotify(uint8_t notify) override;
  int AddChild(TVektControl* control) override;

  // The partition's state from its object (0 when it cannot be known).
  int32_t ComputePartitionState(TClientPartition* partition);
  virtual void UpdatePartitionState();
  virtual void EditModeChanged();

  bool WantsHandCursor() override;
  void SetHovered(bool hovered) override;

  int32_t State() const;
  int32_t BlinkState() const { return blink_state_; }
  TVektLinkProp* Link() const { return link_; }
  // The designer's pen and brush of a state index ("PenAlarm", ...); an
  // index above 8 is a fault of ours and raises.
  TPenProp* SubPen(int32_t index) const;
  TBrushProp* SubBrush(int32_t index) const;

 protected:
  // True for the client object class this control binds to.
  virtual bool Accepts(TCustomSysObject* object);

 private:
  void StateChanged();
  void ApplyStyle(int32_t index);

  TVektLinkProp* link_ = nullptr;
  TIntProp* state_ = nullptr;
  TPenProp* pen_ = nullptr;
  TBrushProp* brush_ = nullptr;
  // In creation order: Unknown, NotReady, Ready, ExitDelay, Armed, Alarm,
  // ReadyInMemory, ArmedInMemory.
  std::array<TPenProp*, 8> sub_pens_{};
  std::array<TBrushProp*, 8> sub_brushes_{};
  int32_t blink_state_ = 0;
  uint8_t last_status_a_ = 0;
  bool hovered_ = false;
};

// A partition bound to a department: the monitor holds no departments, so
// it never resolves; registered so that documents holding one load.
class TVektCommonPartition : public TVektPartition {
 public:
  VEKT_CONTROL_CLASS(TVektPartition);

 protected:
  bool Accepts(TCustomSysObject*) override { return false; }
};

// Zone and partition state names, by index.
const char* ZoneStateName(int32_t state);
const char* PartitionStateName(int32_t state);
