// The panic alarm service as a whole: the ZelMonSvc executable on a fresh
// embedded database, ZelCoreStandIn with its scripted alarm panel, and
// monitors speaking the monitor protocol on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "CustomSysObject.h"
#include "Hex.h"
#include "LightClient.h"
#include "Listener.h"
#include "ServiceProcess.h"
#include "StandInProcess.h"
#include "SysObjectList.h"
#include "SysService.h"
#include "TestLineClient.h"

namespace {

constexpr int32_t kPgmId = 500;
constexpr const char* kPassword = "e2e-secret";

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}
// Upper case, as the checks compare with Upper of the stand-in's answers.
std::string Hex(const uint8_t* data, size_t n) { return Upper(ToHex(data, n)); }
std::string Hex(const TBufferProtocol& b) { return Hex(b.Memory(), static_cast<size_t>(b.GetSize())); }

// The status section of an online service object, as the stand-in's
// fixture carries it.
std::string OnlineServiceStatus() {
  std::unique_ptr<TSysService> s = TCustomSysObject::CreateOwned<TSysService>();
  s->SetID(4);
  TBufferProtocol record(64);
  s->SaveToBuffer(record);
  record.SetPosition(0);
  TSysObjectRecordFrame f = TCustomSysObject::CheckRecord(record);
  return Hex(record.Memory() + f.statusStart, static_cast<size_t>(f.statusSize));
}

// A station's configuration section: number, default options, no department.
std::string StationCustom(int32_t number) {
  TBufferProtocol b(32);
  b.WriteInteger(number);
  for (bool v : {true, true, true, true, true, false}) b.WriteBoolean(v);
  b.WriteVariant(Variant::Null());
  return Hex(b);
}

class ServiceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    db_path_ = TestEngine::Get().FreshDatabase("e2e_" + name);
    db_ = std::make_unique<TTestDatabase>(db_path_);
    db_->Exec("INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, ENABLED, STATION_IDX) VALUES (100, 'Desk A', 1, 1)");
    db_->Exec("INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, ENABLED, STATION_IDX) VALUES (101, 'Desk B', 1, 2)");
    db_->Exec("INSERT INTO SYS_AREAS (OBJECT_ID, DRAWING_DATA, DRAWING_VERSION) VALUES (1, NULL, 3)");
    db_->Exec("INSERT INTO SYS_PROPERTIES (COMPONENT, VAR, VAL_INT) VALUES (8, 'Alarm PGM ID', " +
              std::to_string(kPgmId) + ")");
    db_->Exec("INSERT INTO USERS (ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (7, 'Olga Operator', 1, '4711')");
    db_->Exec("SET GENERATOR GEN_SYS_OBJECTS_ID TO 1000");

    fixture_ = TestEngine::Get().dir + "/e2e-objects-" + name + ".txt";
    std::ofstream f(fixture_);
    f << "object id=8 owner=8 type=Service name=\"Panic alarm service\"\n"
      << "object id=4 owner=4 type=Service name=\"Alarm panel service\" status=" << OnlineServiceStatus() << "\n"
      << "object id=1 owner=0 type=Area name=\"Site\" custom=000003000000\n"
      << "object id=100 owner=8 type=LightClient name=\"Desk A\" custom=" << StationCustom(1) << "\n"
      << "object id=101 owner=8 type=LightClient name=\"Desk B\" custom=" << StationCustom(2) << "\n"
      << "object id=300 owner=4 type=Zone name=\"Hall\"\n";
    f.close();
    core_ = std::make_unique<StandInProcess>(fixture_, kPassword);
  }

  TServiceProcess& StartService(bool dynamic = false) {
    TServiceProcess::TOptions o;
    o.CorePort = core_->port;
    o.CorePassword = kPassword;
    o.Database = db_path_;
    o.Dynamic = dynamic;
    svc_ = std::make_unique<TServiceProcess>(o);
    EXPECT_TRUE(svc_->Start()) << svc_->Console();
    return *svc_;
  }

  std::unique_ptr<TTestLineClient> Monitor(const std::string& id, const std::string& user) {
    auto c = std::make_unique<TTestLineClient>(svc_->ClientsPort);
    TReply r = c->Login(id, user);
    EXPECT_EQ(r.code, 200) << r.Text();
    return c;
  }

  // One Poll as a monitor answers it: object statuses (207, their payload
  // read) and the 208 after a waiting 200 are taken and the Poll repeated,
  // until another reply comes. The wait after a 200 is ended by the caller's
  // next command line.
  static TReply PollEvent(TTestLineClient& c) {
    for (int i = 0; i < 50; ++i) {
      c.Send("Poll");
      TReply r = c.ReadReply();
      if (r.code == 207) {
        c.ReadPayload();
        continue;
      }
      return r;
    }
    return TReply{};
  }
  // Reads replies of a waiting Poll until its 208 (statuses may come first).
  static TReply AwaitNewEvent(TTestLineClient& c) { return c.ReadReply(60000); }

  // Polls (answering each reply at once) until Poll says 200.
  static bool PollUntilOk(TTestLineClient& c, int ms) {
    return WaitReal([&] {
      TReply r = PollEvent(c);
      if (r.code == 200) {
        c.Send("GetSettings");  // ends the server's wait; its reply follows
        c.ReadReply();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return false;
    }, ms);
  }

  std::vector<std::string> Journal(int code) {
    return db_->Rows("SELECT ID, USER_ID, OBJECT_ID, PARAM1 FROM LOG WHERE EVENT_CODE = " + std::to_string(code) +
                     " ORDER BY ID");
  }
  std::string PanelLog() { return Upper(core_->Control("PANELLOG")); }
  static std::string PgmOverride(uint8_t state) {
    TBufferProtocol b(8);
    b.WriteInteger(kPgmId);
    b.WriteByte(state);
    return "PGMOVERRIDE:" + Hex(b);
  }

  std::string db_path_, fixture_;
  std::unique_ptr<TTestDatabase> db_;
  std::unique_ptr<StandInProcess> core_;
  std::unique_ptr<TServiceProcess> svc_;
};

