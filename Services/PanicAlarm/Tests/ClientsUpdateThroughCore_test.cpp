// In Dynamic clients mode every connection change and alarm reaches the core
// server as "ClientsUpdate": the service's connection and alarm classes on a
// real monitor connection, their broadcasts sent on a core link to the
// stand-in core, which reads each one as a broadcast event is framed and
// says what it read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "PanicHarness.h"

namespace {

// Little-endian hex of the Integer, as the stand-in prints bytes.
std::string IntHex(uint32_t v) {
  char x[9];
  std::snprintf(x, sizeof x, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return x;
}

std::string TextHex(const std::string& s) {
  std::string out;
  char x[3];
  for (unsigned char c : s) {
    std::snprintf(x, sizeof x, "%02X", c);
    out += x;
  }
  return out;
}

// The wire image of a String.
std::string StringHex(const std::string& s) { return IntHex(static_cast<uint32_t>(s.size())) + TextHex(s); }

}  // namespace

TEST(ClientsUpdateThroughCore, EveryKindReachesTheCoreFramedAsABroadcast) {
  TPanicHarness h(TestName(), true, true);
  h.Exec("INSERT INTO USERS (ID, DEPARTMENT_ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (41, 900, 'Anna Berg', 1, 'E7')");
  h.Start();
  std::vector<std::string> expected;
  // What the stand-in read so far, once it has read n of them.
  auto read = [&](size_t n) {
    std::string seen;
    Eventually(
        [&] {
          seen = h.core->Control("CLIENTSUPDATES 8");
          size_t count = seen == "OK " ? 0 : 1;
          for (size_t p = seen.find(" | "); p != std::string::npos; p = seen.find(" | ", p + 3)) ++count;
          return count >= n;
        },
        60000);
    return seen;
  };
  auto joined = [&] {
    std::string out = "OK ";
    for (size_t i = 0; i < expected.size(); ++i) out += (i ? " | " : "") + expected[i];
    return out;
  };

  // A login (1).
  auto a = h.Connect("E7", "anna");
  int32_t serial = -1;
  h.server.ForEachConnection([&](TContextLightClient& c) { serial = c.Serial(); });
  ASSERT_NE(serial, -1);
  std::string s = std::to_string(serial);
  expected.push_back("login serial=" + s +
                     " user=41 name=\"Anna Berg\" department=900 user_name=\"anna\" address=\"127.0.0.1\" id=\"E7\""
                     " state=2 alarm=\"\"");
  ASSERT_EQ(read(expected.size()), joined());
  // Its bytes as they came: the event frame (String name, Byte 1, Integer
  // size), the value (Variant Null), the block (Integer size, then kind 1
  // and the connection record).
  std::string record = IntHex(static_cast<uint32_t>(serial)) + "2900000000000000" + StringHex("Anna Berg") +
                       "0300" "84030000" + StringHex("anna") + StringHex("127.0.0.1") + StringHex("E7") + "02" +
                       "00000000";
  std::string block = "01" + record;
  std::string data = "0100" + IntHex(static_cast<uint32_t>(block.size() / 2)) + block;
  std::string frame = StringHex("ClientsUpdate") + "01" + IntHex(static_cast<uint32_t>(data.size() / 2)) + data;
  EXPECT_NE(h.core->Control("RX 8").find(frame), std::string::npos) << frame;

  // An alarm from the monitor: the global alarm (13), then the monitor's (12).
  EXPECT_EQ(a->Expect(200, "Alarm Fire=http://plan/1"), "Ok");
  EXPECT_EQ(a->Expect(202, "Poll"), "Fire=http://plan/1");
  expected.push_back("global-alarm caption=\"Fire\"");
  expected.push_back("alarm serial=" + s + " caption=\"Fire\"");
  ASSERT_EQ(read(expected.size()), joined());

  // The global alarm accepted (11).
  h.Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 7 WHERE ACCEPT_USER_ID IS NULL");
  h.WorkPass();
  ASSERT_FALSE(h.alarms->GlobalAlarmActive());
  expected.push_back("global-accepted");
  ASSERT_EQ(read(expected.size()), joined());
  EXPECT_EQ(a->Expect(200, "Poll"), "Ok");

  // An alarm for the connection from the core (12), accepted (10).
  TBufferProtocol params;
  params.WriteInteger(serial);
  params.WriteString("Help=http://x");
  params.SetPosition(0);
  h.alarms->AlarmTrigger(params, 3);
  EXPECT_EQ(a->ReadReply(60000).code, 208);  // ends the Poll that waited
  EXPECT_EQ(a->Expect(201, "Poll"), "Help=http://x");
  expected.push_back("alarm serial=" + s + " caption=\"Help\"");
  ASSERT_EQ(read(expected.size()), joined());
  h.WorkPass();  // the connection learns its event ID
  h.Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 6 WHERE ACCEPT_USER_ID IS NULL");
  h.WorkPass();
  expected.push_back("accepted serial=" + s);
  ASSERT_EQ(read(expected.size()), joined());

  // The monitor leaves (3).
  a->Expect(200, "Quit");
  expected.push_back("logout serial=" + s);
  EXPECT_EQ(read(expected.size()), joined());
  EXPECT_TRUE(h.Errors().empty());
}
