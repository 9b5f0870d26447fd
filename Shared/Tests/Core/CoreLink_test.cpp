// The core link against a real ZelCoreStandIn on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "CoreErrors.h"
#include "RefusingPort.h"
#include "StandIn.h"
#include "Ticks.h"
#include "TestService.h"

namespace {

// The wire image of a String: Integer length (little-endian), then the bytes.
std::string WireString(const std::string& s) {
  char len[9];
  std::snprintf(len, sizeof len, "%02X%02X%02X%02X", static_cast<unsigned>(s.size() & 0xFF),
                static_cast<unsigned>((s.size() >> 8) & 0xFF), static_cast<unsigned>((s.size() >> 16) & 0xFF),
                static_cast<unsigned>(s.size() >> 24));
  std::string out = len;
  for (unsigned char c : s) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// A reply's bytes from its current position on, as upper-case hex.
std::string ToHexBytes(TBufferProtocol& b) {
  std::string out;
  for (int32_t i = b.Position(); i < b.GetSize(); ++i) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b.Memory()[i]);
    out += h;
  }
  return out;
}

// Polls cond in real time, at most ms.
template <class F>
bool Eventually(F cond, int ms = 30000) {
  for (int i = 0; i < ms / 2; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

struct SpeedUp {
  explicit SpeedUp(double f) { plat::Clock::SetSpeed(f); }
  ~SpeedUp() { plat::Clock::SetSpeed(1); }
};

}  // namespace

TEST(CoreLink, LoginFetchPublishAndRegisterAreSentByteForByte) {
  StandIn core;
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
  std::string expected = "08" + WireString("1.9") + WireString("secret") +
                         // command GetSysObjects, id 1, no parameters
                         WireString("GetSysObjects") + "00" "01" "00000000" +
                         // command SetSysObjects, id 2, an empty multi stream
                         WireString("SetSysObjects") + "00" "02" "04000000" "00000000" +
                         // command RegisterForEvents, id 3: Byte kind 0, String "CoreQuit"
                         WireString("RegisterForEvents") + "00" "03" "0D000000" "00" + WireString("CoreQuit");
  EXPECT_EQ(core.Control("RX 8"), "OK " + expected);
  EXPECT_EQ(svc.objects_seen.load(), 6);  // every object of the fixture
  EXPECT_TRUE(svc.link.IsConnected());
}

TEST(CoreLink, RelayedBatchIsAnsweredInOrderWithReturnCommand) {
  StandIn core;
  TestService svc(core.port, 8);
  std::atomic<int64_t> user{0};
  svc.link.RegisterCommand("SetSysObject", [&](TZelCommand& c) { user = c.UserID; });
  svc.link.RegisterCommand("Echo", [](TZelCommand& c) {
    std::string s = c.Params.ReadString();
    c.Result.WriteString(s + "!");
  });
  svc.link.RegisterCommand("Fail", [](TZelCommand&) { throw Exception("it broke"); });
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  std::string answer = core.Control("BATCH 8 77 30000 SetSysObject: X: Echo:" + WireString("hi") + " Fail:");
  std::string unknown = "03" + WireString("Unknown command: \"X\"!");
  std::string echo = "01" + std::string("07000000") + WireString("hi!");
  EXPECT_EQ(answer, "OK 0: 3:" + unknown.substr(2) + " 1:" + echo.substr(2) + " 3:" + WireString("it broke"));
  EXPECT_EQ(user.load(), 77);
  EXPECT_TRUE(svc.DispatchErrors().empty());
}

TEST(CoreLink, EventsAreHandledAndAHeldEventComesBack) {
  StandIn core;
  TestService svc(core.port, 8);
  std::atomic<int> seen{0};
  std::atomic<int32_t> value{0};
  svc.link.RegisterEvent("Ping", 0, [&](TZelEvent& e) {
    value = e.Data.ReadInteger();  // rewound on every pass
    if (++seen < 3) e.Done = false;
  });
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  EXPECT_EQ(core.Control("EVENT 8 0 Ping 2A000000"), "OK");
  EXPECT_TRUE(Eventually([&] { return seen >= 3; }));
  EXPECT_EQ(value.load(), 42);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(seen.load(), 3);
  EXPECT_EQ(svc.link.IncomingEventCount(), 0u);
}

TEST(CoreLink, SilentKeepaliveDropsWithoutQuitAndReconnectsOnSchedule) {
  StandIn core;
  SpeedUp fast(50);
  TestService svc(core.port, 8);
  svc.link.KeepaliveTimeout = 20000;
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  // Silent only once the registration is answered: it is the keepalive that
  // must go unanswered.
  ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
  ASSERT_EQ(core.Control("FAULT 8 silence on"), "OK");
  ASSERT_TRUE(svc.WaitDisconnects(1));
  // Only the silent connection's keepalive is about the limit.
  svc.link.KeepaliveTimeout = TestService::kLongTimeout;
  ASSERT_TRUE(svc.WaitConnects(2));
  // The old connection ended after the unanswered keepalive, without "Quit".
  // (The reset may discard the unanswered keepalive before the core reads it.)
  std::string names;
  Eventually([&] { return (names = core.Control("ENDEDNAMES 8")) != "OK "; }, 30000);
  EXPECT_NE(names.find("C:RegisterForEvents"), std::string::npos) << names;
  EXPECT_EQ(names.find("E:Quit"), std::string::npos) << names;
  EXPECT_EQ(svc.ErrorClasses().at(0), "EZelCommandTimeout");
  // First attempt after a lost connection: 10 to 19 s later. The link plans
  // that wait; a loaded machine may only make it longer.
  uint64_t lost = svc.Disconnects().at(0);
  uint64_t again = svc.Attempts().at(1);
  EXPECT_GE(again - lost, 10000u);
  EXPECT_LE(svc.RetryWaits().at(1), 19000u);
}

TEST(CoreLink, EventsDoNotCountAsActivitySoTheKeepaliveStillGoesOut) {
  StandIn core;
  TestService svc(core.port, 8);
  // Real time: events go out every few milliseconds, far more often than the
  // keepalive interval; were they activity, no keepalive would ever go out.
  svc.link.KeepaliveInterval = 1000;
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  std::string names;
  for (int i = 0; i < 6000; ++i) {
    PostEvent(StartEvent(svc.link.DefaultCommander(), "Ping"));
    names = core.Control("NAMES 8");
    if (names.find("C:Keepalive") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  size_t keepalive = names.find("C:Keepalive");
  ASSERT_NE(keepalive, std::string::npos) << names;
  EXPECT_NE(names.find("E:Ping"), std::string::npos) << names;
  EXPECT_LT(names.find("E:Ping"), keepalive) << names;
  EXPECT_EQ(core.Control("LOGINS 8"), "OK 1");
}

TEST(CoreLink, CoreQuitEndsTheSessionAndTheLinkComesBack) {
  StandIn core;
  SpeedUp fast(200);
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  ASSERT_EQ(core.Control("COREQUIT 8 1 maintenance window"), "OK");
  ASSERT_TRUE(svc.WaitDisconnects(1));
  EXPECT_EQ(svc.LastErrorClass(), "ECoreDisconnectError");
  EXPECT_EQ(svc.LastError(), "maintenance window");
  ASSERT_TRUE(svc.WaitConnects(2));
  EXPECT_TRUE(Eventually([&] { return core.Control("ENDEDNAMES 8").find("E:Quit") != std::string::npos; }))
      << "an orderly end says Quit";
}

TEST(CoreLink, RefusalsRetryOnlyWhenNonFatalAndTheScheduleSlowsAfterSixFailures) {
  StandIn core;
  SpeedUp fast(100);
  ASSERT_EQ(core.Control("REFUSE 8 NonFatal: core is starting"), "OK");
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitAttempts(8));
  // The waits the link planned; a loaded machine may only make them longer.
  std::vector<uint64_t> at = svc.Attempts();
  std::vector<uint32_t> waits = svc.RetryWaits();
  EXPECT_EQ(waits[0], 0u) << "the first attempt of a fresh process is immediate";
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_GE(at[i] - at[i - 1], 10000u) << i;
    EXPECT_LE(waits[i], 10000u) << i;  // not yet the long interval
  }
  for (size_t i = 6; i < 8; ++i) {  // from the seventh attempt on, 60 s
    EXPECT_GE(at[i] - at[i - 1], 60000u) << i;
    EXPECT_GT(waits[i], 10000u) << i;
    EXPECT_LE(waits[i], 60000u) << i;
  }
  EXPECT_EQ(svc.ErrorClasses().at(0), "ENonFatalError");
  ASSERT_EQ(core.Control("REFUSE 8"), "OK");
  ASSERT_TRUE(svc.WaitConnects(1));
  ASSERT_TRUE(Eventually([&] { return svc.link.IsConnected(); }));
  EXPECT_EQ(svc.link.FailCount(), 0);
  EXPECT_EQ(svc.link.RetryInterval.load(), 10000) << "a success restarts the schedule";

  // Without "NonFatal:" the link gives up for good.
  ASSERT_EQ(core.Control("REFUSE 9 Service 9 is not licensed"), "OK");
  TestService fatal(core.port, 9);
  fatal.Start();
  ASSERT_TRUE(fatal.WaitDisconnects(1));
  EXPECT_TRUE(Eventually([&] { return fatal.link.Terminated() && fatal.link.State() == 0; }));
  EXPECT_EQ(fatal.LastError(), "Service 9 is not licensed");
  EXPECT_EQ(fatal.Attempts().size(), 1u);
}

// The wire image of a batch holding one event of kind 0 without data.
std::string EventBatchHex(const std::string& name) {
  return "0002" "01000000" "00" "00" + WireString(name) + "00000000";
}

// Replies the core sends for commands nobody awaits are read whole and
// dropped. A reply of a kind without a known layout discards whatever input
// came with it; the connection stays, and the next command and the next
// batch work.
TEST(CoreLink, StrayRepliesAreDroppedAndUnknownReplyKindsDiscardTheInputButKeepTheLink) {
  struct Case {
    const char* name;
    std::string raw;  // bytes the core sends in one write (hex)
    bool discards;    // a reply of an unknown kind (else: a reply nobody awaits)
    int pings;        // events of the write that still arrive
  } cases[] = {
      {"kind 0 for an unknown id", "EE00", false, 0},
      {"kind 1 for an unknown id", "EE01" "03000000" "AABBCC", false, 0},
      {"kind 3 for an unknown id", "EE03" + WireString("no such command"), false, 0},
      {"kind 3 with a text of length -1", "EE03" "FFFFFFFF", false, 0},
      {"kind 0 for id 0", "0000", false, 0},
      {"unknown kind alone", "EE07", true, 0},
      {"unknown kind with bytes after it", "EE07" "0102030405", true, 0},
      {"batch kind with an id", "0502", true, 0},
      {"kind 255", "01FF", true, 0},
      {"garbage", "DEADBEEFDEADBEEF", true, 0},
      {"a batch, then an unknown kind", EventBatchHex("Ping") + "EE07", true, 1},
      {"an unknown kind, then a batch", "EE07" + EventBatchHex("Ping"), true, 0},
  };
  StandIn core;
  TestService svc(core.port, 8);
  // Discarded input may hold a reply that was on its way (that command then
  // waits for good): here nothing is on its way when the faults come, not
  // even a keepalive.
  svc.link.KeepaliveInterval = TestService::kLongTimeout;
  std::atomic<int> pings{0};
  svc.link.RegisterEvent("Ping", 0, [&](TZelEvent&) { ++pings; });
  svc.link.RegisterCommand("Echo", [](TZelCommand& c) { c.Result.WriteString(c.Params.ReadString()); });
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
  auto fence = [&] {
    // Its reply comes after every reply the core wrote before it.
    TServiceCommandPtr get = StartCommand(svc.link.DefaultCommander(), "GetSysObjects");
    EXPECT_EQ(ExecuteCommand(*get).PeekInteger(), 6);
    FreeCommand(std::move(get));
  };
  fence();
  uint64_t dropped = 0, discarded = 0;
  int expected_pings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(core.Control("RAW 8 " + c.raw), "OK");
    if (c.discards) {
      ASSERT_TRUE(Eventually([&] { return svc.link.DiscardedInputs() == discarded + 1; }));
      ++discarded;
    } else {
      ASSERT_TRUE(Eventually([&] { return svc.link.DroppedReplies() == dropped + 1; }));
      ++dropped;
    }
    expected_pings += c.pings;
    EXPECT_TRUE(Eventually([&] { return pings == expected_pings; }));
    // The next batch and the next command work: a relayed command (its
    // "ReturnCommand" answered before the fence's reply), an event.
    EXPECT_EQ(core.Control("BATCH 8 5 30000 Echo:" + WireString("again")), "OK 1:09000000" + WireString("again"));
    fence();
    ASSERT_EQ(core.Control("EVENT 8 0 Ping -"), "OK");
    ++expected_pings;
    EXPECT_TRUE(Eventually([&] { return pings == expected_pings; }));
    EXPECT_EQ(svc.link.DroppedReplies(), dropped);
    EXPECT_EQ(svc.link.DiscardedInputs(), discarded);
    EXPECT_TRUE(svc.Disconnects().empty()) << "the link is kept: " << svc.LastErrorClass() << " " << svc.LastError();
  }
  EXPECT_EQ(core.Control("LOGINS 8"), "OK 1");
  EXPECT_TRUE(svc.DispatchErrors().empty());
}

