// Drives the real monitor server on loopback with a client written from the
// wire rules, and fakes of the data module behind the hooks.

#include "MonitorServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "ClientObjectRecords.h"
#include "FileVersion.h"
#include "LightClient.h"
#include "ParadoxPartition.h"
#include "SysService.h"
#include "TestBytes.h"
#include "TestLineClient.h"
#include "Utils.h"

// This test program is also the served monitor file: it carries version 3.7.
ZK_VERSION_NOTE(3, 7, 1, 2);

namespace {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MonitorServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Clock::SetSpeed(1);
    station = TCustomSysObject::Create<TLightClient>();
    station->SetID(17);
    station->SetName("St17");
    station->SetStationIdx(12);
    partition = TCustomSysObject::Create<TParadoxPartition>();
    partition->SetID(300);
    service = TCustomSysObject::Create<TSysService>();
    service->SetID(4);
  }

  void TearDown() override {
    server.Stop();
    plat::Clock::SetSpeed(1);
  }

  void Start(bool dynamic = false) {
    server.BindAddress = "127.0.0.1";
    // A loaded machine may hold this thread past the 1000 ms a login line
    // may take; the test of that time-out sets it back.
    if (!keep_login_timeout_) server.LoginTimeout = 600000;
    server.Port = 0;
    server.Dynamic = dynamic;
    if (server.MonitorExecutable.empty()) server.MonitorExecutable = ExecutablePath();
    server.Hooks.Login = [this](TContextLightClient& c) {
      std::lock_guard<std::mutex> hold(mu);
      ids.push_back(c.IdText);
      serials.push_back(c.Serial());
      if (!login_error.empty()) throw Exception(login_error);
      if (!c.IdText.empty() && c.IdText != "-1" && !server.Dynamic) c.SetStation(station.get());
      contexts.push_back(&c);
    };
    server.Hooks.Logout = [](TContextLightClient& c) { c.SetStation(nullptr); };
    server.Hooks.Alarm = [this](TContextLightClient&, const std::string& text) {
      server.QueueToClients(ceAlarm, text);
    };
    server.Hooks.VisitClients = [this](TContextLightClient&, const std::function<void(TCustomSysObject&)>& visit) {
      visit(*service);
      visit(*station);
      if (partition_visible) visit(*partition);
      return station->ID();
    };
    server.Hooks.DisarmPartition = [this](TContextLightClient&, int32_t id) { disarmed = id; };
    server.Hooks.LogWarning = [this](const std::string& text) {
      std::lock_guard<std::mutex> hold(mu);
      warnings.push_back(text);
    };
    server.Start();
  }

  std::unique_ptr<TTestLineClient> Connect(const std::string& id = "12", const std::string& name = "anna") {
    auto client = std::make_unique<TTestLineClient>(server.BoundPort());
    TReply welcome = client->Login(id, name);
    EXPECT_EQ(welcome.code, 200) << welcome.Text();
    EXPECT_EQ(welcome.Text(), "Welcome");
    return client;
  }

  TMonitorServer server;
  bool keep_login_timeout_ = false;
  std::unique_ptr<TLightClient> station;
  std::unique_ptr<TParadoxPartition> partition;
  std::unique_ptr<TSysService> service;
  std::mutex mu;  // guards the records below, written by connection threads
  std::vector<std::string> ids;
  std::vector<int32_t> serials;
  std::vector<TContextLightClient*> contexts;
  std::vector<std::string> warnings;
  std::string login_error;
  std::atomic<bool> partition_visible{true};
  std::atomic<int32_t> disarmed{0};
};

