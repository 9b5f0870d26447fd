// Synchronization cycles on loopback with the scripted client:
//  - BM_CycleApplying1000Departments: one whole cycle (connect, handshake,
//    "SyncData", "GetChangeInfo" with 1,000 added departments, "Quit", the
//    changes applied to the object list); the clock runs 1000 times faster so
//    that the 1 s disconnect pause weighs 1 ms. Counter rows/s.
//  - BM_StopWithSilentClients: 10 sync systems, 5 of whose clients go silent
//    after the handshake; the time the stop takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "DebugCriticalSection.h"
#include "Department.h"
#include "ScriptedSyncClient.h"
#include "ServerSyncSystem.h"
#include "SyncChanges.h"
#include "SyncScheduler.h"
#include "SysObjectList.h"

namespace {

using P = TSyncPeer;

std::string Departments(int count, int firstId) {
  TBufferProtocol b(32);
  for (int i = 0; i < count; ++i) {
    auto d = TCustomSysObject::Create<TDepartment>();
    d->SetID(firstId + i);
    d->SetName("Department " + std::to_string(i));
    d->AddMember(100 + i, false);
    TSysObjectList::SaveAction(d.get(), olaAdded, b);
  }
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}

void GoodCycle(TSyncPeer& peer, const std::string& changes) {
  std::string pw;
  peer.Handshake(pw);
  P::TCommand c = peer.ReadCommand();
  peer.Send(P::ReplyData(c.Sequence, P::SyncData(0, "")));
  c = peer.ReadCommand();
  peer.Send(P::ReplyData(c.Sequence, P::ChangeInfo(false, "", changes)));
  peer.AnswerQuit();
}

struct TBench {
  TSysObjectList list;
  TSyncServices services;
  std::unique_ptr<TSyncScheduler> scheduler;
  const char applier = 0;
  TBench() {
    services.ObjectList = [this] { return &list; };
    services.ApplyChanges = [this](TServerSyncSystem& s, TBufferProtocol& changes) {
      ApplySyncChanges(list, s, changes, &applier, nullptr);
    };
    list.OnCreateObject = [](TBufferProtocol& b) -> std::unique_ptr<TCustomSysObject> {
      auto d = TCustomSysObject::CreateOwned<TDepartment>();
      d->LoadFromBuffer(b);
      return d;
    };
    scheduler = std::make_unique<TSyncScheduler>(services);
  }
  ~TBench() { scheduler->Stop(); }
  TServerSyncSystem& Add(int32_t id, uint16_t port, uint16_t interval) {
    auto s = TCustomSysObject::CreateOwned<TServerSyncSystem>();
    s->SetID(id);
    s->SetHost("127.0.0.1");
    s->SetPort(port);
    s->SetInterval(interval);
    TServerSyncSystem* raw = s.get();
    std::lock_guard<TDebugCriticalSection> lock(list.CriticalSection());
    list.Add(s);
    return *raw;
  }
  bool InFlight(TServerSyncSystem& s) {
    std::lock_guard<TDebugCriticalSection> lock(list.CriticalSection());
    return s.InFlight();
  }
};

void BM_CycleApplying1000Departments(benchmark::State& state) {
  plat::Clock::SetSpeed(1000);
  int round = 0;
  std::string changes;
  TScriptedSyncClient client([&](TSyncPeer& peer, int) { GoodCycle(peer, changes); });
  for (auto _ : state) {
    state.PauseTiming();
    TBench b;
    changes = Departments(1000, 10000 + 1000 * round++);
    TServerSyncSystem& s = b.Add(500, client.Port(), 1);
    state.ResumeTiming();
    b.scheduler->WorkPass(b.list);
    while (b.InFlight(s)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.PauseTiming();
    if (b.list.GetCount() != 1001) state.SkipWithError("departments missing");
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
  plat::Clock::SetSpeed(1);
}
BENCHMARK(BM_CycleApplying1000Departments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StopWithSilentClients(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<TBench>();
    auto silent = std::make_unique<TScriptedSyncClient>([&](TSyncPeer& peer, int) {
      std::string pw;
      peer.Handshake(pw);
      peer.ReadCommand();
      peer.AwaitClose();
    });
    auto good = std::make_unique<TScriptedSyncClient>([&](TSyncPeer& peer, int) { GoodCycle(peer, ""); });
    std::vector<TServerSyncSystem*> quiet;
    for (int i = 0; i < 10; ++i)
      quiet.push_back(&b->Add(600 + i, i % 2 ? silent->Port() : good->Port(), 0));
    // Until the five silent clients hold a cycle each.
    while (silent->Connections() < 5) {
      b->scheduler->WorkPass(b->list);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.ResumeTiming();
    b->scheduler->Stop();
    state.PauseTiming();
    b.reset();
    good.reset();
    silent.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StopWithSilentClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
