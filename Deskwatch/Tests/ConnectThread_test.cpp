// The connection thread against a scripted server: the login, the settings,
// the Poll loop and what it reports, and a table of bad input after which
// the monitor is offline with its reason or carries on, and the next alarm
// still shows.

#include "ConnectThread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "ClientList.h"
#include "RecordingSink.h"
#include "ScriptedServer.h"

namespace {

using dwtest::Payload;
using dwtest::TScriptConn;
using dwtest::TScriptedServer;

constexpr const char* kNextAlarm = "event:201:Next alarm";

// Answers every command of a logged-in monitor: Poll with PollAnswer, the
// main-thread commands with a "208" first (the server's wait ended in the
// same instant), Quit by closing.
void ServeLoop(TScriptConn& c, const std::function<std::string()>& poll_answer,
               const std::string& clients = std::string("\xFF\xFF\xFF\xFF", 4)) {
  for (;;) {
    std::optional<std::string> line = c.ReadLine(20000);
    if (!line) return;
    if (*line == "Poll") {
      c.Send(poll_answer());
    } else if (*line == "Quit") {
      c.Send("200 Ok\r\n");
      return;
    } else if (line->rfind("Alarm ", 0) == 0 || line->rfind("DisarmPartition ", 0) == 0) {
      c.Send("208 New event\r\n200 Ok\r\n");
    } else if (*line == "GetClients") {
      c.Send("208 New event\r\n200 Ok\r\n" + Payload(clients));
    } else if (*line == "GetSettings") {
      c.SendSettings();
    } else if (*line == "GetBackground") {
      c.Send("208 New event\r\n200 Ok, binary stream follows\r\n" + Payload("PLAN"));
    } else {
      c.Send("400-Unknown Command\r\n400 " + *line + "\r\n");
    }
  }
}

class ConnectThreadTest : public ::testing::Test {
 protected:
  void Start(uint16_t port, const std::string& id = "1") {
    thread_ = std::make_unique<TConnectThread>(line_, sink_, "127.0.0.1:" + std::to_string(port), id);
    thread_->RetryInterval = 100;
    thread_->PollWaitLimit = 300;
    thread_->RepeatPause = 20;
    thread_->Start();
  }
  void TearDown() override {
    if (thread_) {
      thread_->Terminate();
      thread_->WaitFor();
    }
  }

