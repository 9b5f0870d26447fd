#pragma once
// What an alarm receiver puts on its computer interface, built from the wire
// rules: 21-byte text frames ended by DC4, acknowledged by the computer with
// one ACK byte each.

#include <cstdint>
#include <cstdio>
#include <string>

namespace cidwire {

constexpr char kDC4 = 0x14;
constexpr char kACK = 0x06;

// "5", receiver and line (2 digits each), message type 18, account (4 hex
// digits), qualifier letter, event code (its 3 digits), group (2 hex digits),
// zone (3 hex digits), DC4.
inline std::string Report(uint16_t account, char qualifier, uint16_t code, uint8_t group, uint16_t zone,
                          int receiver = 1, int line = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "5%02d%02d18%04X%c%03X%02X%03X", receiver % 100, line % 100, account, qualifier,
                code & 0xFFF, group, zone & 0xFFF);
  return std::string(text) + kDC4;
}

// "1", receiver and line, spaces, "@" at position 16, spaces, DC4.
inline std::string Heartbeat() { return std::string("1011           @    ") + kDC4; }

}  // namespace cidwire
