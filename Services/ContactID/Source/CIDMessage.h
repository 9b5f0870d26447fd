#pragma once
// One report (or heartbeat) of an alarm receiver, as parsed from its frame.

#include <cstdint>

struct TciMessage {
  // Account number, from 4 hexadecimal digits.
  uint32_t Account = 0;
  // Message type, from 2 decimal digits (18 for ContactID); 0 for a heartbeat.
  uint8_t MsgType = 0;
  // 1 new event or opening, 3 restore or closing, 6 status report.
  uint8_t Qualifier = 0;
  // The 3 event code digits read as hexadecimal (code 130 is 0x130).
  uint16_t EventCode = 0;
  // Group (partition) number, from 2 hexadecimal digits.
  uint16_t Group = 0;
  // Zone or user number, from 3 hexadecimal digits.
  uint32_t Zone = 0;
  // The frame is to be acknowledged: set by the parser for heartbeats and by
  // the report handler once it has accepted (stored) the report.
  bool AckRequired = false;
};
