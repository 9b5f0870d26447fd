#include "ClientEventQueue.h"

#include <algorithm>

#include "Exceptions.h"

namespace {
// Fewer dropped entries than this are left for Pop to skip.
constexpr size_t kCompactAbove = 64;
}  // namespace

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
    std::lock_guard<std::mutex> hold(mu_);
    Append(Entry{TClientEvent{kind, data}, 0});
  }
  if (on_push_) on_push_();
}

void TClientEventQueue::PushObjectStatus(int32_t objectId, const std::string& data) {
  {
    std::lock_guard<std::mutex> hold(mu_);
    auto older = status_.find(objectId);
    if (older != status_.end()) {
      Entry& e = items_[older->second - front_seq_];
      e.event = TClientEvent{};
      ++dropped_;
      status_.erase(older);
    }
    status_[objectId] = front_seq_ + items_.size();
    Append(Entry{TClientEvent{ceObjectStatus, data}, objectId});
    CompactIfSparse();
  }
  if (on_push_) on_push_();
}

void TClientEventQueue::Append(Entry entry) {
  items_.push_back(std::move(entry));
  not_empty_ = true;
}

void TClientEventQueue::CompactIfSparse() {
  if (dropped_ <= kCompactAbove || dropped_ <= items_.size() - dropped_) return;
  items_.erase(std::remove_if(items_.begin(), items_.end(), [](const Entry& e) { return e.event.Kind == 0; }),
               items_.end());
  dropped_ = 0;
  Reindex();
}

void TClientEventQueue::Reindex() {
  status_.clear();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].event.Kind == ceObjectStatus) status_[items_[i].object_id] = front_seq_ + i;
}

bool TClientEventQueue::Pop(TClientEvent& event) {
  std::lock_guard<std::mutex> hold(mu_);
  for (; !items_.empty(); items_.pop_front(), ++front_seq_) {
    Entry& e = items_.front();
    if (e.event.Kind == 0) {
      --dropped_;
      continue;
    }
    if (e.event.Kind == ceObjectStatus) status_.erase(e.object_id);
    event = std::move(e.event);
    items_.pop_front();
    ++front_seq_;
    if (items_.size() == dropped_) not_empty_ = false;
    return true;
  }
  not_empty_ = false;
  return false;
}

size_t TClientEventQueue::RemoveKind(uint8_t kind) {
  std::lock_guard<std::mutex> hold(mu_);
  size_t before = items_.size();
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [kind](const Entry& e) { return e.event.Kind == kind || e.event.Kind == 0; }),
               items_.end());
  size_t removed = before - items_.size() - dropped_;
  dropped_ = 0;
  Reindex();
  if (items_.empty()) not_empty_ = false;
  return removed;
}

size_t TClientEventQueue::Size() const {
  std::lock_guard<std::mutex> hold(mu_);
  return items_.size() - dropped_;
}