TEST_F(MonitorServerTest, LoginDialogueAndItsFailureTexts) {
  using namespace std::string_literals;
  Start();
  struct Case {
    std::string id, name, error;  // error "" = logged in
    std::string idText;
  } cases[] = {
      {" 12 ", "anna", "", "12"},
      {"007", "a.b-c_D9", "", "7"},
      {"-1", "anna", "", "-1"},
      {"abc", "anna", "Invalid station ID: \"abc\"", ""},
      {"12", "a b", "Invalid user name: \"a b\"", "12"},
      {"12", std::string(64, 'x'), "", "12"},
      {"12", std::string(65, 'x'), "Invalid user name: \"" + std::string(65, 'x') + "\"", "12"},
      {"12", "", "Invalid user name: \"\"", "12"},
      // A NUL byte neither cuts the quoted line nor loses its closing quote.
      {"1\0x"s, "anna", "Invalid station ID: \"1\0x\""s, ""},
      {"12", "an\0na"s, "Invalid user name: \"an\0na\""s, "12"},
  };
  for (const Case& c : cases) {
    ids.clear();
    TTestLineClient client(server.BoundPort());
    TReply reply = client.Login(c.id, c.name);
    EXPECT_EQ(client.greeting.lines, (std::vector<std::string>{"Hello", "Version 3.7", "Send ID"}));
    if (c.error.empty()) {
      EXPECT_EQ(reply.code, 200) << c.id << " " << c.name;
      std::lock_guard<std::mutex> hold(mu);
      ASSERT_EQ(ids.size(), 1u);
      EXPECT_EQ(ids[0], c.idText);
    } else {
      EXPECT_EQ(reply.code, 500) << c.id << " " << c.name;
      EXPECT_EQ(reply.lines, (std::vector<std::string>{"Error", c.error}));
      EXPECT_TRUE(client.ClosedWithin(2000));
    }
  }
}

TEST_F(MonitorServerTest, ModeLoginFailureIsSentAndClosesTheConnection) {
  Start();
  login_error = "Station disabled";
  TTestLineClient client(server.BoundPort());
  TReply reply = client.Login("5", "anna");
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"Error", "Station disabled"}));
  EXPECT_TRUE(client.ClosedWithin(2000));
}

TEST_F(MonitorServerTest, SilentLoginTimesOut) {
  keep_login_timeout_ = true;
  Start();
  plat::Clock::SetSpeed(20);  // the 1000 ms login wait passes in 50 ms
  TTestLineClient client(server.BoundPort());
  client.ReadReply();
  TReply reply = client.ReadReply(3000);
  EXPECT_EQ(reply.code, 500);
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"Error", "Login timeout"}));
  EXPECT_TRUE(client.ClosedWithin(2000));
}

TEST_F(MonitorServerTest, OfferedVersionOfMissingAndUnreadableFilesIsZero) {
  std::string text_file = testing::TempDir() + "Deskwatch.txt";
  std::ofstream(text_file) << "not a program";
  struct Case {
    std::string path;
    bool warned;
  } cases[] = {{testing::TempDir() + "no-such-Deskwatch", false}, {text_file, true}};
  for (const Case& c : cases) {
    server.Stop();
    warnings.clear();
    server.MonitorExecutable = c.path;
    Start();
    auto client = Connect();  // logins go on
    EXPECT_EQ(client->greeting.lines[1], "Version 0.0") << c.path;
    std::lock_guard<std::mutex> hold(mu);
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.path;
    if (c.warned) {
      EXPECT_EQ(warnings[0].rfind("Version info not found in " + c.path, 0), 0u) << warnings[0];
    }
  }
  std::remove(text_file.c_str());
}

TEST_F(MonitorServerTest, PollWaitsThenSendsExactlyOne208) {
  Start();
  auto client = Connect();
  client->Send("Poll");
  TReply first = client->ReadReply();
  EXPECT_EQ(first.code, 200);
  EXPECT_EQ(first.Text(), "Ok");
  EXPECT_FALSE(client->ReadLine(150));
  server.QueueToClients(ceMessage, "hello");
  TReply woken = client->ReadReply(2000);
  EXPECT_EQ(woken.code, 208);
  EXPECT_EQ(woken.Text(), "New event");
  EXPECT_FALSE(client->ReadLine(200));  // one 208 only
  client->Send("Poll");
  TReply message = client->ReadReply();
  EXPECT_EQ(message.code, 206);
  EXPECT_EQ(message.Text(), "hello");
}

