// Alarms end to end on real pieces: two monitors on loopback, the embedded
// database's journal and ALARMS table, and the stand-in core's scripted
// alarm panel as the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ClientEvent.h"
#include "PanicHarness.h"

namespace {

struct TPanelCase {
  const char* Mode;   // what the scripted alarm panel does with "PGMOverride"
  // True only for "ok". When it is false, the test expects a logged error and a 9703 journal row
  // for output 77 instead of a clean on/off log.
  bool OutputWorks;
};

class AlarmOutputTest : public ::testing::TestWithParam<TPanelCase> {};

}  // namespace

// Stations 501 and 502 carry numbers 1 and 2, and the monitors log in by those numbers. Monitor A
// raises the alarm, both monitors must see it, then an accept written to ALARMS must clear it and
// switch output 77 off.
TEST_P(AlarmOutputTest, AlarmReachesBothMonitorsIsJournaledAndClearsOnAcceptance) {
  const TPanelCase& c = GetParam();
  // A silent panel's reply time-out (2.5 s real) outlasts the 2 s the monitors may wait.
  struct TSpeed {
    explicit TSpeed(double f) { plat::Clock::SetSpeed(f); }
    ~TSpeed() { plat::Clock::SetSpeed(1); }
  } speed(std::string(c.Mode) == "silent" ? 2 : 1);
  TPanicHarness h(TestName(), false, true);
  // Everything after this depends on the panel script, so a refused Control reply stops the test.
  ASSERT_EQ(h.core->Control(std::string("PANEL PGMOverride ") + c.Mode), "OK");
  h.alarms->SetAlarmPgmId(77);
  h.AddStation(501, 1);
  TServerLightClient& stationB = h.AddStation(502, 2);
  h.Start();
  auto a = h.Connect("1");
  auto b = h.Connect("2");
  EXPECT_EQ(b->Expect(200, "Poll"), "Ok");  // B waits in its Poll

  EXPECT_EQ(a->Expect(200, "Alarm Fire=http://plan/1"), "Ok");
  // The monitors are told before, and whatever, the alarm panel answers.
  EXPECT_EQ(a->Expect(202, "Poll"), "Fire=http://plan/1");
  // B gets a 208 reply within 2000 ms without sending a command. Its next Poll returns the alarm
  // with code 201, while A, the station that raised it, got 202 for the same text.
  EXPECT_EQ(b->ReadReply(2000).code, 208);
  EXPECT_EQ(b->Expect(201, "Poll"), "Fire=http://plan/1");
  EXPECT_EQ(h.Rows("SELECT EVENT_CODE, USER_ID, OBJECT_ID, PARAM1 FROM LOG WHERE EVENT_CODE = 9700"),
            std::vector<std::string>{"9700|-1|501|Fire"});
  EXPECT_EQ(h.Rows("SELECT COUNT(*) FROM ALARMS").at(0), "1");
  EXPECT_NE(h.alarms->GlobalAlarmEventId(), -1);
  // The station's state follows its Poll a moment later (bounded wait).
  const int32_t alarmed = TLightClient::kStateEnabled | TLightClient::kStateConnected | TLightClient::kStateAlarm;
  int32_t state = 0;
  // Reads the state under the list lock, retrying every 10 ms for at most 500 tries (about 5 s).
  // The loop stops as soon as the alarm bit has joined Enabled and Connected.
  for (int i = 0; i < 500 && state != alarmed; ++i) {
    h.list.Lock("test");
    state = stationB.State();
    h.list.Unlock("test");
    if (state != alarmed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state, alarmed);

  // Waits at most 20000 ms for the alarm output to report idle; the test stops if it never does.
  ASSERT_TRUE(h.alarms->Output().WaitIdle(20000));
  // An operator accepts it.
  h.Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 7");
  h.WorkPass();
  EXPECT_FALSE(h.alarms->GlobalAlarmActive());
  EXPECT_EQ(a->Expect(200, "Poll"), "Ok");
  EXPECT_EQ(b->Expect(200, "Poll"), "Ok");
  // The 9701 journal row carries 7, the user written to ACCEPT_USER_ID.
  EXPECT_EQ(h.Rows("SELECT USER_ID FROM LOG WHERE EVENT_CODE = 9701"), std::vector<std::string>{"7"});
  ASSERT_TRUE(h.alarms->Output().WaitIdle(20000));
  // The station's state follows when B's waiting Poll ends.
  b->Send("Poll");
  EXPECT_TRUE(Eventually([&] {
    TCriticalSectionLock hold(h.list.CriticalSection());
    return stationB.State() == (TLightClient::kStateEnabled | TLightClient::kStateConnected);
  }));

  std::string panelLog = h.core->Control("PANELLOG");
  // Only when the output works must the panel log hold exactly the switch-on and switch-off. Under
  // "fail" and "silent" the switch-on must still have been sent, an error must be logged and a
  // 9703 row must exist for object 77.
  if (c.OutputWorks) {
    // PGM 77 on (2), then off (1).
    EXPECT_EQ(panelLog, "OK PGMOverride:4D00000002,PGMOverride:4D00000001");
    EXPECT_TRUE(h.Errors().empty());
  } else {
    EXPECT_NE(panelLog.find("PGMOverride:4D00000002"), std::string::npos) << panelLog;
    ASSERT_FALSE(h.Errors().empty());
    EXPECT_NE(h.Errors()[0].find("Alarm output 77 not switched on"), std::string::npos) << h.Errors()[0];
    EXPECT_FALSE(h.Rows("SELECT PARAM1 FROM LOG WHERE EVENT_CODE = 9703 AND OBJECT_ID = 77").empty());
  }
}

// Each case is named by its Mode. TestName() turns the case's '/' into '_', so every case opens
// its own fresh database.
INSTANTIATE_TEST_SUITE_P(Panel, AlarmOutputTest,
                         ::testing::Values(TPanelCase{"ok", true}, TPanelCase{"fail", false},
                                           TPanelCase{"silent", false}),
                         [](const auto& info) { return std::string(info.param.Mode); });

// A trigger on the code of a failed output, or on the code every audit row
// carries, must not turn the output's own failure rows into new alarms whose
// output fails again.
TEST(PanicAlarms, FailedOutputRowsRaiseNoTriggerAlarm) {
  TPanicHarness h(TestName(), false, true);
  ASSERT_EQ(h.core->Control("PANEL PGMOverride fail"), "OK");
  h.alarms->SetAlarmPgmId(77);
  // Inserts (operation byte 1) two enabled triggers with a Null object, one on code 11 and one on
  // code 9703, both named "on output" with an empty description.
  for (int32_t code : {11, 9703}) {
    TBufferProtocol params, reply;
    params.WriteByte(1);
    for (const char* text : {"on output", ""}) params.WriteString(text);
    params.WriteBoolean(true);
    params.WriteInteger(code);
    params.WriteVariant(Variant::Null());
    params.WriteString("Trigger " + std::to_string(code));
    params.SetPosition(0);
    h.alarms->UpdateTrigger(params, reply);
  }
  h.WorkPass();  // the first scan only marks where the journal stands
  TBufferProtocol raise;
  raise.WriteInteger(-1);
  raise.WriteString("Fire");
  raise.SetPosition(0);
  // Key -1 is a raise with no station. The 3 is the journal's USER_ID, as the dynamic-connection
  // test shows.
  h.alarms->AlarmTrigger(raise, 3);
  // Three rounds of waiting for the output and scanning the journal give any chained alarm time to
  // appear if the failure rows did fire a trigger.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(h.alarms->Output().WaitIdle(20000));
    h.WorkPass();
  }
  // Exactly one raise ("Fire") and one failure row for output 77 must exist, and the global alarm
  // text must still be "Fire".
  EXPECT_EQ(h.Rows("SELECT PARAM1 FROM LOG WHERE EVENT_CODE = 9700"), std::vector<std::string>{"Fire"});
  EXPECT_EQ(h.Rows("SELECT COUNT(*) FROM LOG WHERE EVENT_CODE = 9703 AND OBJECT_ID = 77"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(h.alarms->GlobalAlarmText(), "Fire");
}

TEST(PanicAlarms, TriggerRaisesOneAlarmPerMatchingJournalRow) {
  TPanicHarness h(TestName(), false, false);
  // Inserts a trigger with operation byte 1 and returns the new trigger's ID, read as the first
  // integer of the reply.
  auto insert = [&](const char* name, bool enabled, int32_t code, const Variant& object) {
    TBufferProtocol params, reply;
    params.WriteByte(1);
    params.WriteString(name);
    params.WriteString("");
    params.WriteBoolean(enabled);
    params.WriteInteger(code);
    params.WriteVariant(object);
    params.WriteString(std::string("Trigger ") + name);
    params.SetPosition(0);
    h.alarms->UpdateTrigger(params, reply);
    reply.SetPosition(0);
    return reply.ReadInteger();
  };
  int32_t anyId = insert("any", true, 500, Variant::Null());
  int32_t obj9Id = insert("obj9", true, 501, Variant(int32_t{9}));
  // Disabled, so it never fires even though it matches code 500 like "any".
  insert("off", false, 500, Variant::Null());
  auto journal = [&](int32_t code, int32_t object) {
    h.services.LogEvent(Variant::Null(), -1, static_cast<uint16_t>(code), Variant(object), Variant::Null(), "x");
  };
  journal(500, 1);  // before the first scan: never an alarm
  h.WorkPass();
  EXPECT_FALSE(h.alarms->GlobalAlarmActive());

  journal(500, 1);   // "any"
  journal(501, 8);   // no trigger for object 8
  journal(501, 9);   // "obj9"
  journal(502, 9);   // no trigger for the code
  h.WorkPass();
  auto raised = [&] { return h.Rows("SELECT PARAM1 FROM LOG WHERE EVENT_CODE = 9700 ORDER BY ID"); };
  // Alarms are raised in journal ID order, each with its trigger's text. The global alarm text is
  // that of the last one raised.
  EXPECT_EQ(raised(), (std::vector<std::string>{"Trigger any", "Trigger obj9"}));
  EXPECT_EQ(h.alarms->GlobalAlarmText(), "Trigger obj9");

  // A row whose ID lies beyond the generator's value at the scan (written
  // by a transaction that took its ID later) is scanned once, not twice.
  int64_t next = std::stoll(h.Rows("SELECT GEN_ID(GEN_LOG_ID, 0) FROM RDB$DATABASE").at(0)) + 3;
  // The row's ID is three above the generator at scan time. The first pass must not raise it, and
  // once GEN_ID moves the generator by 3 to reach it, two passes together must raise it exactly
  // once, taking the count from 2 to 3.
  h.Exec("INSERT INTO LOG (ID, COMPONENT_ID, LOG_TIME, EVENT_CODE, OBJECT_ID, ALARMS) VALUES (" +
         std::to_string(next) + ", 8, CURRENT_TIMESTAMP, 500, 1, 0)");
  h.WorkPass();
  EXPECT_EQ(raised().size(), 2u);
  // Rows is called here only to run GEN_ID for its side effect of advancing the generator.
  h.Rows("SELECT GEN_ID(GEN_LOG_ID, 3) FROM RDB$DATABASE");
  h.WorkPass();
  h.WorkPass();
  EXPECT_EQ(raised().size(), 3u);

  // The trigger list as the core reads it.
  TBufferProtocol params, reply;
  // Operation byte 0 lists the triggers. In the reply, 3 matches the three triggers inserted and 7
  // the number of values read per trigger below.
  params.WriteByte(0);
  params.SetPosition(0);
  h.alarms->UpdateTrigger(params, reply);
  reply.SetPosition(0);
  EXPECT_EQ(reply.ReadInteger(), 3);
  EXPECT_EQ(reply.ReadInteger(), 7);
  reply.ReadVariant();  // ID
  EXPECT_EQ(reply.ReadVariant(), Variant("any"));
  reply.ReadVariant();  // DESCRIPTION
  EXPECT_EQ(reply.ReadVariant().AsInteger(), 1);
  EXPECT_EQ(reply.ReadVariant().AsInteger(), 500);
  EXPECT_TRUE(reply.ReadVariant().IsNull());
  EXPECT_EQ(reply.ReadVariant(), Variant("Trigger any"));
  // Update and delete; the list shows what is left.
  auto run = [&](const std::function<void(TBufferProtocol&)>& build) {
    TBufferProtocol p, r;
    build(p);
    p.SetPosition(0);
    h.alarms->UpdateTrigger(p, r);
    return r;
  };
  // Operation byte 2 updates the trigger with the given ID, rewriting every field: "any" gets a
  // description and is disabled.
  run([&](TBufferProtocol& p) {
    p.WriteByte(2);
    p.WriteInteger(anyId);
    p.WriteString("any");
    p.WriteString("now off");
    p.WriteBoolean(false);
    p.WriteInteger(500);
    p.WriteVariant(Variant::Null());
    p.WriteString("Trigger any");
  });
  // Operation byte 3 deletes the trigger with the given ID.
  run([&](TBufferProtocol& p) {
    p.WriteByte(3);
    p.WriteInteger(obj9Id);
  });
  // Rows prints NULL as "null", so "off|0|" shows that the empty description was stored as an
  // empty string.
  EXPECT_EQ(h.Rows("SELECT NAME, ENABLED, DESCRIPTION FROM PA_TRIGGERS ORDER BY ID"),
            (std::vector<std::string>{"any|0|now off", "off|0|"}));
  TBufferProtocol bad;
  bad.WriteByte(9);
  bad.SetPosition(0);
  // An unknown operation byte must throw.
  EXPECT_THROW(h.alarms->UpdateTrigger(bad, reply), Exception);
}

TEST(PanicAlarms, CoreCommandsRaiseClearAndMessageByStation) {
  TPanicHarness h(TestName(), false, false);
  h.AddStation(501, 1);
  h.AddStation(502, 2);
  h.Start();
  auto a = h.Connect("1");
  // Calls one of the core commands through a member pointer, with the key followed by the text
  // when there is one, and user 3.
  auto command = [&](void (TPanicAlarms::*run)(TBufferProtocol&, int64_t), int32_t key, const char* text) {
    TBufferProtocol params;
    params.WriteInteger(key);
    if (text) params.WriteString(text);
    params.SetPosition(0);
    (h.alarms.get()->*run)(params, 3);
  };
  // Errors of the key forms.
  struct {
    void (TPanicAlarms::*Run)(TBufferProtocol&, int64_t);
    int32_t Key;
    const char* Text;
    const char* Error;
  } failures[] = {
      {&TPanicAlarms::AlarmTrigger, 999, "x", "Light client id 999 not found!"},
      {&TPanicAlarms::AlarmTrigger, 502, "x", "Light client is offline!"},
      {&TPanicAlarms::SendMessage, 502, "x", "Light client is offline!"},
      {&TPanicAlarms::AlarmRestore, 999, nullptr, "Light client id 999 not found!"},
  };
  for (const auto& f : failures) {
    try {
      command(f.Run, f.Key, f.Text);
      // Reached only when the command did not throw; the expected error text becomes the failure
      // message.
      ADD_FAILURE() << f.Error;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), f.Error);
    }
  }
  command(&TPanicAlarms::AlarmTrigger, 501, "Door");
  // The station the core raised the alarm for gets 201, unlike the 202 a monitor gets for an alarm
  // it raised itself.
  EXPECT_EQ(a->Expect(201, "Poll"), "Door");
  h.WorkPass();  // the station learns its event ID
  h.Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 12");
  h.WorkPass();
  EXPECT_EQ(a->Expect(200, "Poll"), "Ok");
  // The accept is journaled with user 12 from ALARMS and the station's ID 501 as object.
  EXPECT_EQ(h.Rows("SELECT USER_ID, OBJECT_ID FROM LOG WHERE EVENT_CODE = 9701"),
            std::vector<std::string>{"12|501"});

  command(&TPanicAlarms::SendMessage, 501, "  Hello there  ");
  EXPECT_EQ(a->ReadReply(2000).code, 208);
  // The monitor receives the message with its spaces intact, while the 9702 journal row stores it
  // trimmed as "Hello there".
  EXPECT_EQ(a->Expect(206, "Poll"), "  Hello there  ");
  EXPECT_EQ(h.Rows("SELECT PARAM1, OBJECT_ID FROM LOG WHERE EVENT_CODE = 9702"),
            std::vector<std::string>{"Hello there|501"});
}

