#include "MessageQueue.h"

#include <algorithm>
#include <vector>

#include "Clock.h"
#include "Exceptions.h"

TMessageQueue::TMessageQueue(THandler handler) : handler_(std::move(handler)), owner_(std::this_thread::get_id()) {}

void TMessageQueue::Post(uint32_t msg, uintptr_t wparam) {
  {
    TMutexLock lock(mutex_);
    messages_.push_back(TQueuedMessage{msg, wparam});
  }
  posted_.notify_all();
}

void TMessageQueue::SetTimer(uintptr_t id, uint32_t ms) { timers_[id] = plat::Clock::Milliseconds() + ms; }

void TMessageQueue::KillTimer(uintptr_t id) { timers_.erase(id); }

bool TMessageQueue::TimerRunning(uintptr_t id) const { return timers_.count(id) != 0; }

int TMessageQueue::Pump() {
  if (!IsOwnerThread()) throw EBugCheckError("TMessageQueue.Pump: called outside the owning thread");
  size_t count;
  {
    TMutexLock lock(mutex_);
    count = messages_.size();
  }
  // Only what was there at the start: a handler that posts again cannot
  // keep this pass going forever.
  int handled = 0;
  for (size_t i = 0; i < count; ++i) {
    TQueuedMessage message;
    {
      TMutexLock lock(mutex_);
      if (messages_.empty()) break;
      message = messages_.front();
      messages_.pop_front();
    }
    ++handled;
    handler_(message);
  }
  uint64_t now = plat::Clock::Milliseconds();
  std::vector<uintptr_t> due;
  for (const auto& [id, deadline] : timers_)
    if (deadline <= now) due.push_back(id);
  for (uintptr_t id : due) {
    // One-shot: the handler sets it again when it wants another.
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second > now) continue;
    timers_.erase(it);
    ++handled;
    handler_(TQueuedMessage{kMsgTimer, id});
  }
  return handled;
}

void TMessageQueue::Wait(uint32_t ms) {
  uint64_t now = plat::Clock::Milliseconds();
  for (const auto& [id, deadline] : timers_) {
    if (deadline <= now) return;
    ms = static_cast<uint32_t>(std::min<uint64_t>(ms, deadline - now));
  }
  TMutexLock lock(mutex_);
  plat::Clock::WaitFor(posted_, lock, ms, [this]() REQUIRES(mutex_) { return !messages_.empty(); });
}

size_t TMessageQueue::Pending() const {
  TMutexLock lock(mutex_);
  return messages_.size();
}

void TMessageQueue::BindToCurrentThread() { owner_ = std::this_thread::get_id(); }

bool TMessageQueue::IsOwnerThread() const { return owner_.load() == std::this_thread::get_id(); }