TEST_F(MonitorServerTest, ClientLineEndsTheWaitWithoutA208) {
  Start();
  auto client = Connect();
  EXPECT_EQ(client->Expect(200, "Poll"), "Ok");
  // The next command answers at once and no 208 precedes or follows it.
  TReply settings = (client->Send("GetSettings"), client->ReadReply());
  EXPECT_EQ(settings.code, 200);
  EXPECT_EQ(settings.lines.at(0), "Clients mode = Static");
  server.QueueToClients(ceMessage, "later");
  EXPECT_FALSE(client->ReadLine(200));
  EXPECT_EQ(client->Expect(206, "Poll"), "later");
  // A command sent in one piece with the Poll is answered after its 200.
  client->SendRaw("Poll\r\nQuit\r\n");
  EXPECT_EQ(client->ReadReply().code, 200);
  EXPECT_EQ(client->ReadReply().code, 200);
  EXPECT_TRUE(client->ClosedWithin(2000));
}

TEST_F(MonitorServerTest, IdlePollGets208AfterTheLongWait) {
  Start();
  auto client = Connect();
  plat::Clock::SetSpeed(1000);  // 60 s pass in 60 ms
  EXPECT_EQ(client->Expect(200, "Poll"), "Ok");
  TReply woken = client->ReadReply(5000);
  EXPECT_EQ(woken.code, 208);
}

TEST_F(MonitorServerTest, QueuedEventsAndStickyStates) {
  Start();
  auto client = Connect();
  server.QueueToClients(ceSettingsChanged, "");
  server.QueueToClients(ceMessage, "");
  server.QueueToClients(ceAlarm, "");
  struct Step {
    const char* command;
    int code;
    const char* text;
  } steps[] = {
      {"Poll", 203, "Ok"},                  // queued
      {"poll", 206, "Ok"},                  // empty message text: class text; any case
      {"POLL", 201, "Ok"},                  // empty alarm text
      {"Poll", 203, "Settings changed"},    // sticky, ahead of the alarm
      {"Poll", 203, "Settings changed"},
  };
  for (const Step& s : steps) {
    client->Send(s.command);
    TReply r = client->ReadReply();
    EXPECT_EQ(r.code, s.code) << s.command;
    EXPECT_EQ(r.Text(), s.text) << s.command;
  }
  client->Expect(200, "GetSettings");
  EXPECT_EQ(client->Expect(201, "Poll"), "Ok");  // the alarm stays until it is cleared
  server.QueueToClients(ceBackgroundChanged, "");
  EXPECT_EQ(client->Expect(204, "Poll"), "Ok");
  EXPECT_EQ(client->Expect(204, "Poll"), "Background changed");
  client->Expect(200, "GetBackground");
  EXPECT_EQ(client->ReadPayload(), "");
  EXPECT_EQ(client->Expect(201, "Poll"), "Ok");
}

TEST_F(MonitorServerTest, FailedFetchKeepsTheStickyState) {
  server.Hooks.Settings = [](TContextLightClient&) -> TClientSettings { throw Exception("database offline"); };
  server.Hooks.Background = [](TContextLightClient&) -> std::shared_ptr<const std::string> {
    throw Exception("database offline");
  };
  Start();
  auto client = Connect();
  server.QueueToClients(ceSettingsChanged, "");
  server.QueueToClients(ceBackgroundChanged, "");
  client->Expect(203, "Poll");
  client->Expect(204, "Poll");
  EXPECT_EQ(client->Expect(500, "GetSettings"), "database offline");
  EXPECT_EQ(client->Expect(500, "GetBackground"), "database offline");
  EXPECT_EQ(client->Expect(203, "Poll"), "Settings changed");
}

TEST_F(MonitorServerTest, AlarmIsOwnForTheRaiserAndGlobalForOthers) {
  Start();
  auto raiser = Connect();
  auto other = Connect();
  EXPECT_EQ(raiser->Expect(200, "Alarm Fire=http://plan/?a=b  x "), "Ok");
  EXPECT_EQ(raiser->Expect(202, "Poll"), "Fire=http://plan/?a=b  x ");
  EXPECT_EQ(raiser->Expect(202, "Poll"), "Fire=http://plan/?a=b  x ");
  EXPECT_EQ(other->Expect(201, "Poll"), "Fire=http://plan/?a=b  x ");
  EXPECT_EQ(other->Expect(201, "Poll"), "Fire=http://plan/?a=b  x ");
}

