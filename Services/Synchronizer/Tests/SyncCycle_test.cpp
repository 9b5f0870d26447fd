// Synchronization cycles against the scripted client: the steps and texts of
// a cycle, the table of client faults, the change block's limits, the
// connection gate, and a silent client that holds neither the object list
// nor the other sync systems nor the stop.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Department.h"
#include "ScriptedSyncClient.h"
#include "ServerSyncSystem.h"
#include "SyncBytes.h"
#include "SyncChanges.h"
#include "SyncScheduler.h"
#include "SysObjectList.h"
#include "SysService.h"

namespace {

using P = TSyncPeer;

struct TRow {
  int code;
  int32_t object;
  std::string text;
};

// The cycle's surroundings: an object list, a journal kept in memory, the
// change filter of the service and a scheduler.
class TCycleHarness {
 public:
  TCycleHarness() {
    plat::Clock::SetSpeed(10);  // the disconnect pauses pass in 100 ms
    services.ObjectList = [this] { return &list; };
    services.LogObjectEvent = [this](uint16_t code, int32_t id, const std::string& text) {
      std::lock_guard<std::mutex> lock(mu);
      journal.push_back({code, id, text});
    };
    services.FlushJournal = [this] {
      std::lock_guard<std::mutex> lock(mu);
      ++flushes;
    };
    services.ApplyChanges = [this](TServerSyncSystem& s, TBufferProtocol& changes) {
      {
        std::lock_guard<std::mutex> lock(mu);
        applied.push_back(std::string(reinterpret_cast<const char*>(changes.Memory()), changes.GetSize()));
      }
      ApplySyncChanges(list, s, changes, &applier, [this, &s](const std::string& text) {
        std::lock_guard<std::mutex> lock(mu);
        journal.push_back({11, s.ID(), text});
      });
    };
    services.SendLogRecords = [this](bool flag, const TBufferProtocol& records) {
      std::lock_guard<std::mutex> lock(mu);
      forwarded.push_back(std::string(flag ? "1:" : "0:") +
                          std::string(reinterpret_cast<const char*>(records.Memory()), records.GetSize()));
    };
    scheduler = std::make_unique<TSyncScheduler>(services);
  }
  ~TCycleHarness() {
    scheduler->Stop();
    plat::Clock::SetSpeed(1);
  }

  TServerSyncSystem& Add(int32_t id, uint16_t port, uint16_t interval = 1) {
    auto s = TCustomSysObject::CreateOwned<TServerSyncSystem>();
    s->SetID(id);
    s->SetName("System " + std::to_string(id));
    s->SetHost("127.0.0.1");
    s->SetPort(port);
    s->SetInterval(interval);
    s->SetPassword("pw");
    TServerSyncSystem* raw = s.get();
    TCriticalSectionLock lock(list.CriticalSection());
    list.Add(s);
    return *raw;
  }

  // Work passes 5 ms apart until Pred holds (bounded); the last pass's result.
  TSyncScheduler::TPassResult PassUntil(const std::function<bool()>& pred, int ms = 20000) {
    TSyncScheduler::TPassResult last;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      last = scheduler->WorkPass(list);
      if (pred()) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    ADD_FAILURE() << "condition not reached";
    return last;
  }
  // Passes until the system's cycle has ended and its outcome was taken.
  TSyncScheduler::TPassResult OneCycle(TServerSyncSystem& s) {
    bool started = false;
    return PassUntil([&] {
      TCriticalSectionLock lock(list.CriticalSection());
      if (s.InFlight()) started = true;
      return started && !s.InFlight();
    });
  }
  template <class F>
  auto Locked(F f) {
    TCriticalSectionLock lock(list.CriticalSection());
    return f();
  }
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<int> out;
    for (auto& r : journal) out.push_back(r.code);
    return out;
  }
  std::vector<TRow> Journal() {
    std::lock_guard<std::mutex> lock(mu);
    return journal;
  }

  TSysObjectList list;
  TSyncServices services;
  std::unique_ptr<TSyncScheduler> scheduler;
  std::mutex mu;
  std::vector<TRow> journal;
  std::vector<std::string> applied;
  std::vector<std::string> forwarded;
  int flushes = 0;
  const char applier = 0;
};

// The client side of a whole cycle with the given replies (after the sequence byte).
void Cycle(TSyncPeer& peer, const std::string& syncReply, const std::string& changeReply) {
  std::string password;
  peer.Handshake(password);
  if (peer.Answer(syncReply).Name != "SyncData") throw std::runtime_error("expected SyncData");
  if (peer.Answer(changeReply).Name != "GetChangeInfo") throw std::runtime_error("expected GetChangeInfo");
  peer.AnswerQuit();
}

