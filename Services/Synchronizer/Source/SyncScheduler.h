#pragma once
// Runs the sync systems' cycles: each work pass looks at every enabled sync
// system under the object list's lock, starts a cycle on a thread of its own
// for each one that is due (one at a time per system), and says how the pass
// went. A silent client thus holds only its own cycle, never the list, the
// worker thread or the other systems.
//
// Threads: WorkPass and Stop on the service worker thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "SyncLink.h"
#include "SyncServices.h"

class TSyncScheduler {
 public:
  struct TPassResult {
    bool Failed = false;   // a system could not connect or its last cycle failed
    int64_t ErrorSum = 0;  // positive error counts of the others
  };

  // The services must outlive the scheduler.
  explicit TSyncScheduler(TSyncServices& services) : services_(services) {}
  // Stops (see Stop).
  ~TSyncScheduler();
  TSyncScheduler(const TSyncScheduler&) = delete;
  TSyncScheduler& operator=(const TSyncScheduler&) = delete;

  // One pass over List (its lock is taken here). After Stop nothing starts.
  TPassResult WorkPass(TSysObjectList& list);
  // Cancels every running cycle (their reads end at once) and waits for
  // their threads. Nothing is left running afterwards.
  void Stop();
  // Runs on the worker thread while Stop waits for cycles (the journal's
  // flushes that the cycles wait for are written there).
  std::function<void()> Pump;

  // Cycles whose threads have not been joined yet.
  size_t Running() const { return runs_.size(); }

 private:
  struct TRun {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
    std::shared_ptr<TSyncLink> Link;
  };
  void Reap();

  TSyncServices& services_;
  std::vector<TRun> runs_;
  bool stopped_ = false;
};