TEST_F(MonitorServerTest, SettingsLinesInOrder) {
  station->SetAutoStartup(false);
  station->SetPreventExit(true);
  Start();
  auto client = Connect();
  client->Send("GetSettings");
  TReply r = client->ReadReply();
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"Clients mode = Static", "Station ID = 12", "Auto start = 0",
                                               "Confirm new alarm = -1", "Stop screensaver = -1",
                                               "Popup alarms = -1", "Alarm sound = -1", "Prevent exit = -1",
                                               "Drawing version = -1"}));
  server.Stop();
  server.Hooks.Settings = nullptr;
  Start(true);
  server.Hooks.Settings = [this](TContextLightClient& c) {
    TClientSettings s = server.DefaultSettings(c);
    s.DrawingVersion = 41;
    return s;
  };
  auto dynamic = Connect(" E-1001 ", "bob");
  dynamic->Send("GetSettings");
  r = dynamic->ReadReply();
  EXPECT_EQ(r.lines, (std::vector<std::string>{"Clients mode = Dynamic", "Station ID = E-1001", "Auto start = -1",
                                               "Confirm new alarm = -1", "Stop screensaver = -1",
                                               "Popup alarms = -1", "Alarm sound = -1", "Prevent exit = 0",
                                               "Drawing version = 41"}));
}

TEST_F(MonitorServerTest, PayloadsAreFramedWithABigEndianLength) {
  std::string plan;
  for (int i = 0; i < 300; ++i) plan.push_back(static_cast<char>(i));
  std::atomic<bool> have_plan{true};
  server.Hooks.Background = [&](TContextLightClient&) -> std::shared_ptr<const std::string> {
    return have_plan ? std::make_shared<const std::string>(plan) : nullptr;
  };
  Start();
  auto client = Connect();
  struct Case {
    bool plan;
    const char* length;
  } cases[] = {{true, "0000012c"}, {false, "00000000"}};
  for (const Case& c : cases) {
    have_plan = c.plan;
    client->Send("GetBackground");
    EXPECT_EQ(client->ReadLine(), "200 Ok, binary stream follows");
    EXPECT_EQ(ToHex(client->ReadBytes(4)), c.length);
    if (c.plan) {
      EXPECT_EQ(client->ReadBytes(plan.size()), plan);
    }
    client->Send("Quit");  // its reply follows the payload on the wire, nothing between
    EXPECT_EQ(client->ReadLine(), "200 Ok");
    if (c.plan) client = Connect();
  }
}

TEST_F(MonitorServerTest, ObjectStatusReachesTheMonitorAsItsSection) {
  Start();
  auto client = Connect();
  station->SetState(3);
  station->SetAddress("10.0.0.7");
  station->SetUserName("anna");
  server.QueueToClients(ceObjectStatus, BuildObjectStatusEvent(*station));
  EXPECT_EQ(client->Expect(207, "Poll"), "17=LightClient");
  TBufferProtocol status = BufferOf(client->ReadPayload());
  auto copy = TCustomSysObject::Create<TLightClient>();
  copy->ReadStatus(status, status.GetSize());
  EXPECT_EQ(status.Remaining(), 0);
  EXPECT_EQ(copy->State(), 3);
  EXPECT_EQ(copy->Address(), "10.0.0.7");
  EXPECT_EQ(copy->UserName(), "anna");
}