// A reply of an unknown kind to the command that waits fails that command
// alone; one for another ID leaves it waiting for its own reply.
TEST(CoreLink, AnUnknownReplyKindFailsTheWaitingCommandItNamesAndKeepsTheLink) {
  struct Case {
    const char* name;
    std::string before, after;  // sent in one write around Byte id, Byte kind
    uint8_t kind;
    bool to_waiting;            // the id is the waiting command's
    const char* error;          // what the waiting command raises; null: its own reply comes
    int pings = 0;              // events of the write that still arrive
  } cases[] = {
      {"unknown kind", "", "", 7, true, "BUGCHECK: Unexpected protocol reply!"},
      {"batch kind with the command's id", "", "", 2, true, "BUGCHECK: Unexpected protocol reply (2)!"},
      {"unknown kind with bytes after it", "", "AABBCCDD", 9, true, "BUGCHECK: Unexpected protocol reply!"},
      {"a batch, then the unknown kind", EventBatchHex("Ping"), "", 7, true, "BUGCHECK: Unexpected protocol reply!", 1},
      {"the unknown kind, then a batch", "", EventBatchHex("Ping"), 7, true, "BUGCHECK: Unexpected protocol reply!"},
      {"unknown kind for another id", "", "", 7, false, nullptr},
  };
  StandIn core;
  TestService svc(core.port, 8);
  svc.link.KeepaliveInterval = TestService::kLongTimeout;  // nothing else on its way
  std::atomic<int> pings{0};
  svc.link.RegisterEvent("Ping", 0, [&](TZelEvent&) { ++pings; });
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
  {
    TServiceCommandPtr get = StartCommand(svc.link.DefaultCommander(), "GetSysObjects");
    EXPECT_EQ(ExecuteCommand(*get).PeekInteger(), 6);
    FreeCommand(std::move(get));
  }
  ASSERT_EQ(core.Control("PANEL PGMOverride hold 0C"), "OK");
  int expected_pings = 0;
  uint64_t discarded = 0, dropped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = core.Control("PANELLOG");
    std::atomic<int> id{-1};
    std::string error, result;
    std::thread waiting([&] {
      TServiceCommander to4(&svc.link, 4);
      TServiceCommandPtr cmd = StartCommand(to4, "PGMOverride");
      id = cmd->Id;
      try {
        result = ToHexBytes(ExecuteCommand(*cmd));
      } catch (const std::exception& e) {
        error = e.what();
      }
      FreeCommand(std::move(cmd));
    });
    ASSERT_TRUE(Eventually([&] { return core.Control("PANELLOG") != before; }));
    char head[5];
    std::snprintf(head, sizeof head, "%02X%02X", c.to_waiting ? static_cast<unsigned>(id.load()) : 0xEEu,
                  static_cast<unsigned>(c.kind));
    ASSERT_EQ(core.Control("RAW 8 " + c.before + head + c.after), "OK");
    ASSERT_TRUE(Eventually([&] { return svc.link.DiscardedInputs() == discarded + 1; }));
    ++discarded;
    // The held reply goes out now: to a command that has failed, it is
    // dropped; else it is the command's own.
    EXPECT_EQ(core.Control("PANELRELEASE"), "OK 1");
    waiting.join();
    if (c.error) {
      EXPECT_EQ(error, c.error);
      EXPECT_TRUE(Eventually([&] { return svc.link.DroppedReplies() == dropped + 1; }));
      ++dropped;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(result, "0C");
    }
    expected_pings += c.pings;
    EXPECT_TRUE(Eventually([&] { return pings == expected_pings; }));
    // The next command and the next batch work.
    TServiceCommandPtr get = StartCommand(svc.link.DefaultCommander(), "GetSysObjects");
    EXPECT_EQ(ExecuteCommand(*get).PeekInteger(), 6);
    FreeCommand(std::move(get));
    ASSERT_EQ(core.Control("EVENT 8 0 Ping -"), "OK");
    ++expected_pings;
    EXPECT_TRUE(Eventually([&] { return pings == expected_pings; }));
    EXPECT_TRUE(svc.Disconnects().empty()) << "the link is kept: " << svc.LastErrorClass() << " " << svc.LastError();
  }
  EXPECT_EQ(core.Control("LOGINS 8"), "OK 1");
}

