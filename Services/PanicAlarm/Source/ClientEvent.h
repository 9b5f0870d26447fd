#pragma once
// An event queued for one monitor connection and answered by its next Poll.

#include <cstdint>
#include <string>

#include "MonitorProtocol.h"

// Event kinds are the reply codes that Poll answers them with.
enum TClientEventKind : uint8_t {
  ceAlarm = monitor::kReplyAlarm,                          // data: the alarm text
  ceSettingsChanged = monitor::kReplySettingsChanged,      // no data
  ceBackgroundChanged = monitor::kReplyBackgroundChanged,  // no data
  ceServerDisconnect = monitor::kReplyServerDisconnect,    // no data
  ceMessage = monitor::kReplyMessage,                      // data: the message text
  ceObjectStatus = monitor::kReplyObjectStatus,            // data: Int32 ID, String type name, status section
};

// True for the kinds above.
bool IsClientEventKind(int kind);

struct TClientEvent {
  uint8_t Kind = 0;
  std::string Data;  // a copy of the queued bytes; empty when none
};