TEST_F(MonitorServerTest, ClientsStreamDecodesWithTheSharedClasses) {
  station->SetDepartmentId(Variant(9));
  Start();
  auto client = Connect();
  client->Expect(200, "GetClients");
  TBufferProtocol stream = BufferOf(client->ReadPayload());
  EXPECT_EQ(stream.ReadInteger(), 17);
  std::vector<std::string> types;
  while (stream.Remaining() > 0) {
    int32_t id = stream.ReadInteger();
    std::string type = stream.ReadString();
    int32_t length = stream.ReadInteger();
    types.push_back(type);
    int32_t end = stream.Position() + length;
    if (type == "LightClient") {
      auto copy = TCustomSysObject::Create<TLightClient>();
      copy->LoadFromBuffer(stream);
      EXPECT_EQ(copy->ID(), id);
      EXPECT_EQ(copy->StationIdx(), 12);
      EXPECT_EQ(copy->DepartmentId(), Variant(9));
    } else if (type == "Partition") {
      auto copy = TCustomSysObject::Create<TParadoxPartition>();
      copy->LoadFromBuffer(stream);
      EXPECT_EQ(copy->ID(), 300);
    }
    stream.SetPosition(end);  // skips kinds the monitor does not know
  }
  EXPECT_EQ(types, (std::vector<std::string>{"Service", "LightClient", "Partition"}));
}

TEST_F(MonitorServerTest, UnknownCommandsAndEmptyLines) {
  Start();
  auto client = Connect();
  std::string binary("\x01\x02\x7f\xff\xfe x", 7);
  for (const std::string& line : {std::string("Polling"), std::string("Get Settings"), binary}) {
    client->Send(line);
    TReply r = client->ReadReply();
    EXPECT_EQ(r.code, 400);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"Unknown Command", line}));
  }
  client->Send("");
  EXPECT_FALSE(client->ReadLine(150));  // an empty line is answered with nothing
  EXPECT_EQ(client->Expect(200, "Quit"), "Ok");
}

TEST_F(MonitorServerTest, DisarmPartitionOnlyOnAVisibleMirroredPartition) {
  Start();
  auto client = Connect();
  EXPECT_EQ(client->Expect(200, "DisarmPartition 300"), "Ok");
  EXPECT_EQ(disarmed, 300);
  disarmed = 0;
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {"DisarmPartition 17", "Unknown partition ID - 17"},  // a station, not a partition
      {"DisarmPartition 4", "Unknown partition ID - 4"},
      {"DisarmPartition 301", "Unknown partition ID - 301"},
      {"DisarmPartition x1", "'x1' is not a valid integer value"},
      {"DisarmPartition", "'' is not a valid integer value"},
  };
  for (const Case& c : cases) EXPECT_EQ(client->Expect(500, c.command), c.error);
  partition_visible = false;  // the department filter does not admit it
  EXPECT_EQ(client->Expect(500, "DisarmPartition 300"), "Unknown partition ID - 300");
  EXPECT_EQ(disarmed, 0);
}

TEST_F(MonitorServerTest, UpgradeSendsTheMonitorFile) {
  Start();
  auto client = Connect();
  client->Expect(200, "Upgrade");
  EXPECT_EQ(client->ReadPayload(), ReadFileBytes(ExecutablePath()));
  server.Stop();
  server.MonitorExecutable = testing::TempDir() + "no-such-Deskwatch";
  Start();
  auto other = Connect();
  EXPECT_EQ(other->Expect(500, "Upgrade").rfind("Cannot open file", 0), 0u);
  EXPECT_EQ(other->Expect(200, "Quit"), "Ok");
}

TEST_F(MonitorServerTest, DeletedStationIsToldToLeave) {
  Start();
  auto client = Connect();
  {
    std::lock_guard<std::mutex> hold(mu);
    contexts.at(0)->SetStation(nullptr);
  }
  EXPECT_EQ(client->Expect(205, "Poll"), "Server disconnect");
  EXPECT_EQ(client->Expect(200, "Quit"), "Ok");
  EXPECT_TRUE(client->ClosedWithin(2000));
}

TEST_F(MonitorServerTest, SilentConnectionIsClosedAfterTheIdleTime) {
  Start();
  auto silent = Connect();
  auto blank = Connect();
  auto polling = Connect();
  // 90 s pass in 9 s: the polling one keeps its connection even when a
  // loaded machine holds this thread for seconds between two Polls.
  plat::Clock::SetSpeed(10);
  silent->Send("");  // its next read waits on the fast clock
  bool blank_closed = false;
  for (int i = 0; i < 400 && !blank_closed; ++i) {
    try {
      blank->Send("");
      blank_closed = blank->ClosedWithin(20);
    } catch (const plat::NetError&) {
      blank_closed = true;
    }
    polling->Send("Poll");  // keeps its connection
    EXPECT_EQ(polling->ReadReply().code, 200);
    EXPECT_EQ(polling->ReadReply(30000).code, 208);  // after the 60 s wait: 6 s
  }
  EXPECT_TRUE(blank_closed);
  EXPECT_EQ(polling->Expect(200, "Quit"), "Ok");
  EXPECT_TRUE(silent->ClosedWithin(3000));
}

