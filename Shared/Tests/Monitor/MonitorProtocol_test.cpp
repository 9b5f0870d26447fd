// Every word of the monitor protocol against its spelling on the wire, so
// that a wrong constant cannot pass with both ends agreeing on it.

#include "MonitorProtocol.h"

#include <gtest/gtest.h>

#include <string>

#include "MonitorPayload.h"

namespace {

// Name is used only in failure messages. Value is the constant under test and Wire is the number
// it must equal on the wire.
struct TCode {
  const char* Name;
  int Value;
  int Wire;
};

// kFirstRefusal must equal the lowest refusal code, 400, which is kReplyUnknownCommand; 300 for
// too many connections is below it.
TEST(MonitorProtocol, ReplyCodes) {
  const TCode cases[] = {
      {"kReplyOk", monitor::kReplyOk, 200},
      {"kReplyAlarm", monitor::kReplyAlarm, 201},
      {"kReplyOwnAlarm", monitor::kReplyOwnAlarm, 202},
      {"kReplySettingsChanged", monitor::kReplySettingsChanged, 203},
      {"kReplyBackgroundChanged", monitor::kReplyBackgroundChanged, 204},
      {"kReplyServerDisconnect", monitor::kReplyServerDisconnect, 205},
      {"kReplyMessage", monitor::kReplyMessage, 206},
      {"kReplyObjectStatus", monitor::kReplyObjectStatus, 207},
      {"kReplyNewEvent", monitor::kReplyNewEvent, 208},
      {"kReplyTooManyConnections", monitor::kReplyTooManyConnections, 300},
      {"kReplyUnknownCommand", monitor::kReplyUnknownCommand, 400},
      {"kReplyError", monitor::kReplyError, 500},
      {"kFirstRefusal", monitor::kFirstRefusal, 400},
      {"kDefaultPort", monitor::kDefaultPort, 4704},
  };
  // A wrong constant fails with its own name, so one bad entry does not hide the others.
  for (const TCode& c : cases) EXPECT_EQ(c.Value, c.Wire) << c.Name;
}

// Same layout as TCode, with text in place of numbers. Wire spells each word literally, spaces and
// case included.
struct TWord {
  const char* Name;
  const char* Value;
  const char* Wire;
};

// Two constants share the spelling "-1": kStationIdByAddress and kSettingTrue.
TEST(MonitorProtocol, Words) {
  const TWord cases[] = {
      // Commands.
      {"kCommandPoll", monitor::kCommandPoll, "Poll"},
      {"kCommandQuit", monitor::kCommandQuit, "Quit"},
      {"kCommandGetBackground", monitor::kCommandGetBackground, "GetBackground"},
      {"kCommandAlarm", monitor::kCommandAlarm, "Alarm"},
      {"kCommandGetSettings", monitor::kCommandGetSettings, "GetSettings"},
      {"kCommandUpgrade", monitor::kCommandUpgrade, "Upgrade"},
      {"kCommandGetClients", monitor::kCommandGetClients, "GetClients"},
      {"kCommandDisarmPartition", monitor::kCommandDisarmPartition, "DisarmPartition"},
      // Settings keys and values.
      {"kSettingClientsMode", monitor::kSettingClientsMode, "Clients mode"},
      {"kSettingStationId", monitor::kSettingStationId, "Station ID"},
      {"kSettingAutoStart", monitor::kSettingAutoStart, "Auto start"},
      {"kSettingConfirmNewAlarm", monitor::kSettingConfirmNewAlarm, "Confirm new alarm"},
      {"kSettingStopScreensaver", monitor::kSettingStopScreensaver, "Stop screensaver"},
      {"kSettingPopupAlarms", monitor::kSettingPopupAlarms, "Popup alarms"},
      {"kSettingAlarmSound", monitor::kSettingAlarmSound, "Alarm sound"},
      {"kSettingPreventExit", monitor::kSettingPreventExit, "Prevent exit"},
      {"kSettingDrawingVersion", monitor::kSettingDrawingVersion, "Drawing version"},
      {"kSettingSeparator", monitor::kSettingSeparator, " = "},
      {"kClientsModeStatic", monitor::kClientsModeStatic, "Static"},
      {"kClientsModeDynamic", monitor::kClientsModeDynamic, "Dynamic"},
      {"kStationIdByAddress", monitor::kStationIdByAddress, "-1"},
      {"kSettingTrue", monitor::kSettingTrue, "-1"},
      {"kSettingFalse", monitor::kSettingFalse, "0"},
      // Reply texts.
      {"kTextHello", monitor::kTextHello, "Hello"},
      {"kTextVersion", monitor::kTextVersion, "Version"},
      {"kTextSendId", monitor::kTextSendId, "Send ID"},
      {"kTextSendName", monitor::kTextSendName, "Send name"},
      {"kTextWelcome", monitor::kTextWelcome, "Welcome"},
      {"kTextOk", monitor::kTextOk, "Ok"},
      {"kTextSettingsChanged", monitor::kTextSettingsChanged, "Settings changed"},
      {"kTextBackgroundChanged", monitor::kTextBackgroundChanged, "Background changed"},
      {"kTextServerDisconnect", monitor::kTextServerDisconnect, "Server disconnect"},
      {"kTextNewEvent", monitor::kTextNewEvent, "New event"},
      {"kTextStreamFollows", monitor::kTextStreamFollows, "Ok, binary stream follows"},
      {"kTextUnknownCommand", monitor::kTextUnknownCommand, "Unknown Command"},
      {"kTextError", monitor::kTextError, "Error"},
  };
  // Both sides become std::string so that characters are compared, not pointers. A constant that
  // names the right text through a different pointer still passes.
  for (const TWord& c : cases) EXPECT_EQ(std::string(c.Value), std::string(c.Wire)) << c.Name;
  // The object status separator is a single char, not a string, so it is checked apart from the
  // table.
  EXPECT_EQ(monitor::kObjectStatusSeparator, '=');
}

// The length goes most significant byte first, whatever the host's order.
TEST(MonitorPayload, LengthIsBigEndian) {
  // Size is the length to encode and Wire its four header bytes; 0x01020304 must come out as 01 02
  // 03 04.
  struct {
    uint32_t Size;
    std::string Wire;
  } const cases[] = {
      {0, std::string("\x00\x00\x00\x00", 4)},
      {1, std::string("\x00\x00\x00\x01", 4)},
      {0x01020304, std::string("\x01\x02\x03\x04", 4)},
      {0x80000000u, std::string("\x80\x00\x00\x00", 4)},
      {0xFFFFFFFFu, std::string("\xFF\xFF\xFF\xFF", 4)},
  };
  // Each case is checked both ways: PayloadHeader must produce the bytes and PayloadLength must
  // read them back. The last two cases set the top bit, where the value no longer fits a signed
  // 32-bit int.
  for (const auto& c : cases) {
    EXPECT_EQ(PayloadHeader(c.Size), c.Wire) << c.Size;
    EXPECT_EQ(PayloadLength(reinterpret_cast<const uint8_t*>(c.Wire.data())), c.Size) << c.Size;
  }
  // The header is exactly four bytes, which matches the length of every Wire string above.
  EXPECT_EQ(kPayloadHeaderSize, 4u);
}

}  // namespace