// Input that breaks the caps or stalls inside a frame still ends the
// connection; the link comes back and works.
TEST(CoreLink, LengthsPastTheCapsAndStalledFramesEndTheConnection) {
  struct Case {
    const char* name;
    std::string raw;   // bytes the core sends (hex)
    const char* ends;    // class of the exception that ends the connection
    bool stall = false;  // the frame deadline is what ends it
  } cases[] = {
      {"unknown batch flag", "0002010000000700", "ECoreProtocolError"},
      {"negative batch count", "0002FFFFFFFF", "ECoreProtocolError"},
      {"negative result length", "EE01FFFFFFFF", "EBugCheckError"},
      {"huge result length", "EE01FFFFFF7F", "EBugCheckError"},
      {"huge error text length", "EE03FFFFFF7F", "EBugCheckError"},
      {"huge length in a batch", "0002" "01000000" "00" "00" "00000000" "FFFFFF7F", "EBugCheckError"},
      {"stall inside a frame", "00020100", "plat::ReadTimeout", true},
  };
  StandIn core;
  // Fast, for the 10-19 s before each reconnect; every limit of the link
  // stays minutes of real time long (see TestService).
  SpeedUp fast(200);
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
    size_t ended = svc.Disconnects().size();
    size_t connects = svc.Connects().size();
    // Only the stalled frame is about the frame limit: nothing else is on
    // the wire meanwhile.
    if (c.stall) svc.link.FrameTimeout = 20000;
    ASSERT_EQ(core.Control("RAW 8 " + c.raw), "OK");
    ASSERT_TRUE(svc.WaitDisconnects(ended + 1));
    svc.link.FrameTimeout = TestService::kLongTimeout;
    EXPECT_EQ(svc.ErrorClasses().at(ended), c.ends);
    ASSERT_TRUE(svc.WaitConnects(connects + 1));
  }
  ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
  size_t ended = svc.Disconnects().size();
  ASSERT_EQ(core.Control("ABORT 8"), "OK");
  ASSERT_TRUE(svc.WaitDisconnects(ended + 1));
  EXPECT_EQ(svc.ErrorClasses().at(ended), "plat::SocketError");
  ASSERT_TRUE(svc.WaitConnects(svc.Connects().size() + 1));
  ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
  // Still fully working afterwards.
  svc.link.RegisterCommand("Echo", [](TZelCommand& c) { c.Result.WriteByte(1); });
  EXPECT_EQ(core.Control("RELAY 8 1 Echo - 30000"), "OK 1 0100000001");
}

