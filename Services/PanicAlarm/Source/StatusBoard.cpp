#include "StatusBoard.h"

#include "ContextLightClient.h"

void TStatusBoard::Join(TContextLightClient& context) {
  TMutexLock hold(mu_);
  context.status_seen_ = last_change_;
}

void TStatusBoard::Leave(TContextLightClient& context) {
  TMutexLock hold(mu_);
  StopWaiting(context);
}

void TStatusBoard::StopWaiting(TContextLightClient& context) {
  if (!context.status_waiting_) return;
  size_t at = context.status_wait_slot_;
  waiting_[at] = waiting_.back();
  waiting_[at]->status_wait_slot_ = at;
  waiting_.pop_back();
  context.status_waiting_ = false;
}

void TStatusBoard::Set(int32_t objectId, std::shared_ptr<const std::string> event, const TSees& sees) {
  TMutexLock hold(mu_);
  uint32_t slot;
  if (uint32_t* found = index_.Find(objectId)) {
    slot = *found;
    changes_.erase(entries_[slot].change);
  } else if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    index_.Set(objectId, slot);
  } else {
    slot = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
    index_.Set(objectId, slot);
  }
  TEntry& entry = entries_[slot];
  entry.id = objectId;
  entry.change = ++last_change_;
  entry.event = std::move(event);
  changes_.emplace(entry.change, slot);
  // Woken under the lock: a connection stays alive until it has left.
  for (size_t i = 0; i < waiting_.size();) {
    TContextLightClient& c = *waiting_[i];
    if (!sees(c, objectId)) {
      ++i;
      continue;
    }
    StopWaiting(c);  // the last one moves to i
    c.Connection().Wake();
  }
}

void TStatusBoard::Forget(int32_t objectId) {
  TMutexLock hold(mu_);
  uint32_t* found = index_.Find(objectId);
  if (found == nullptr) return;
  uint32_t slot = *found;
  index_.Erase(objectId);
  changes_.erase(entries_[slot].change);
  entries_[slot] = TEntry();
  free_.push_back(slot);
}

std::shared_ptr<const std::string> TStatusBoard::Take(TContextLightClient& context, const TSees& sees) {
  TMutexLock hold(mu_);
  for (auto it = changes_.upper_bound(context.status_seen_); it != changes_.end(); ++it) {
    context.status_seen_ = it->first;
    const TEntry& entry = entries_[it->second];
    if (sees(context, entry.id)) return entry.event;
  }
  return nullptr;
}

bool TStatusBoard::Wait(TContextLightClient& context, const TSees& sees) {
  TMutexLock hold(mu_);
  for (auto it = changes_.upper_bound(context.status_seen_); it != changes_.end(); ++it) {
    if (sees(context, entries_[it->second].id)) return false;
    context.status_seen_ = it->first;
  }
  if (!context.status_waiting_) {
    context.status_waiting_ = true;
    context.status_wait_slot_ = waiting_.size();
    waiting_.push_back(&context);
  }
  return true;
}