  TMonitorLine line_;
  dwtest::TRecordingSink sink_;
  std::unique_ptr<TConnectThread> thread_;
};

TEST_F(ConnectThreadTest, LogsInFetchesSettingsAndReportsEachChangeOnce) {
  std::atomic<int> polls{0};
  TScriptedServer server([&](TScriptConn& c, int) {
    EXPECT_EQ(c.Login(), "7");
    c.Settings();
    ServeLoop(c, [&] {
      int n = polls++;
      if (n < 2) return std::string("200 Ok\r\n");
      if (n < 4) return std::string("201 Fire=http://plan\r\n");
      if (n < 5) return std::string("201 Smoke\r\n");
      if (n < 6) return std::string("206 Call the desk\r\n");
      return std::string("200 Ok\r\n");
    });
  });
  Start(server.Port, "7");
  ASSERT_GE(sink_.WaitFor("online"), 0) << dwtest::Joined(sink_.Log());
  ASSERT_GE(sink_.WaitFor("event:206:Call the desk"), 0) << dwtest::Joined(sink_.Log());
  // Let the last 200 be reported.
  int last = sink_.WaitFor("event:200:", static_cast<size_t>(sink_.WaitFor("event:206:")));
  ASSERT_GE(last, 0) << dwtest::Joined(sink_.Log());
  EXPECT_EQ(sink_.Count("event:201:Fire=http://plan"), 1u) << dwtest::Joined(sink_.Log());
  EXPECT_EQ(sink_.Count("event:201:Smoke"), 1u);
  EXPECT_EQ(sink_.Count("event:200:"), 2u) << "two 200 in a row post once; after 206 again";

  std::vector<TConnectEvent> events = sink_.Events();
  ASSERT_EQ(events.front().Code, 203);
  const TSettingsRecord& s = events.front().Settings;
  EXPECT_EQ(s.StationId, "1");  // the service's "Station ID" is adopted
  EXPECT_TRUE(s.AlarmSound);
  EXPECT_FALSE(s.PopupAlarms);
  EXPECT_EQ(s.DrawingVersion, 3);
  EXPECT_FALSE(s.DynamicMode);
  EXPECT_EQ(thread_->StationId(), "1");
}

TEST_F(ConnectThreadTest, TerminationInTheIdleWaitQuitsAndReportsTerminating) {
  TScriptedServer server([&](TScriptConn& c, int) {
    c.Login();
    c.Settings();
    ServeLoop(c, [] { return std::string("200 Ok\r\n"); });
  });
  Start(server.Port);
  ASSERT_GE(sink_.WaitFor("event:200:"), 0);
  thread_->PollWaitLimit = 10u * 60 * 1000;  // the next wait would be long
  thread_->Terminate();
  thread_->WaitFor();
  EXPECT_GE(sink_.WaitFor("offline:Terminating", 0, 0), 0) << dwtest::Joined(sink_.Log());
  EXPECT_TRUE(server.Received("Quit"));
}

TEST_F(ConnectThreadTest, ServerDisconnectQuitsAndReconnectsWithTheAdoptedId) {
  TScriptedServer server([&](TScriptConn& c, int index) {
    std::string id = c.Login();
    if (index == 1) {
      EXPECT_EQ(id, "1");
    }
    c.Settings();
    ServeLoop(c, [index] { return std::string(index == 0 ? "205 Server disconnect\r\n" : "201 Next alarm\r\n"); });
  });
  Start(server.Port, "-1");
  ASSERT_GE(sink_.WaitFor("offline:Server disconnected"), 0) << dwtest::Joined(sink_.Log());
  EXPECT_TRUE(server.Received("Quit"));
  EXPECT_GE(sink_.WaitFor(kNextAlarm), 0) << dwtest::Joined(sink_.Log());
}

// A main-thread command ends the thread's idle wait at once: with a Poll wait
// of ten minutes and a lock wait of twenty seconds, the command only gets the
// line because the wait ended.
TEST_F(ConnectThreadTest, MainThreadCommandEndsTheIdleWait) {
  TScriptedServer server([&](TScriptConn& c, int) {
    c.Login();
    c.Settings();
    ServeLoop(c, [] { return std::string("200 Ok\r\n"); });
  });
  line_.LockTimeout = 20000;
  thread_ = std::make_unique<TConnectThread>(line_, sink_, "127.0.0.1:" + std::to_string(server.Port), "1");
  thread_->PollWaitLimit = 10u * 60 * 1000;
  thread_->Start();
  ASSERT_GE(sink_.WaitFor("event:200:"), 0);
  for (int i = 0; i < 3; ++i) {
    TLineCommand hold(line_);
    EXPECT_EQ(line_.Command("Alarm Fire\r\nQuit", true).Code, 200);
  }
  EXPECT_TRUE(server.Received("Alarm Fire  Quit")) << "a command is always one line";
  EXPECT_FALSE(server.Received("Quit"));
  EXPECT_EQ(line_.LineWanted(), 0);
}

// An offered program that does not pass the checks is refused, the monitor
// goes on with its own version and does not fetch that offer again.
TEST_F(ConnectThreadTest, RefusedUpgradeIsNotFetchedAgain) {
  std::string dir = testing::TempDir() + "dw-upgrade-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  TScriptedServer server([&](TScriptConn& c, int index) {
    c.Login("9.9");
    if (index == 0) {
      c.Expect("Upgrade");
      c.Send("200 Ok, binary stream follows\r\n" + Payload("#!/bin/sh\necho not a program\n"));
    }
    c.Settings();
    ServeLoop(c, [index] { return std::string(index == 0 ? "205 Server disconnect\r\n" : "201 Next alarm\r\n"); });
  });
  thread_ = std::make_unique<TConnectThread>(line_, sink_, "127.0.0.1:" + std::to_string(server.Port), "1");
  thread_->UpdaterPath = dir + "/DeskwatchUpdate";
  thread_->OwnVersion = TFileVersion{1, 0, 0, 1};
  thread_->RetryInterval = 100;
  thread_->Start();
  ASSERT_GE(sink_.WaitFor(kNextAlarm), 0) << dwtest::Joined(sink_.Log());
  EXPECT_EQ(sink_.WaitFor("upgrade:", 0, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(thread_->UpdaterPath));
  std::vector<std::string> lines = server.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Upgrade"), 1);
  std::filesystem::remove_all(dir);
}