TEST(CoreLink, FramesSplitByteByByteStillWork) {
  StandIn core;
  TestService svc(core.port, 8);
  svc.link.RegisterCommand("Echo", [](TZelCommand& c) { c.Result.WriteString(c.Params.ReadString()); });
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  ASSERT_EQ(core.Control("FAULT 8 split on"), "OK");
  std::string payload = WireString("split across many reads");
  EXPECT_EQ(core.Control("RELAY 8 1 Echo " + payload + " 60000"),
            "OK 1 " + WireString(std::string(payload.size() / 2, 'x')).substr(0, 8) + payload);
  TServiceCommandPtr get = StartCommand(svc.link.DefaultCommander(), "GetSysObjects");
  EXPECT_EQ(ExecuteCommand(*get).PeekInteger(), 6);
  FreeCommand(std::move(get));
}

TEST(CoreLink, CommandsToTheAlarmPanelSucceedFailOrTimeOut) {
  StandIn core;
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  TServiceCommander panel(&svc.link, 4);
  ASSERT_EQ(core.Control("PANEL PGMOverride ok"), "OK");
  ASSERT_EQ(core.Control("PANEL PartitionControl fail Partition 2 is busy"), "OK");
  {
    TServiceCommandPtr c = StartCommand(panel, "PGMOverride");
    c->WriteInteger(12);
    c->WriteBoolean(true);
    EXPECT_EQ(ExecuteCommand(*c).GetSize(), 0);
    FreeCommand(std::move(c));
  }
  {
    TServiceCommandPtr c = StartCommand(panel, "PartitionControl");
    try {
      ExecuteCommand(*c);
      ADD_FAILURE() << "no error";
    } catch (const EZelReplyError& e) {
      EXPECT_STREQ(e.what(), "Partition 2 is busy");
    }
    FreeCommand(std::move(c));
  }
  EXPECT_EQ(core.Control("PANELLOG"), "OK PGMOverride:0C00000001,PartitionControl:");
  // The frame went out as "FFCommand" with the target and the real name.
  std::string rx = core.Control("RX 8");
  EXPECT_NE(rx.find(WireString("FFCommand") + "00" "01" "15000000" "04" + WireString("PGMOverride") + "0C00000001"),
            std::string::npos);

  // A panel that never answers: that command times out with its cause, and
  // the link, and every other command, go on.
  SpeedUp fast(200);
  ASSERT_EQ(core.Control("PANEL PGMOverride silent"), "OK");
  for (int i = 0; i < 3; ++i) {
    TServiceCommandPtr c = StartCommand(panel, "PGMOverride");
    c->Timeout = 5000;
    try {
      ExecuteCommand(*c);
      ADD_FAILURE() << "no time-out";
    } catch (const EZelCommandTimeout& e) {
      EXPECT_STREQ(e.what(), "no reply within 5000 ms");
    }
    FreeCommand(std::move(c));
    TServiceCommandPtr get = StartCommand(svc.link.DefaultCommander(), "GetSysObjects");
    EXPECT_EQ(ExecuteCommand(*get).PeekInteger(), 6);
    FreeCommand(std::move(get));
  }
  EXPECT_TRUE(svc.Disconnects().empty()) << svc.LastErrorClass();
  EXPECT_EQ(core.Control("LOGINS 8"), "OK 1");
  EXPECT_EQ(core.Control("ENDEDNAMES 8"), "OK ");
}