TEST(PanicAlarms, LongAlarmTextIsCutInTheJournalOnly) {
  TPanicHarness h(TestName(), false, false);
  h.Start();
  std::string text(300, 'a');
  // A 300-character text is journaled cut to 200 characters in PARAM1, while the global alarm text
  // keeps all 300.
  h.alarms->RaiseAlarm(Variant::Null(), Variant::Null(), nullptr, text, -1);
  EXPECT_EQ(h.Rows("SELECT CHAR_LENGTH(PARAM1) FROM LOG WHERE EVENT_CODE = 9700"), std::vector<std::string>{"200"});
  EXPECT_EQ(h.alarms->GlobalAlarmText(), text);
}

TEST(PanicAlarms, AlarmClearedBeforeAMonitorPolledLeavesItQuiet) {
  TPanicHarness h(TestName(), false, false);
  h.AddStation(501, 1);
  h.Start();
  auto a = h.Connect("1");
  h.alarms->RaiseAlarm(Variant::Null(), Variant::Null(), nullptr, "Gas", -1);
  h.Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 5");
  h.WorkPass();
  ASSERT_FALSE(h.alarms->GlobalAlarmActive());
  // The alarm was accepted before A ever polled, so A's Poll gets a plain Ok and never sees a 201.
  EXPECT_EQ(a->Expect(200, "Poll"), "Ok");
}

