#pragma once
// A labelled, recursive lock that can report its waits. The object list and
// the global database lock are of this class.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ThreadAnnotations.h"

class CAPABILITY("mutex") TDebugCriticalSection {
 public:
  // Kind: 0 about to wait, 1 acquired, 2 released. Tick is the wait start
  // (kind 1) or the acquisition tick (kind 2). Runs on the entering thread,
  // outside the lock for kind 0 and inside it for kinds 1 and 2.
  using DebugEvent = std::function<void(int kind, const std::string& name, uint32_t tick, int32_t waiting)>;

  TDebugCriticalSection() = default;
  TDebugCriticalSection(const TDebugCriticalSection&) = delete;
  TDebugCriticalSection& operator=(const TDebugCriticalSection&) = delete;

  // Blocks until this thread holds the lock; a thread may enter again.
  void Enter(const std::string& name = std::string()) ACQUIRE();
  void Leave(const std::string& name = std::string()) RELEASE();
  void Lock() ACQUIRE() { Enter(); }
  void Unlock() RELEASE() { Leave(); }
  // For std::lock_guard and std::unique_lock.
  void lock() ACQUIRE() { Enter(); }
  void unlock() RELEASE() { Leave(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  int32_t Waiting() const { return waiting_.load(); }
  uint32_t AcquiredTick() const { return acquired_tick_; }

  // Set before the lock is shared between threads.
  DebugEvent OnDebug;

 private:
  std::recursive_mutex mutex_;
  std::atomic<int32_t> waiting_{0};
  uint32_t acquired_tick_ = 0;
};

// Holds a TDebugCriticalSection for a scope, under Label for its debug output.
class SCOPED_CAPABILITY TCriticalSectionLock {
 public:
  explicit TCriticalSectionLock(TDebugCriticalSection& section, const char* label = "") ACQUIRE(section)
      : section_(section), label_(label) {
    section_.Enter(label_);
  }
  ~TCriticalSectionLock() RELEASE() { section_.Leave(label_); }
  TCriticalSectionLock(const TCriticalSectionLock&) = delete;
  TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

 private:
  TDebugCriticalSection& section_;
  const char* label_;
};