// The alarm panel answers after a minute, when the command has timed out:
// the late reply is read and dropped by its ID, and a command of another
// commander that counted to the same ID gets its own reply, not that one.
TEST(CoreLink, ALateReplyIsDroppedByItsIdAndTheLinkIsKept) {
  StandIn core;
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  ASSERT_EQ(core.Control("PANEL PGMOverride hold 0A0A"), "OK");
  ASSERT_EQ(core.Control("PANEL PartitionControl hold 0B0B"), "OK");
  TServiceCommander output(&svc.link, 4);
  TServiceCommandPtr late = StartCommand(output, "PGMOverride");
  late->Timeout = 60000;
  std::thread ask_late([&] { EXPECT_THROW(ExecuteCommand(*late), EZelCommandTimeout); });
  // In real time until the panel has it; then the minute runs out at once.
  ASSERT_TRUE(Eventually([&] { return core.Control("PANELLOG").find("PGMOverride") != std::string::npos; }));
  {
    SpeedUp fast(1000);
    ask_late.join();
  }
  uint8_t late_id = late->Id;
  uint32_t sent = late->QueuedTick;
  FreeCommand(std::move(late));

  TServiceCommander partitions(&svc.link, 4);  // counts from 1 as well
  std::string result;
  uint8_t other_id = 0;
  std::thread ask([&] {
    TServiceCommandPtr c = StartCommand(partitions, "PartitionControl");
    c->Timeout = 0;
    TBufferProtocol& r = ExecuteCommand(*c);
    result = ToHexBytes(r);
    other_id = c->Id;
    FreeCommand(std::move(c));
  });
  ASSERT_TRUE(Eventually([&] { return core.Control("PANELLOG").find("PartitionControl") != std::string::npos; }));
  uint32_t spent = TicksSince(sent);
  if (spent < 61000) {
    SpeedUp fast(1000);
    plat::Clock::SleepMs(61000 - spent);
  }
  EXPECT_EQ(core.Control("PANELRELEASE"), "OK 2");
  ask.join();
  EXPECT_EQ(result, "0B0B");
  EXPECT_NE(other_id, late_id);
  EXPECT_TRUE(Eventually([&] { return svc.link.DroppedReplies() == 1; }));
  EXPECT_TRUE(svc.Disconnects().empty()) << svc.LastErrorClass();
  EXPECT_EQ(core.Control("LOGINS 8"), "OK 1");
  TServiceCommandPtr get = StartCommand(svc.link.DefaultCommander(), "GetSysObjects");
  EXPECT_EQ(ExecuteCommand(*get).PeekInteger(), 6);
  FreeCommand(std::move(get));
}

