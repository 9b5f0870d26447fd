#pragma once
// A mirrored object of the alarm panel service (a panel, partition or zone)
// as the panic alarm service keeps it: its sections stay raw bytes, which
// the service relays to the monitors unread.

#include "GeneralSysObject.h"

class TServerOtherObject : public TGeneralSysObject {
  ZK_SYS_OBJECT_CLASS(TServerOtherObject, "SysObject")

 protected:
  TServerOtherObject() = default;
};
