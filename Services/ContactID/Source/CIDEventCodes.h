#pragma once
// The ContactID event codes that change the state of an account's groups and
// zones, held as read from a frame (the three digits taken as hexadecimal:
// code 130 is 0x130).

#include <cstdint>
#include <vector>

namespace cidcodes {

// Burglary, fire, panic and the other alarms: group bit 8, zone bit 1.
const std::vector<uint16_t>& Alarm();
// Troubles: group bit 2.
const std::vector<uint16_t>& Trouble();
// Test mode: group bit 4.
const std::vector<uint16_t>& TestMode();
// Openings and closings: group bit 1.
const std::vector<uint16_t>& OpenClose();
// Periodic test reports: the account's sign of life.
const std::vector<uint16_t>& Test();

// True when Code is in Table.
bool CodeInList(const std::vector<uint16_t>& table, uint16_t code);

}  // namespace cidcodes