TEST(CoreLink, AHalfBuiltCommandIsNeverSentButABuiltOneIs) {
  StandIn core;
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  try {
    TServiceCommandPtr c = StartCommand(svc.link.DefaultCommander(), "HalfBuilt");
    c->WriteInteger(1);
    throw std::runtime_error("building failed");
  } catch (const std::runtime_error&) {
  }
  {
    TServiceCommandPtr c = StartCommand(svc.link.DefaultCommander(), "Keepalive");
    FreeCommand(std::move(c));  // built, never executed: still sent and answered
  }
  std::string names = core.Control("NAMES 8");
  EXPECT_EQ(names.find("HalfBuilt"), std::string::npos) << names;
  EXPECT_NE(names.find("C:Keepalive"), std::string::npos) << names;
}

TEST(CoreLink, ACommandIsSentOnlyByAnExplicitCall) {
  StandIn core;
  TestService svc(core.port, 8);
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));
  {
    TServiceCommandPtr dropped = StartCommand(svc.link.DefaultCommander(), "Dropped");
    dropped->WriteInteger(1);
  }
  TServiceCommandPtr c = StartCommand(svc.link.DefaultCommander(), "Keepalive");
  ExecuteCommand(*c);
  FreeCommand(std::move(c));
  std::string names = core.Control("NAMES 8");
  EXPECT_EQ(names.find("Dropped"), std::string::npos) << names;
  EXPECT_NE(names.find("C:Keepalive"), std::string::npos) << names;
}

