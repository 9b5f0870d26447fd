#include "ServerGroup.h"

#include "Debug.h"

void TServerGroup::SetGroupStatus(uint8_t status, uint8_t status2) {
  if (status == Status() && status2 == Status2()) return;
  if ((status ^ Status()) == kArmed) {
    DebugWriteFmt("Group %d arming status changed", ID());
    if ((status & kArmed) == 0) {
      DebugWriteFmt("Group %d now disarmed", ID());
      status = static_cast<uint8_t>((status & ~kAlarm) | kDisarmed);
    } else {
      DebugWriteFmt("Group %d now armed", ID());
      status = static_cast<uint8_t>(status & ~kDisarmed);
    }
  }
  SetStatus(status, status2);
}