struct PanelCase {
  const char* name;
  const char* rule;     // the alarm panel's answer to "PGMOverride"
  bool outputSwitched;  // the panel took the requests
  bool failureJournaled;  // the refused output shows in the journal
};

class AlarmEndToEnd : public ServiceEndToEnd, public ::testing::WithParamInterface<PanelCase> {};

// A monitor raises an alarm; every monitor learns of it, it is journaled and
// the output follows; once an operator accepts it in ALARMS it clears. A
// failing or silent alarm panel changes nothing for the monitors.
TEST_P(AlarmEndToEnd, AlarmReachesEveryMonitorAndClearsOnAcceptance) {
  const PanelCase& pc = GetParam();
  ASSERT_EQ(core_->Control(std::string("PANEL PGMOverride ") + pc.rule), "OK");
  StartService();
  auto a = Monitor("1", "alice");
  auto b = Monitor("2", "bob");
  ASSERT_EQ(PollEvent(*b).code, 200);  // b now waits for an event

  a->Send("Alarm Fire in hall=http://plan/hall");
  ASSERT_EQ(a->ReadReply().code, 200);
  TReply own = PollEvent(*a);
  EXPECT_EQ(own.code, 202);
  EXPECT_EQ(own.Text(), "Fire in hall=http://plan/hall");
  EXPECT_EQ(AwaitNewEvent(*b).code, 208);
  TReply other = PollEvent(*b);
  EXPECT_EQ(other.code, 201);
  EXPECT_EQ(other.Text(), "Fire in hall=http://plan/hall");

  std::vector<std::string> raised;
  ASSERT_TRUE(WaitReal([&] { return !(raised = Journal(9700)).empty(); }, 60000)) << svc_->Console();
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_NE(raised[0].find("|100|Fire in hall"), std::string::npos) << raised[0];
  std::string eventId = raised[0].substr(0, raised[0].find('|'));
  // The output request goes out whatever the panel then answers.
  EXPECT_TRUE(WaitReal([&] { return PanelLog().find(PgmOverride(2)) != std::string::npos; }, 60000)) << PanelLog();

  // Still in alarm until accepted.
  EXPECT_EQ(PollEvent(*b).code, 201);

  db_->Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 7, ACCEPT_TIME = 'NOW' WHERE EVENT_ID = " + eventId);
  EXPECT_TRUE(PollUntilOk(*b, 60000)) << "monitor B still in alarm";
  EXPECT_TRUE(PollUntilOk(*a, 60000)) << "monitor A still in alarm";
  std::vector<std::string> cleared;
  EXPECT_TRUE(WaitReal([&] { return !(cleared = Journal(9701)).empty(); }, 60000));
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].substr(cleared[0].find('|')), "|7|null|null");
  if (pc.outputSwitched) {
    EXPECT_TRUE(WaitReal([&] { return PanelLog().find(PgmOverride(1)) != std::string::npos; }, 60000)) << PanelLog();
  }
  if (pc.failureJournaled) {
    std::vector<std::string> failures;
    EXPECT_TRUE(WaitReal([&] { return !(failures = Journal(9703)).empty(); }, 60000));
    for (const std::string& f : failures) EXPECT_NE(f.find("|500|"), std::string::npos) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Panel, AlarmEndToEnd,
                         ::testing::Values(PanelCase{"answering", "ok", true, false},
                                           PanelCase{"failing", "fail Busy", false, true},
                                           PanelCase{"silent", "silent", false, false}),
                         [](const ::testing::TestParamInfo<PanelCase>& i) { return std::string(i.param.name); });

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// With the alarm panel silent, each alarm's "PGMOverride" times out on its
// own: the service stays logged in, journals every alarm without waiting for
// the output, answers a command relayed during the wait, and logs each output
// failure with its cause.
TEST_F(ServiceEndToEnd, SilentAlarmPanelCostsEachOutputCommandNotTheLink) {
  ASSERT_EQ(core_->Control("PANEL PGMOverride silent"), "OK");
  StartService();
  auto monitor = Monitor("1", "alice");
  const std::string cause = "not switched on: no reply within 5000 ms";
  auto failures = [&] { return Occurrences(svc_->Console(), cause); };
  for (size_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE("alarm " + std::to_string(i));
    monitor->Send("Alarm Alarm " + std::to_string(i));
    auto raised = std::chrono::steady_clock::now();
    ASSERT_EQ(monitor->ReadReply().code, 200);
    ASSERT_TRUE(WaitReal([&] { return Occurrences(PanelLog(), PgmOverride(2)) == i; }, 60000)) << PanelLog();

    // A command relayed while the output waits gets its "ReturnCommand".
    TBufferProtocol message(32);
    message.WriteInteger(-1);
    message.WriteString("Message " + std::to_string(i));
    std::string answer = core_->Control("RELAY 8 7 SendMessage " + Hex(message) + " 60000");
    EXPECT_EQ(answer.substr(0, 4), "OK 0") << answer;

    // The alarm's row is written by the journal's batch, not after the output.
    ASSERT_TRUE(WaitReal([&] { return Journal(9700).size() == i; }, 60000)) << svc_->Console();
    auto stored = std::chrono::steady_clock::now();
    EXPECT_EQ(failures(), i - 1) << "the row waited for the alarm output";
    RecordProperty("alarm" + std::to_string(i) + "_row_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stored - raised).count()));

    ASSERT_TRUE(WaitReal([&] { return failures() == i; }, 60000)) << svc_->Console();
  }
  std::vector<std::string> journaled;
  ASSERT_TRUE(WaitReal([&] { return (journaled = Journal(9703)).size() == 3; }, 60000));
  for (const std::string& row : journaled) {
    EXPECT_NE(row.find("|500|Alarm output 500 " + cause), std::string::npos) << row;
  }
  EXPECT_TRUE(WaitReal([&] { return Journal(9702).size() == 3; }, 60000));
  // Logged in once, never dropped.
  EXPECT_EQ(core_->Control("LOGINS 8"), "OK 1");
  EXPECT_EQ(core_->Control("ENDEDNAMES 8"), "OK ");
  std::string console = svc_->Console();
  EXPECT_EQ(Occurrences(console, "is now online!"), 1u) << console;
  EXPECT_EQ(Occurrences(console, "is now offline!"), 0u) << console;
}

}  // namespace