std::string Data(const std::string& bytes) { return std::string(1, '\1') + P::Int(int32_t(bytes.size())) + bytes; }

TEST(SyncCycle, ASuccessfulCycle) {
  TCycleHarness h;
  std::string messages = "two notes";
  TScriptedSyncClient client([&](TSyncPeer& peer, int) {
    Cycle(peer, Data(P::SyncData(0, "", &messages)), Data(P::ChangeInfo(true, "RECORDS", "")));
  });
  TServerSyncSystem& s = h.Add(500, client.Port());
  TSyncScheduler::TPassResult pass = h.OneCycle(s);
  EXPECT_FALSE(pass.Failed);
  EXPECT_EQ(h.Codes(), (std::vector<int>{300, 301}));
  EXPECT_EQ(h.flushes, 1);  // event 300 stored before the client works
  EXPECT_EQ(h.forwarded, (std::vector<std::string>{"1:RECORDS"}));
  h.Locked([&] {
    EXPECT_EQ(s.StatusText(), "Synchronized (with messages)");
    EXPECT_EQ(s.Messages(), "two notes");
    EXPECT_EQ(s.Status() & TSyncSystem::kStatusConnected, 0);
    EXPECT_FALSE(s.LastSync().IsNull());
    EXPECT_FALSE(s.Due());
    return 0;
  });
}