TEST_F(MonitorServerTest, BadInputEndsOnlyItsOwnConnection) {
  Start();
  auto good = Connect();

  TTestLineClient long_line(server.BoundPort());
  long_line.Login("12", "anna");
  long_line.SendRaw(std::string(20000, 'x'));
  TReply refused = long_line.ReadReply();
  EXPECT_EQ(refused.code, 500);
  EXPECT_EQ(refused.Text(), "Line too long (more than 16384 bytes)");
  EXPECT_TRUE(long_line.ClosedWithin(2000));

  {
    TTestLineClient flood(server.BoundPort());  // a megabyte without a line end, at login
    flood.ReadReply();
    try {
      flood.SendRaw(std::string(1 << 20, '\0'));
    } catch (const plat::NetError&) {
      // The server may close before all of it is taken.
    }
    EXPECT_TRUE(flood.ClosedWithin(3000));
  }
  {
    TTestLineClient garbage(server.BoundPort());
    garbage.ReadReply();
    garbage.SendRaw(std::string("\xff\x00\x01\r\n", 5));
    EXPECT_EQ(garbage.ReadReply().code, 500);  // not a station ID
  }
  {
    TTestLineClient abrupt(server.BoundPort());
    abrupt.ReadReply();
    abrupt.socket().Abort();
  }
  {
    auto waiting = Connect();
    waiting->Expect(200, "Poll");
    waiting->socket().Abort();  // gone while its Poll waits
  }
  server.QueueToClients(ceMessage, "still here");
  EXPECT_EQ(good->Expect(206, "Poll"), "still here");
  auto fresh = Connect();
  EXPECT_EQ(fresh->Expect(200, "Quit"), "Ok");
}

TEST_F(MonitorServerTest, ConnectionsOverTheCapAreRefused) {
  server.MaxConnections = 2;
  Start();
  auto a = Connect();
  auto b = Connect();
  TTestLineClient third(server.BoundPort());
  TReply r = third.ReadReply();
  EXPECT_EQ(r.code, 300);
  EXPECT_EQ(r.Text(), "Too many connections. Try again later.");
  EXPECT_TRUE(third.ClosedWithin(2000));
  a->Expect(200, "Quit");
  EXPECT_TRUE(a->ClosedWithin(2000));
  std::unique_ptr<TTestLineClient> c;
  for (int i = 0; i < 50 && !c; ++i) {  // the freed place is taken once its thread has ended
    auto attempt = std::make_unique<TTestLineClient>(server.BoundPort());
    if (attempt->ReadReply().code == 200) c = std::move(attempt);
    else plat::Clock::SleepMs(20);
  }
  ASSERT_TRUE(c);
}

TEST_F(MonitorServerTest, StopListeningKeepsOpenConnections) {
  Start();
  auto open = Connect();
  server.StopListening();
  bool refused = false;  // without a greeting, at connect or just after it
  try {
    TTestLineClient late(server.BoundPort());
    refused = late.ClosedWithin(3000);
  } catch (const plat::NetError&) {
    refused = true;
  }
  EXPECT_TRUE(refused);
  server.QueueToClients(ceServerDisconnect, "");
  EXPECT_EQ(open->Expect(205, "Poll"), "Server disconnect");
  EXPECT_EQ(open->Expect(200, "Quit"), "Ok");
}

TEST_F(MonitorServerTest, SerialsWrapToOne) {
  TContextLightClient::SetNextSerial(INT_MAX);
  Start();
  auto a = Connect();
  auto b = Connect();
  std::lock_guard<std::mutex> hold(mu);
  EXPECT_EQ(serials, (std::vector<int32_t>{INT_MAX, 1}));
}

}  // namespace