TEST(PanicAlarms, DynamicConnectionAlarmByItsSerial) {
  TPanicHarness h(TestName(), true, false);
  h.Exec("INSERT INTO USERS (ID, DEPARTMENT_ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (41, 900, 'Anna', 1, 'E7')");
  h.Start();
  // In dynamic mode the monitor logs in with the employee number "E7" of user 41 in department
  // 900. The serial is taken from that single connection.
  auto a = h.Connect("E7");
  int32_t serial = -1;
  h.server.ForEachConnection([&](TContextLightClient& c) { serial = c.Serial(); });
  ASSERT_NE(serial, -1);
  TBufferProtocol unknown;
  unknown.WriteInteger(serial + 1000);
  unknown.WriteString("x");
  unknown.SetPosition(0);
  // A serial with no open connection must throw.
  EXPECT_THROW(h.alarms->AlarmTrigger(unknown, 3), Exception);

  TBufferProtocol params;
  params.WriteInteger(serial);
  params.WriteString("Help=http://x");
  params.SetPosition(0);
  h.alarms->AlarmTrigger(params, 3);
  EXPECT_EQ(a->Expect(201, "Poll"), "Help=http://x");
  // The journal row takes USER_ID 3 from the caller, the connection's user 41 as target and
  // department 900 as parent.
  EXPECT_EQ(h.Rows("SELECT USER_ID, TARGET_USER_ID, PARENT_OBJECT_ID, PARAM1 FROM LOG WHERE EVENT_CODE = 9700"),
            std::vector<std::string>{"3|41|900|Help"});
  h.WorkPass();  // the connection learns its event ID
  h.Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 6");
  h.WorkPass();
  EXPECT_EQ(a->Expect(200, "Poll"), "Ok");
  EXPECT_EQ(h.Rows("SELECT USER_ID, TARGET_USER_ID, PARENT_OBJECT_ID FROM LOG WHERE EVENT_CODE = 9701"),
            std::vector<std::string>{"6|41|900"});
  // Broadcasts are recorded under mu by whichever thread sends them, so the list is read under the
  // same lock.
  std::lock_guard<std::mutex> hold(h.mu);
  std::vector<uint8_t> kinds;
  for (const auto& b : h.broadcasts) kinds.push_back(b.second);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{1, 12, 10}));  // login, raised, accepted
}