// Each row: what the client does, then the journal, texts and pass verdict.
TEST(SyncCycle, ClientFaults) {
  struct TCase {
    const char* what;
    std::function<void(TSyncPeer&)> script;
    std::vector<int> codes;
    std::string statusText;
    std::string errorText;  // prefix
    bool passFailed;
    int32_t errorCount;
  };
  const std::string ok = Data(P::ChangeInfo(false, "", ""));
  const std::vector<TCase> cases = {
      {"refused password",
       [](TSyncPeer& p) {
         std::string pw;
         p.Handshake(pw, false, "Wrong password");
       },
       {}, "Error connecting", "Failed to connect with synchronization client: Wrong password", true, 1},
      {"errors reported", [&](TSyncPeer& p) { Cycle(p, Data(P::SyncData(3, "three bad rows")), ok); },
       {300, 302}, "Synchronized (with 3 errors)", "three bad rows", false, 3},
      {"count and text only", [&](TSyncPeer& p) { Cycle(p, Data(P::SyncData(0, "")), ok); },
       {300, 301}, "Synchronized", "", false, 0},
      {"error kind",
       [&](TSyncPeer& p) { Cycle(p, std::string(1, '\3') + P::Str("Database locked"), ok); },
       {300, 303}, "Failed to synchronize", "Following error occurred while synchronizing: Database locked", false, 0},
      {"unknown kind", [&](TSyncPeer& p) { Cycle(p, std::string(1, '\7'), ok); },
       {300, 303}, "Failed to synchronize",
       "Following error occurred while synchronizing: BUGCHECK: Unexpected protocol reply!", false, 0},
      {"kind 2", [&](TSyncPeer& p) { Cycle(p, std::string(1, '\2'), ok); },
       {300, 303}, "Failed to synchronize",
       "Following error occurred while synchronizing: BUGCHECK: Unexpected protocol reply (2)!", false, 0},
      {"length over the cap",
       [&](TSyncPeer& p) { Cycle(p, Data(P::SyncData(0, "")), std::string(1, '\1') + P::Int(0x7FFFFFF0)); },
       {300, 303}, "Failed to synchronize",
       "Following error occurred while synchronizing: Reply data: the client announced 2147483632 bytes", false, 0},
      {"change info unknown",
       [&](TSyncPeer& p) { Cycle(p, Data(P::SyncData(0, "")), std::string(1, '\3') + P::Str("Unknown command")); },
       {300, 301}, "Synchronized", "", false, 0},
      {"old sequence first",
       [&](TSyncPeer& p) {
         std::string pw;
         p.Handshake(pw);
         P::TCommand c = p.ReadCommand();
         p.Send(P::ReplyError(uint8_t(c.Sequence - 1), "old") + P::ReplyData(c.Sequence, P::SyncData(0, "")));
         c = p.ReadCommand();
         p.Send(std::string(1, char(c.Sequence)) + ok);
         p.AnswerQuit();
       },
       {300, 301}, "Synchronized", "", false, 0},
      {"closes mid-reply",
       [&](TSyncPeer& p) {
         std::string pw;
         p.Handshake(pw);
         P::TCommand c = p.ReadCommand();
         p.Send(std::string{char(c.Sequence), '\1'} + P::Int(100) + "partial");
       },
       {300, 303}, "Failed to synchronize",
       "Following error occurred while synchronizing: Connection Closed Gracefully.", false, 0},
      {"malformed change block",
       [&](TSyncPeer& p) { Cycle(p, Data(P::SyncData(0, "")), Data(P::ChangeInfo(false, "", Bytes("09")))); },
       {300, 303}, "Failed to synchronize", "Following error occurred while synchronizing: Change block: unknown action 9",
       false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TCycleHarness h;
    TScriptedSyncClient client([&](TSyncPeer& peer, int) { c.script(peer); });
    TServerSyncSystem& s = h.Add(501, client.Port());
    h.OneCycle(s);
    // The verdict of the pass after the cycle.
    TSyncScheduler::TPassResult pass = h.scheduler->WorkPass(h.list);
    EXPECT_EQ(h.Codes(), c.codes);
    h.Locked([&] {
      EXPECT_EQ(s.StatusText(), c.statusText);
      EXPECT_EQ(s.ErrorText().substr(0, c.errorText.size()), c.errorText) << s.ErrorText();
      EXPECT_EQ(s.ErrorCount(), c.errorCount);
      EXPECT_EQ(s.Status() & TSyncSystem::kStatusConnected, 0);
      EXPECT_EQ((s.Status() & TSyncSystem::kStatusErrors) != 0, c.errorCount > 0 && !c.passFailed);
      return 0;
    });
    // A failed connection keeps failing the passes until the gate opens.
    EXPECT_EQ(pass.Failed, c.passFailed);
    if (!c.passFailed) {
      EXPECT_EQ(pass.ErrorSum, c.errorCount);
    }
  }
}

// A change block may add, change and delete departments only; entries that
// name a sync system or the service object are skipped and journaled.
TEST(SyncCycle, ChangeBlockTouchesDepartmentsOnly) {
  TCycleHarness h;
  auto service = TCustomSysObject::CreateOwned<TSysService>();
  service->SetID(3);
  service->SetName("Sync service");
  h.list.Add(service);
  TServerSyncSystem& other = h.Add(600, 1);
  h.Locked([&] { other.SetEnabled(false); return 0; });

  auto department = TCustomSysObject::Create<TDepartment>();
  department->SetID(900);
  department->SetName("Night shift");
  auto renamedOther = TCustomSysObject::Create<TSyncSystem>();
  renamedOther->SetID(600);
  renamedOther->SetName("hijacked");
  renamedOther->SetHost("evil.example");
  auto renamedService = TCustomSysObject::Create<TSysService>();
  renamedService->SetID(3);
  renamedService->SetName("hijacked");
  TBufferProtocol changes(32);
  TSysObjectList::SaveAction(department.get(), olaAdded, changes);
  TSysObjectList::SaveAction(renamedOther.get(), oaChanged, changes);
  TSysObjectList::SaveAction(renamedService.get(), oaChanged, changes);
  changes.WriteByte(olaDeleted);
  changes.WriteInteger(3);
  std::string block(reinterpret_cast<const char*>(changes.Memory()), changes.GetSize());

  h.list.OnCreateObject = [](TBufferProtocol& b) -> std::unique_ptr<TCustomSysObject> {
    auto d = TCustomSysObject::CreateOwned<TDepartment>();
    d->LoadFromBuffer(b);
    return d;
  };
  TScriptedSyncClient client([&](TSyncPeer& peer, int) {
    Cycle(peer, Data(P::SyncData(0, "")), Data(P::ChangeInfo(false, "", block)));
  });
  TServerSyncSystem& s = h.Add(601, client.Port());
  h.OneCycle(s);
  std::vector<TRow> rows = h.Journal();
  ASSERT_EQ(h.Codes(), (std::vector<int>{300, 11, 11, 11, 301}));
  EXPECT_NE(rows[1].text.find("Change of object 600 (Sync system \"System 600\")"), std::string::npos) << rows[1].text;
  EXPECT_NE(rows[2].text.find("Change of object 3"), std::string::npos) << rows[2].text;
  EXPECT_EQ(rows[1].object, 601);
  h.Locked([&] {
    auto* added = dynamic_cast<TDepartment*>(h.list.FindById(900));
    EXPECT_NE(added, nullptr);
    EXPECT_EQ(other.Name(), "System 600");
    EXPECT_EQ(other.Host(), "127.0.0.1");
    EXPECT_NE(h.list.FindById(3), nullptr);
    EXPECT_EQ(h.list.FindById(3)->Name(), "Sync service");
    return 0;
  });
}

// A failed connection closes the gate for 60 s; "Perform" opens it at once,
// and a success after failures starts the count afresh.
TEST(SyncCycle, ConnectionGateAndPerform) {
  TCycleHarness h;
  TScriptedSyncClient client([&](TSyncPeer& peer, int n) {
    std::string pw;
    if (n <= 3) {
      peer.Handshake(pw, false, "busy");
      return;
    }
    Cycle(peer, Data(P::SyncData(0, "")), Data(P::ChangeInfo(false, "", "")));
  });
  TServerSyncSystem& s = h.Add(502, client.Port());
  h.OneCycle(s);
  EXPECT_EQ(client.Connections(), 1);
  // Passes inside the gate fail without connecting.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(h.scheduler->WorkPass(h.list).Failed);
  EXPECT_EQ(client.Connections(), 1);
  for (int attempt = 2; attempt <= 4; ++attempt) {
    h.Locked([&] { s.SetSyncRequested(true); return 0; });
    h.OneCycle(s);
    EXPECT_EQ(client.Connections(), attempt);
    if (attempt == 3) {
      EXPECT_EQ(h.Locked([&] { return s.ErrorCount(); }), 3);
    }
  }
  EXPECT_EQ(h.Locked([&] { return s.ErrorCount(); }), 0);
  EXPECT_EQ(h.Locked([&] { return s.StatusText(); }), "Synchronized");
}

TEST(SyncCycle, ErrorCountsOfSystemsAddUp) {
  TCycleHarness h;
  TScriptedSyncClient two([&](TSyncPeer& p, int) { Cycle(p, Data(P::SyncData(2, "")), Data(P::ChangeInfo(false, "", ""))); });
  TScriptedSyncClient three([&](TSyncPeer& p, int) { Cycle(p, Data(P::SyncData(3, "")), Data(P::ChangeInfo(false, "", ""))); });
  TServerSyncSystem& a = h.Add(510, two.Port());
  TServerSyncSystem& b = h.Add(511, three.Port());
  h.OneCycle(a);
  h.PassUntil([&] { return h.Locked([&] { return !b.InFlight() && b.ErrorCount() == 3; }); });
  // Both waiting for their next interval.
  TSyncScheduler::TPassResult pass = h.scheduler->WorkPass(h.list);
  EXPECT_FALSE(pass.Failed);
  EXPECT_EQ(pass.ErrorSum, 5);
}

// A client that goes silent after the handshake: its cycle fails within the
// reply time-out, the list's lock stays free, another system keeps its
// interval meanwhile, and the stop does not wait for the silent client.
TEST(SyncCycle, SilentClientHoldsNothing) {
  TCycleHarness h;  // the 60 s reply time-out passes in 6 s
  TScriptedSyncClient silent([&](TSyncPeer& peer, int) {
    std::string pw;
    peer.Handshake(pw);
    peer.ReadCommand();
    silent.Note("stalled");
    peer.AwaitClose();
  });
  TScriptedSyncClient busy([&](TSyncPeer& p, int) { Cycle(p, Data(P::SyncData(0, "")), Data(P::ChangeInfo(false, "", ""))); });
  TServerSyncSystem& quiet = h.Add(520, silent.Port());
  h.Add(521, busy.Port(), 0);  // due on every pass
  h.PassUntil([&] { return silent.HasNote("stalled") && busy.Connections() >= 3; });
  EXPECT_TRUE(h.Locked([&] { return quiet.InFlight(); }));
  // The reply time-out ends the silent cycle.
  h.PassUntil([&] { return h.Locked([&] { return !quiet.InFlight(); }); });
  // The other system went on synchronizing meanwhile.
  int goodCycles = 0;
  bool found = false;
  for (const TRow& r : h.Journal()) {
    if (r.object == 520 && r.code == 303 && r.text == "Read timed out.") found = true;
    if (!found && r.object == 521 && r.code == 301) ++goodCycles;
  }
  EXPECT_TRUE(found);
  EXPECT_GE(goodCycles, 3);

  // Silent again: the stop cancels the cycle instead of waiting for it.
  plat::Clock::SetSpeed(1);
  h.Locked([&] { quiet.SetSyncRequested(true); return 0; });
  int before = silent.Connections();
  h.PassUntil([&] { return silent.Connections() > before && silent.Notes().size() >= 2; });
  h.scheduler->Stop();
  EXPECT_EQ(h.scheduler->Running(), 0u);
  int cancelled = 0;
  for (const TRow& r : h.Journal())
    if (r.object == 520 && r.code == 303 && r.text == "Synchronization cancelled: the service is stopping") ++cancelled;
  EXPECT_EQ(cancelled, 1);
}

}  // namespace
