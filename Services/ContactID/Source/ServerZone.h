#pragma once
// The service's zone: owned by the service; state bit 1 = in alarm.

#include <cstdint>

#include "CIDZone.h"

class TServerZone : public TCIDZone {
  ZK_SYS_OBJECT_CLASS(TServerZone, "Zone")

 public:
  enum : uint16_t { kInAlarm = 1 };

  // A status change when the state differs.
  void SetZoneState(uint16_t state) { SetState(state); }

 protected:
  TServerZone() = default;
};
