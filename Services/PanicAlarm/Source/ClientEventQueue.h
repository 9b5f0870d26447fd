#pragma once
// The events waiting for one monitor connection, oldest first. Any thread
// queues; the connection's own thread takes them off in Poll. The queue's
// wake event is set exactly while it holds events, so that a Poll waiting
// after its 200 wakes as soon as something is queued.
//
// Lock order: the object list, then the server's connection list, then this
// queue's lock (held only inside these calls).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "ClientEvent.h"
#include "Waker.h"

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
  // Set while the queue holds events.
  const plat::Waker& Waker() const { return waker_; }

 private:
  mutable std::mutex mu_;
  std::deque<TClientEvent> items_;  // guarded by mu_
  plat::Waker waker_;
  std::atomic<bool> not_empty_{false};
};
