#pragma once
// An event queued for one monitor connection and answered by its next Poll.

#include <cstdint>
#include <string>

// Event kinds are the reply codes that Poll answers them with.
enum TClientEventKind : uint8_t {
  ceAlarm = 201,               // data: the alarm text
  ceSettingsChanged = 203,     // no data
  ceBackgroundChanged = 204,   // no data
  ceServerDisconnect = 205,    // no data
  ceMessage = 206,             // data: the message text
  ceObjectStatus = 207,        // data: Int32 ID, String type name, status section
};

// True for the kinds above.
bool IsClientEventKind(int kind);

struct TClientEvent {
  uint8_t Kind = 0;
  std::string Data;  // a copy of the queued bytes; empty when none
};
