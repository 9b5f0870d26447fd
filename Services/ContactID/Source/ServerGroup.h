#pragma once
// The service's group: owned by the service, with the arming rule applied to
// every status change.

#include <cstdint>

#include "CIDGroup.h"

class TServerGroup : public TCIDGroup {
  ZK_SYS_OBJECT_CLASS(TServerGroup, "Group")

 public:
  // Group status bits.
  enum : uint8_t { kArmed = 1, kTrouble = 2, kTestMode = 4, kAlarm = 8, kDisarmed = 16 };

  // Stores both bytes in one status change. When only the armed bit changes,
  // disarming also clears the alarm bit and sets the disarmed bit, arming
  // clears the disarmed bit.
  void SetGroupStatus(uint8_t status, uint8_t status2);

 protected:
  TServerGroup() = default;
};

