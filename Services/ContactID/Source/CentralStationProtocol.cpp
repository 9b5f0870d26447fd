#include "CentralStationProtocol.h"

#include <cstdio>

#include "Debug.h"

namespace {

constexpr char kFrameEnd = 0x14;
constexpr size_t kFrameSize = 21;

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The digits at 1-based Position; every one must be a digit of the base, so
// a field can never exceed what its width allows.
uint32_t Field(const std::string& text, size_t position, size_t width, bool hex, const char* name) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    int digit = DigitValue(text[position - 1 + i], hex);
    if (digit < 0)
      throw ECIDFrameError(std::string("Invalid ") + name + " \"" +
                           TCentralStationProtocol::Printable(text.substr(position - 1, width)) + "\"");
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

TCentralStationProtocol::TCentralStationProtocol(TChannelClock* clock)
    : clock_(clock != nullptr ? clock : &TChannelClock::Shared()) {}

std::string TCentralStationProtocol::Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

uint8_t TCentralStationProtocol::QualifierFromChar(char letter) {
  switch (letter) {
    case 'E':
      return 1;
    case 'R':
      return 3;
    case 'S':
      return 6;
  }
  throw ECIDFrameError("Invalid event qualifier: " + Printable(std::string(1, letter)));
}

bool TCentralStationProtocol::ParseMessage(const std::string& text, TciMessage& message) {
  message = TciMessage{};
  DebugWriteFmt("Parsing msg: \"%s\"", Printable(text).c_str());
  if (text.size() != kFrameSize || text[kFrameSize - 1] != kFrameEnd) return false;
  if (text[0] == '5') {
    message.MsgType = static_cast<uint8_t>(Field(text, 6, 2, false, "message type"));
    message.Account = Field(text, 8, 4, true, "account");
    message.Qualifier = QualifierFromChar(text[11]);
    message.EventCode = static_cast<uint16_t>(Field(text, 13, 3, true, "event code"));
    message.Group = static_cast<uint16_t>(Field(text, 16, 2, true, "group"));
    message.Zone = Field(text, 18, 3, true, "zone");
    message.AckRequired = false;
    return true;
  }
  if (text[0] == '1' && text[15] == '@') {
    message.Qualifier = 6;
    message.AckRequired = true;
    return true;
  }
  return false;
}
