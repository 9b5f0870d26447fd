/*
 * Keeps one connection's events in a deque under the queue lock, with an atomic not-empty flag
 * that NotEmpty reads without that lock and that Push, Pop and RemoveKind keep in step with the
 * deque. Push checks the kind first and calls the push hook only after the lock is released.
 */
#include "ClientEventQueue.h"

#include <algorithm>

#include "Exceptions.h"

bool IsClientEventKind(int kind) {
  switch (kind) {
    case ceAlarm:
    case ceSettingsChanged:
    case ceBackgroundChanged:
    case ceServerDisconnect:
    case ceMessage:
    case ceObjectStatus:
      return true;
    default:
      return false;
  }
}

void TClientEventQueue::Push(uint8_t kind, const std::string& data) {
  if (!IsClientEventKind(kind)) throw EBugCheckError("Unknown client event kind " + std::to_string(kind));
  {
    TMutexLock hold(mu_);
    items_.push_back(TClientEvent{kind, data});
    not_empty_ = true;
  }
  // The hook runs after the lock is dropped, so a woken Poll can take the event at once.
  if (on_push_) on_push_();
}

bool TClientEventQueue::Pop(TClientEvent& event) {
  TMutexLock hold(mu_);
  if (items_.empty()) return false;
  event = std::move(items_.front());
  items_.pop_front();
  if (items_.empty()) not_empty_ = false;
  return true;
}

size_t TClientEventQueue::RemoveKind(uint8_t kind) {
  TMutexLock hold(mu_);
  size_t before = items_.size();
  items_.erase(std::remove_if(items_.begin(), items_.end(), [kind](const TClientEvent& e) { return e.Kind == kind; }),
               items_.end());
  if (items_.empty()) not_empty_ = false;
  return before - items_.size();
}

size_t TClientEventQueue::Size() const {
  TMutexLock hold(mu_);
  return items_.size();
}
