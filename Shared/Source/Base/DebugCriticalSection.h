#pragma once
// A labelled, recursive lock that can report its waits. The object list and
// the global database lock are of this class.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TDebugCriticalSection {
 public:
  // Kind: 0 about to wait, 1 acquired, 2 released. Tick is the wait start
  // (kind 1) or the acquisition tick (kind 2). Runs on the entering thread,
  // outside the lock for kind 0 and inside it for kinds 1 and 2.
  using DebugEvent = std::function<void(int kind, const std::string& name, uint32_t tick, int32_t waiting)>;

  TDebugCriticalSection() = default;
  TDebugCriticalSection(const TDebugCriticalSection&) = delete;
  TDebugCriticalSection& operator=(const TDebugCriticalSection&) = delete;

  // Blocks until this thread holds the lock; a thread may enter again.
  void Enter(const std::string& name = std::string());
  // REQUIRES: the calling thread holds the lock.
  void Leave(const std::string& name = std::string());
  void Lock() { Enter(); }
  void Unlock() { Leave(); }
  // For std::lock_guard and std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return mutex_.try_lock(); }

  int32_t Waiting() const { return waiting_.load(); }
  uint32_t AcquiredTick() const { return acquired_tick_; }

  // Set before the lock is shared between threads.
  DebugEvent OnDebug;

 private:
  std::recursive_mutex mutex_;
  std::atomic<int32_t> waiting_{0};
  uint32_t acquired_tick_ = 0;
};