TEST(ConnectThreadHelpers, OfferedVersionAgainstOwn) {
  struct {
    const char* line;
    uint16_t major, minor;
    bool newer;
  } cases[] = {
      {"Version 2.5", 2, 4, true},  {"Version 1.999", 2, 0, false}, {"Version 2.4", 2, 4, false},
      {"Version 0.0", 0, 0, false}, {"Version 3.0", 2, 999, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsServerVersionNewer(c.line, TFileVersion{c.major, c.minor, 7, 7}).has_value(), c.newer) << c.line;
  }
  EXPECT_THROW(IsServerVersionNewer("Version x.y", {}), EMonitorError);
  EXPECT_THROW(IsServerVersionNewer("Version 12", {}), EMonitorError);
  std::vector<std::string> lines = {"Clients mode = Dynamic", "Station ID = 4711"};
  EXPECT_EQ(GetSettingsValue(lines, "Station ID"), "4711");
  EXPECT_EQ(GetSettingsValue(lines, "Auto start"), "");
  EXPECT_EQ(FindSettingsLine(lines, "station ID"), -1);
  EXPECT_TRUE(IsDynamicClientsMode(GetSettingsValue(lines, "Clients mode")));
  EXPECT_NE(GetWindowsUserName(), "");
}

// --- Bad input ---

struct BadInput {
  const char* name;
  // The first connection's part after the login (or instead of it).
  std::function<void(TScriptConn&)> script;
  // The reason the monitor goes offline with; empty: it stays online.
  const char* offline;
  // A main-thread command run once the monitor is online; empty: none.
  std::function<void(TMonitorLine&)> command;
};

void PrintTo(const BadInput& bad, std::ostream* os) { *os << bad.name; }

std::string ZoneRecordStream() {
  // An unknown type between two known ones, and a known one after it.
  TBufferProtocol b(32);
  b.WriteInteger(-1);
  auto put = [&](int32_t id, const std::string& type, const std::string& record) {
    b.WriteInteger(id);
    b.WriteString(type);
    b.WriteInteger(static_cast<int32_t>(record.size()));
    b.WriteBuf(record.data(), static_cast<int32_t>(record.size()));
  };
  auto record = [](TCustomSysObject& o) {
    TBufferProtocol r(32);
    o.SaveToBuffer(r);
    return std::string(reinterpret_cast<const char*>(r.Memory()), static_cast<size_t>(r.GetSize()));
  };
  auto a = TCustomSysObject::CreateOwned<TClientLightClient>();
  a->SetID(100);
  auto s = TCustomSysObject::CreateOwned<TClientService>();
  s->SetID(4);
  put(100, "LightClient", record(*a));
  put(55, "Gizmo", "1234567");
  put(4, "Service", record(*s));
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}

std::string NegativeLengthStream() {
  TBufferProtocol b(32);
  b.WriteInteger(-1);
  b.WriteInteger(5);
  b.WriteString("Zone");
  b.WriteInteger(-8);
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}

void AfterLogin(TScriptConn& c) {
  c.Login();
  c.Settings();
}

