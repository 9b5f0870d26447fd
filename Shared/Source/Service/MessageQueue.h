#pragma once
// A thread's message queue with deadlines: messages posted from any thread and
// one-shot timers, both handled on the owning thread when it pumps the queue.
// It takes the place of a hidden window with its timers: the owning loop calls
// Pump on every pass.
//
// Threads: Post and Pending from any thread; SetTimer, KillTimer, Pump and
// BindToCurrentThread on the owning thread only. Handlers run on the owning
// thread, outside the queue's lock, so they may post again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "Mutex.h"

// One message: its code and argument, as a window message carries them.
struct TQueuedMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
};

// The code of a due timer's message; WParam carries the timer's id.
constexpr uint32_t kMsgTimer = 275;

class TMessageQueue {
 public:
  using THandler = std::function<void(const TQueuedMessage& message)>;

  // The calling thread owns the queue.
  explicit TMessageQueue(THandler handler);
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  // Queues a message; any thread.
  void Post(uint32_t msg, uintptr_t wparam = 0);
  // Starts (or restarts) timer Id: one kMsgTimer message once Ms clock
  // milliseconds have passed. Owning thread.
  void SetTimer(uintptr_t id, uint32_t ms);
  void KillTimer(uintptr_t id);
  bool TimerRunning(uintptr_t id) const;

  // Handles the messages queued before the call and the timers then due, in
  // order; returns how many were handled. Owning thread (EBugCheckError
  // otherwise). A handler's exception passes on; the rest stay queued.
  int Pump();
  // Blocks for at most Ms clock milliseconds until a message is queued or a
  // timer falls due. Owning thread.
  void Wait(uint32_t ms);

  // Messages waiting; any thread.
  size_t Pending() const;
  // Makes the calling thread the owner (a component made on one thread and
  // run on another).
  void BindToCurrentThread();
  bool IsOwnerThread() const;

 private:
  THandler handler_;
  std::atomic<std::thread::id> owner_;
  mutable TMutex mutex_;
  std::condition_variable posted_;
  std::deque<TQueuedMessage> messages_ GUARDED_BY(mutex_);
  // Timer id to deadline in clock milliseconds (64-bit, never wraps).
  std::map<uintptr_t, uint64_t> timers_;  // owning thread only
};
