#pragma once
// The events waiting for one monitor connection, oldest first: alarms,
// messages, settings and plan changes, disconnects. Any thread queues; the
// connection's commands take them off in Poll. Every push calls the push
// hook (outside the queue's lock), so that a Poll waiting after its 200 ends
// as soon as something is queued, without a thread of its own.
//
// Object statuses are not queued here: they are state, kept once per object
// on the status board (StatusBoard.h), and Poll sends them after what is
// queued here. So an alarm never waits behind statuses, while the events
// here keep their order among themselves.
//
// Lock order: the object list, then the server's connection list, then this
// queue's lock (held only inside these calls).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "ClientEvent.h"
#include "Mutex.h"

class TClientEventQueue {
 public:
  TClientEventQueue() = default;
  TClientEventQueue(const TClientEventQueue&) = delete;
  TClientEventQueue& operator=(const TClientEventQueue&) = delete;

  // Appends a copy of Data. A kind that Poll cannot answer raises
  // EBugCheckError and queues nothing.
  void Push(uint8_t kind, const std::string& data = std::string());
  // Drops the queued events of that kind; returns how many.
  size_t RemoveKind(uint8_t kind);
  // Takes the oldest event; false when there is none.
  bool Pop(TClientEvent& event);
  bool NotEmpty() const { return not_empty_.load(); }
  size_t Size() const;
  // Called after every push, on the pushing thread; it must not block. Set
  // before the queue is shared with other threads.
  void SetOnPush(std::function<void()> hook) { on_push_ = std::move(hook); }

 private:
  mutable TMutex mu_;
  std::deque<TClientEvent> items_ GUARDED_BY(mu_);
  std::function<void()> on_push_;
  std::atomic<bool> not_empty_{false};
};