namespace {

// The record the stand-in core holds for an object, as a station.
std::unique_ptr<TLightClient> StationFromCore(StandInProcess& core, int32_t id) {
  std::string answer = core.Control("OBJECT " + std::to_string(id));
  if (answer.rfind("OK ", 0) != 0) return nullptr;
  std::vector<uint8_t> bytes = FromHex(answer.substr(3));
  TBufferProtocol record(static_cast<int32_t>(bytes.size()));
  record.WriteData(static_cast<int32_t>(bytes.size()), bytes.data());
  record.SetPosition(0);
  std::unique_ptr<TLightClient> station = TCustomSysObject::Create<TLightClient>();
  station->LoadFromBuffer(record);
  return station;
}

std::string StringHex(const std::string& s) {
  TBufferProtocol b(32);
  b.WriteString(s);
  return Hex(b);
}

// Stations are stored when they are made and their statuses whenever they
// change; after a restart the service loads them back, with the address and
// user name of their last connection.
TEST_F(ServiceEndToEnd, StationsAndTheirLastStatusSurviveARestart) {
  StartService();
  {
    auto known = Monitor("1", "alice");
    auto created = Monitor("-1", "carol");
    created->Send("GetSettings");
    TReply settings = created->ReadReply();
    EXPECT_NE(settings.Text().find("Station ID = 3"), std::string::npos) << settings.Text();
    for (auto* c : {known.get(), created.get()}) {
      c->Send("Quit");
      c->ReadReply();
    }
  }
  EXPECT_EQ(db_->Rows("SELECT ID, NAME, STATION_IDX FROM PA_LIGHT_CLIENTS WHERE ID > 101"),
            std::vector<std::string>{"1001|Station 3 (127.0.0.1)|3"});
  // Made on a monitor's thread: no operator is journaled for it.
  std::vector<std::string> added;
  EXPECT_TRUE(WaitReal([&] { return !(added = db_->Rows("SELECT USER_ID, PARAM1 FROM LOG WHERE EVENT_CODE = 11")).empty(); },
                       60000));
  EXPECT_EQ(added, std::vector<std::string>{"-1|Light client \"Station 3 (127.0.0.1)\" added"});
  EXPECT_TRUE(WaitReal([&] { return db_->Rows("SELECT OBJECT_ID FROM SYS_OBJECT_STATUSES").size() == 2; }, 60000));
  ASSERT_EQ(svc_->Terminate(), 0) << svc_->Console();

  ASSERT_TRUE(svc_->Start()) << svc_->Console();
  for (int32_t id : {100, 1001}) {
    std::unique_ptr<TLightClient> station;
    EXPECT_TRUE(WaitReal([&] {
      station = StationFromCore(*core_, id);
      return station && station->UserName() != "";
    }, 60000)) << id;
    ASSERT_TRUE(station) << id;
    EXPECT_EQ(station->Address(), "127.0.0.1");
    EXPECT_EQ(station->UserName(), id == 100 ? "alice" : "carol");
    EXPECT_EQ(station->State(), TLightClient::kStateEnabled);  // enabled, not connected
  }
  auto again = Monitor("3", "carol");
  again->Send("GetSettings");
  EXPECT_EQ(again->ReadReply().code, 200);
}

// The service and the stand-in core both restart on one database. The core
// keeps the objects the service added, so a monitor that logs in with "-1"
// from the same address gets the same station, not a new one.
TEST_F(ServiceEndToEnd, SameStationAfterTheServiceAndTheCoreRestart) {
  const std::string state = TestEngine::Get().dir + "/e2e-state-" + std::to_string(getpid());
  std::remove(state.c_str());
  auto run = [&](int expectedNumber) {
    core_ = std::make_unique<StandInProcess>(fixture_, kPassword, state);
    StartService();
    auto monitor = Monitor("-1", "carol");
    monitor->Send("GetSettings");
    TReply settings = monitor->ReadReply();
    EXPECT_NE(settings.Text().find("Station ID = " + std::to_string(expectedNumber)), std::string::npos)
        << settings.Text();
    monitor->Send("Quit");
    monitor->ReadReply();
    // The station's last address has reached the core before both stop.
    EXPECT_TRUE(WaitReal([&] {
      std::unique_ptr<TLightClient> station = StationFromCore(*core_, 1001);
      return station && station->Address() == "127.0.0.1";
    }, 60000));
    EXPECT_EQ(svc_->Terminate(), 0) << svc_->Console();
    core_.reset();
  };
  run(3);
  run(3);
  EXPECT_EQ(db_->Rows("SELECT ID, STATION_IDX FROM PA_LIGHT_CLIENTS WHERE ID > 101"),
            std::vector<std::string>{"1001|3"});
  std::remove(state.c_str());
}

// "Settings" stores the service's settings and publishes them in the service
// object's configuration; the operator of the command is set for it.
TEST_F(ServiceEndToEnd, SettingsCommandStoresAndPublishes) {
  StartService();
  TBufferProtocol params(32);
  params.WriteBoolean(false);
  params.WriteInteger(600);
  params.WriteInteger(1);
  for (bool v : {false, true, true, true, true, true}) params.WriteBoolean(v);
  std::string answer = core_->Control("RELAY 8 7 Settings " + Hex(params) + " 60000");
  EXPECT_EQ(answer.substr(0, 4), "OK 0") << answer;
  EXPECT_EQ(db_->Rows("SELECT VAR, VAL_INT, VAL_BOOL FROM SYS_PROPERTIES WHERE COMPONENT = 8 AND VAR STARTING "
                      "'Client' OR VAR = 'Alarm PGM ID' ORDER BY VAR"),
            (std::vector<std::string>{"Alarm PGM ID|600|null", "Client alarm sound|null|1",
                                      "Client auto startup|null|0", "Client confirm new alarm|null|1",
                                      "Client popup on alarms|null|1", "Client prevent exit|null|1",
                                      "Client stop screensaver|null|1", "Clients drawing area id|1|null"}));
  TBufferProtocol tail(16);
  tail.WriteInteger(600);
  tail.WriteInteger(1);
  tail.WriteByte(0);  // Static
  for (bool v : {false, true, true, true, true, true}) tail.WriteBoolean(v);
  EXPECT_TRUE(WaitReal([&] { return Upper(core_->Control("OBJECT 8")).find(Hex(tail)) != std::string::npos; }, 60000))
      << core_->Control("OBJECT 8");

  // An automatic station now gets the new defaults.
  auto c = Monitor("-1", "dave");
  c->Send("GetSettings");
  TReply s = c->ReadReply();
  EXPECT_NE(s.Text().find("Auto start = 0"), std::string::npos) << s.Text();
  EXPECT_NE(s.Text().find("Prevent exit = -1"), std::string::npos) << s.Text();
}

struct ClientsListCase {
  const char* name;
  bool dynamic;
  const char* id;    // the monitor's login ID
  bool listed;       // its record is in the reply
};

class ClientsListEndToEnd : public ServiceEndToEnd, public ::testing::WithParamInterface<ClientsListCase> {};

TEST_P(ClientsListEndToEnd, GetClientsListListsConnectionsOnlyInDynamicMode) {
  const ClientsListCase& lc = GetParam();
  StartService(lc.dynamic);
  auto c = Monitor(lc.id, "olga");
  c->Send("GetSettings");
  ASSERT_EQ(c->ReadReply().code, 200);
  std::string answer = Upper(core_->Control("RELAY 8 7 GetClientsList - 60000"));
  ASSERT_EQ(answer.substr(0, 2), "OK") << answer;
  EXPECT_EQ(answer.find(StringHex("Olga Operator")) != std::string::npos, lc.listed) << answer;
  if (!lc.listed) {
    EXPECT_EQ(answer.find(StringHex("olga")), std::string::npos) << answer;
  }
}

INSTANTIATE_TEST_SUITE_P(Mode, ClientsListEndToEnd,
                         ::testing::Values(ClientsListCase{"Static", false, "1", false},
                                           ClientsListCase{"Dynamic", true, "4711", true}),
                         [](const ::testing::TestParamInfo<ClientsListCase>& i) { return std::string(i.param.name); });

// SIGTERM: every monitor is told 205, and the service ends once they have
// left, well within the stop's limits.
TEST_F(ServiceEndToEnd, TerminateDisconnectsEveryMonitor) {
  StartService();
  auto a = Monitor("1", "alice");
  auto b = Monitor("2", "bob");
  for (auto* c : {a.get(), b.get()}) ASSERT_EQ(PollEvent(*c).code, 200);
  std::thread stopper([this] { svc_->Terminate(); });
  for (auto* c : {a.get(), b.get()}) {
    // Other events (statuses) may come first; each 200 is followed by a 208.
    TReply r = AwaitNewEvent(*c);
    for (int i = 0; i < 20 && r.code != 205; ++i) {
      r = PollEvent(*c);
      if (r.code == 200) AwaitNewEvent(*c);
    }
    EXPECT_EQ(r.code, 205) << r.Text();
    c->Send("Quit");
  }
  stopper.join();
  EXPECT_TRUE(svc_->Exited());
  EXPECT_EQ(svc_->Terminate(), 0) << svc_->Console();
}

// SIGTERM while the service still tries to reach the core: a clean exit,
// and the journal says why the service never came online.
TEST_F(ServiceEndToEnd, SigtermWhileTheCoreIsUnreachableExitsCleanlyWithTheJournalRow) {
  // Takes the service's first attempt and closes it. The listener stays
  // (answering nothing) until the end, so that no server of another test can
  // be given its port and take the next attempt.
  plat::Listener core;
  core.Listen("127.0.0.1", 0);
  TServiceProcess::TOptions o;
  o.CorePort = core.Port();
  o.CorePassword = kPassword;
  o.Database = db_path_;
  svc_ = std::make_unique<TServiceProcess>(o);
  svc_->Launch();
  plat::Socket first = core.Accept(30000);
  ASSERT_TRUE(first.IsOpen()) << "the service never tried to reach the core\n" << svc_->Console();
  first.Close();
  EXPECT_EQ(svc_->Terminate(), 0) << svc_->Console();
  EXPECT_EQ(db_->Rows("SELECT PRIORITY, PARAM2, PARAM3 FROM LOG WHERE PARAM1 = 'Fatal error connecting to core service'"),
            std::vector<std::string>{"3|EAbort|Connecting aborted!"});
}

// Statuses that the core sends: each entry is read from its own bounded
// section, so a broken one is skipped without shifting the rest, and the
// service's own stations keep the state it gave them.
TEST_F(ServiceEndToEnd, MirroredStatusesAreReadEntryByEntry) {
  StartService();
  auto c = Monitor("1", "alice");
  ASSERT_TRUE(WaitReal([&] { return db_->Rows("SELECT OBJECT_ID FROM SYS_OBJECT_STATUSES").size() == 1; }, 60000));
  std::vector<std::string> stored = db_->Rows("SELECT STATUS FROM SYS_OBJECT_STATUSES WHERE OBJECT_ID = 100");

  std::unique_ptr<TLightClient> forged = TCustomSysObject::Create<TLightClient>();
  forged->SetUserName("mallory");
  forged->SetAddress("10.6.6.6");
  TBufferProtocol forgedStatus(32);
  forged->WriteStatus(forgedStatus);
  TBufferProtocol data(64);
  auto entry = [&data](int32_t id, const std::string& bytes) {
    data.WriteInteger(id);
    data.WriteInteger(static_cast<int32_t>(bytes.size()));
    data.WriteData(static_cast<int32_t>(bytes.size()), bytes.data());
  };
  entry(4, std::string("\x01", 1));  // too short for a service status
  entry(100, std::string(reinterpret_cast<const char*>(forgedStatus.Memory()),
                         static_cast<size_t>(forgedStatus.GetSize())));
  entry(300, "ABC");
  ASSERT_EQ(PollEvent(*c).code, 200);  // now waiting
  ASSERT_EQ(core_->Control("EVENT 8 0 SysObjectStatus " + Hex(data)), "OK");

  TReply r = AwaitNewEvent(*c);
  EXPECT_EQ(r.code, 208);
  std::vector<std::string> seen;
  for (int i = 0; i < 10; ++i) {
    c->Send("Poll");
    r = c->ReadReply();
    if (r.code != 207) break;
    std::string payload = c->ReadPayload();
    seen.push_back(r.Text() + ":" + payload.substr(payload.size() - 3));
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "300=Zone:ABC"), seen.end()) << ::testing::PrintToString(seen);
  for (const std::string& s : seen) EXPECT_EQ(s.rfind("100=", 0), std::string::npos) << s;
  EXPECT_EQ(db_->Rows("SELECT STATUS FROM SYS_OBJECT_STATUSES WHERE OBJECT_ID = 100"), stored);
}

