#include "SyncScheduler.h"

#include <algorithm>
#include <mutex>

#include "Clock.h"
#include "DebugCriticalSection.h"
#include "ServerSyncSystem.h"
#include "SyncCycle.h"

TSyncScheduler::~TSyncScheduler() { Stop(); }

void TSyncScheduler::Reap() {
  auto done = std::partition(runs_.begin(), runs_.end(), [](const TRun& r) { return !r.Done->load(); });
  for (auto it = done; it != runs_.end(); ++it) it->Thread.join();
  runs_.erase(done, runs_.end());
}

TSyncScheduler::TPassResult TSyncScheduler::WorkPass(TSysObjectList& list) {
  Reap();
  TPassResult pass;
  if (stopped_) return pass;
  TCriticalSectionLock lock(list.CriticalSection());
  int32_t index = 0;
  TServerSyncSystem* system = nullptr;
  while (list.FindNext(index, false, system)) {
    if (!system->Enabled()) continue;
    bool ok = true;
    if (system->TakePendingOutcome(ok)) {
      // The cycle that ended since the last pass decides this one.
    } else if (system->InFlight()) {
      ok = system->LastOutcome();
    } else if (system->Due()) {
      bool forced = system->SyncRequested();
      system->SetSyncRequested(false);
      if (!system->MayConnect(forced)) {
        ok = false;
      } else {
        system->NoteConnectAttempt();
        TRun run;
        run.Done = std::make_shared<std::atomic<bool>>(false);
        run.Link = system->Link();
        TSyncTarget target = TSyncTarget::Of(*system);
        std::shared_ptr<std::atomic<bool>> done = run.Done;
        TSyncServices& services = services_;
        run.Thread = std::thread([target, done, &services] {
          try {
            RunSyncCycle(target, services);
          } catch (...) {
            // Every failure of a cycle is recorded inside it.
          }
          done->store(true);
        });
        system->SetInFlight();
        runs_.push_back(std::move(run));
        ok = system->LastOutcome();
      }
    }
    if (!ok) pass.Failed = true;
    else if (system->ErrorCount() > 0) pass.ErrorSum += system->ErrorCount();
  }
  return pass;
}

void TSyncScheduler::Stop() {
  stopped_ = true;
  for (TRun& r : runs_) r.Link->Cancel();
  // Cancelled cycles end without the network; they may still wait for a
  // journal flush, which only this thread writes.
  for (TRun& r : runs_) {
    while (!r.Done->load()) {
      if (Pump) Pump();
      plat::Clock::SleepMs(5);
    }
    r.Thread.join();
  }
  runs_.clear();
}