TEST(CoreLink, NotConnectedAndMissingLinkAreClearErrors) {
  TZelKorTCPClient client;
  TCoreConnection link(client);
  TServiceCommandPtr c = StartCommand(link.DefaultCommander(), "GetSysObjects");
  try {
    ExecuteCommand(*c);
    ADD_FAILURE();
  } catch (const EDisplayError& e) {
    EXPECT_STREQ(e.what(), "Not connected!");
  }
  TServiceCommander orphan(nullptr, 0);
  EXPECT_THROW(StartCommand(orphan, "X"), EBugCheckError);
  EXPECT_THROW(RequireConnected(&link), EDisplayError);
}

TEST(CoreLink, CommanderIdsWrapFrom255To1) {
  TServiceCommander c(nullptr, 0);
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(c.NextId(), i);
  EXPECT_EQ(c.NextId(), 1);
}

TEST(CoreLink, WhileACommandWaitsBatchesAreQueuedAndStrayRepliesAreDropped) {
  StandIn core;
  TestService panic(core.port, 8);
  std::atomic<int> pings{0};
  panic.link.RegisterEvent("Ping", 0, [&](TZelEvent&) { ++pings; });
  TestService slow(core.port, 9);
  std::atomic<bool> release{false};
  slow.link.RegisterCommand("Slow", [&](TZelCommand& c) {
    for (int i = 0; i < 60000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.Result.WriteByte(7);
  });
  panic.Start();
  slow.Start();
  ASSERT_TRUE(panic.WaitConnects(1));
  ASSERT_TRUE(slow.WaitConnects(1));

  // An event arrives while "Slow" waits for its reply: it is queued, and the
  // wait goes on to the right reply.
  std::thread ask([&] {
    TServiceCommander to9(&panic.link, 9);
    TServiceCommandPtr c = StartCommand(to9, "Slow");
    EXPECT_EQ(ExecuteCommand(*c).ReadByte(), 7);
    FreeCommand(std::move(c));
  });
  ASSERT_TRUE(Eventually([&] { return core.Control("NAMES 8").find("C:FFCommand") != std::string::npos; }));
  ASSERT_EQ(core.Control("EVENT 8 0 Ping -"), "OK");
  ASSERT_TRUE(Eventually([&] { return pings == 1; }));
  release = true;
  ask.join();
  EXPECT_EQ(panic.Connects().size(), 1u);

  // Faults while a command waits for its reply: a stray reply is dropped and
  // the command still gets its own; where the connection ends, the waiting
  // caller is released and the link starts over.
  SpeedUp fast(50);  // for the 10-19 s before each reconnect
  ASSERT_EQ(core.Control("PANEL PGMOverride hold 0C"), "OK");
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    const char* ending;  // class of the exception that ended the connection; null: kept
    bool stall = false;  // the frame deadline is what ends it
  } cases[] = {
      {"reply for an id nobody waits for", {"RAW 8 EE00"}, nullptr},
      {"abrupt close", {"ABORT 8"}, "plat::SocketError"},
      {"abrupt close inside a frame", {"RAW 8 0002010000", "ABORT 8"}, "plat::SocketError"},
      {"orderly close inside a frame", {"RAW 8 00020100"}, "plat::ReadTimeout", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(core.Control("WAIT 8 registered 30000"), "OK");
    size_t connects = panic.Connects().size();
    size_t ended = panic.Disconnects().size();
    std::string before = core.Control("PANELLOG");
    std::thread stuck([&] {
      TServiceCommander to4(&panic.link, 4);
      TServiceCommandPtr cmd = StartCommand(to4, "PGMOverride");
      cmd->Timeout = 0;
      if (c.ending) {
        EXPECT_THROW(ExecuteCommand(*cmd), EAbort);
      } else {
        EXPECT_EQ(ToHexBytes(ExecuteCommand(*cmd)), "0C");
      }
      FreeCommand(std::move(cmd));
    });
    ASSERT_TRUE(Eventually([&] { return core.Control("PANELLOG") != before; }));
    // Only the stalled frame is about the frame limit: nothing else is on
    // the wire meanwhile.
    if (c.stall) panic.link.FrameTimeout = 20000;
    for (const std::string& f : c.faults) ASSERT_EQ(core.Control(f), "OK");
    if (!c.ending) {
      ASSERT_TRUE(Eventually([&] { return panic.link.DroppedReplies() == 1; }));
      EXPECT_EQ(core.Control("PANELRELEASE"), "OK 1");
      stuck.join();
      EXPECT_EQ(panic.Connects().size(), connects);
      continue;
    }
    stuck.join();
    ASSERT_TRUE(panic.WaitDisconnects(ended + 1));
    panic.link.FrameTimeout = TestService::kLongTimeout;
    EXPECT_EQ(panic.ErrorClasses().at(ended), c.ending);
    ASSERT_TRUE(panic.WaitConnects(connects + 1));
    core.Control("PANELRELEASE");  // to the ended connection: goes nowhere
  }
}

TEST(CoreLink, StoppingWhileWaitingToReconnectEndsAtOnceWithConnectingAborted) {
  RefusingPort refusing;  // every attempt is refused
  TestService svc(refusing.Port(), 8);
  // The next attempt is a clock day away: a stop that waited for it would
  // hang the test, not pass it slowly.
  svc.link.RetryInterval = 24 * 3600 * 1000;
  svc.Start();
  ASSERT_TRUE(svc.WaitDisconnects(1));
  EXPECT_EQ(svc.LastErrorClass(), "plat::SocketError");
  EXPECT_EQ(svc.LastError(), "Socket error #10061 - Connection refused");
  EXPECT_TRUE(Eventually([&] { return svc.link.State() == TCoreConnection::kWaiting; }));
  svc.Stop();
  EXPECT_EQ(svc.LastErrorClass(), "EAbort");
  EXPECT_EQ(svc.LastError(), "Connecting aborted!");
}