// A station added by an operator's "SetSysObject" is stored and journaled
// with that operator.
TEST_F(ServiceEndToEnd, StationAddedByCommandIsStoredWithItsOperator) {
  StartService();
  std::unique_ptr<TLightClient> station = TCustomSysObject::Create<TLightClient>();
  station->SetID(2000);
  station->SetName("Desk Z");
  station->SetOwnerServiceID(8);
  station->SetTypeName(TLightClient::kTypeName);
  station->SetStationIdx(9);
  TBufferProtocol params(64);
  TSysObjectList::SaveAction(station.get(), olaAdded, params);
  std::string answer = core_->Control("RELAY 8 7 SetSysObject " + Hex(params) + " 60000");
  EXPECT_EQ(answer.substr(0, 4), "OK 0") << answer;
  EXPECT_EQ(db_->Rows("SELECT NAME, STATION_IDX FROM PA_LIGHT_CLIENTS WHERE ID = 2000"),
            std::vector<std::string>{"Desk Z|9"});
  std::vector<std::string> added;
  EXPECT_TRUE(WaitReal([&] { return !(added = db_->Rows("SELECT USER_ID, PARAM1 FROM LOG WHERE EVENT_CODE = 11")).empty(); },
                       60000));
  EXPECT_EQ(added, std::vector<std::string>{"7|Light client \"Desk Z\" added"});
}

}  // namespace