const BadInput kBadInput[] = {
    {"GarbledVersionLine",
     [](TScriptConn& c) { c.Send("200-Hello\r\n200-Version x.y\r\n200 Send ID\r\n"); },
     "Bad version line", nullptr},
    {"Refusal500",
     [](TScriptConn& c) {
       c.Greet();
       c.ReadLine();
       c.Send("500-Error\r\n500 Unknown station ID - 9\r\n");
     },
     "Error\r\nUnknown station ID - 9", nullptr},
    {"NewEventBeforeAlarmReply", AfterLogin, "",
     [](TMonitorLine& line) {
       TLineCommand hold(line);
       EXPECT_EQ(line.Command("Alarm Fire", true).Code, 200);
     }},
    {"NewEventBeforeGetClientsReply", AfterLogin, "",
     [](TMonitorLine& line) {
       TClientList clients;
       clients.LoadClients(line);
       EXPECT_EQ(clients.OwnStationId, -1);
     }},
    {"NewEventBeforeGetBackgroundReply",
     [](TScriptConn& c) {
       AfterLogin(c);
       c.Expect("Poll");
       c.Send("204 Ok\r\n");
     },
     "", nullptr},
    {"LengthFFFFFFFF",
     [](TScriptConn& c) {
       AfterLogin(c);
       c.Expect("Poll");
       c.Send("207 300=Zone\r\n" + std::string("\xFF\xFF\xFF\xFF", 4));
     },
     "Payload of 4294967295 bytes refused", nullptr},
    {"TruncatedPayload",
     [](TScriptConn& c) {
       AfterLogin(c);
       c.Expect("Poll");
       c.Send("207 300=Zone\r\n" + std::string("\0\0\0\x64", 4) + "0123456789");
       c.Close();
     },
     "Connection Closed Gracefully", nullptr},
    {"StatusWithoutEquals",
     [](TScriptConn& c) {
       AfterLogin(c);
       c.Expect("Poll");
       c.Send("207 300Zone\r\n" + Payload("\x01\x02"));
     },
     "Bad object status", nullptr},
    {"NegativeRecordLength", AfterLogin, "",
     [](TMonitorLine&) {
       TClientList clients;
       std::string stream = NegativeLengthStream();
       EXPECT_THROW(clients.Load(stream), EMonitorError);
       EXPECT_TRUE(clients.Objects().empty());
     }},
    {"UnknownTypeBetweenKnownOnes", AfterLogin, "",
     [](TMonitorLine&) {
       TClientList clients;
       clients.Load(ZoneRecordStream());
       ASSERT_EQ(clients.Objects().size(), 2u);
       EXPECT_EQ(clients.Objects()[0]->ID(), 100);
       EXPECT_EQ(clients.Objects()[1]->ID(), 4);
       EXPECT_EQ(clients.ParadoxServiceObject, clients.Objects()[1]);
     }},
    {"SilenceAfterCommand",
     [](TScriptConn& c) {
       AfterLogin(c);
       c.Expect("Poll");
       c.ReadLine(3000);  // says nothing
     },
     "The server did not answer in time", nullptr},
    {"OneMegabyteLine",
     [](TScriptConn& c) {
       AfterLogin(c);
       c.Expect("Poll");
       c.Send(std::string(1 << 20, 'A'));
       c.ReadLine(3000);
     },
     "Reply line too long", nullptr},
    {"NotAReply",
     [](TScriptConn& c) {
       AfterLogin(c);
       c.Expect("Poll");
       c.Send("hello there\r\n");
     },
     "Not a reply", nullptr},
};

class BadInputTest : public ConnectThreadTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, OfflineWithItsReasonOrHandledAndTheNextAlarmShows) {
  const BadInput& bad = GetParam();
  std::atomic<bool> command_done{!bad.command};
  TScriptedServer server([&](TScriptConn& c, int index) {
    if (index == 0) bad.script(c);
    if (index > 0) AfterLogin(c);
    ServeLoop(c, [&] { return std::string(command_done ? "201 Next alarm\r\n" : "200 Ok\r\n"); });
  });
  line_.ReplyTimeout = 1000;
  Start(server.Port);
  if (bad.command) {
    ASSERT_GE(sink_.WaitFor("online"), 0) << dwtest::Joined(sink_.Log());
    bad.command(line_);
    command_done = true;
  }
  if (*bad.offline) {
    EXPECT_GE(sink_.WaitFor(std::string("offline:") + bad.offline), 0) << dwtest::Joined(sink_.Log());
  }
  EXPECT_GE(sink_.WaitFor(kNextAlarm), 0) << dwtest::Joined(sink_.Log());
  if (!*bad.offline) {
    EXPECT_EQ(server.Connections(), 1) << dwtest::Joined(sink_.Log());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, ::testing::ValuesIn(kBadInput),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

}  // namespace
