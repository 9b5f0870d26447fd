#include "ClientEventQueue.h"

#include <algorithm>

#include "Exceptions.h"

namespace {
// Fewer dropped entries than this are left for Pop to skip.
constexpr size_t kCompactAbove = 64;
// Up to this many entries a queue is searched for an object's status.
constexpr size_t kIndexAbove = 32;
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
    Append(Entry{TClientEvent{kind, data}, nullptr, 0});
  }
  if (on_push_) on_push_();
}

void TClientEventQueue::PushObjectStatus(int32_t objectId, std::shared_ptr<const std::string> data) {
  {
    std::lock_guard<std::mutex> hold(mu_);
    if (Entry* older = FindStatus(objectId)) {
      older->event.Kind = 0;
      older->status.reset();
      ++dropped_;
    }
    if (indexed_) index_.Set(objectId, static_cast<uint32_t>(front_seq_ + items_.size()));
    Append(Entry{TClientEvent{ceObjectStatus, std::string()}, std::move(data), objectId});
    CompactIfSparse();
    if (!indexed_ && items_.size() > kIndexAbove) Reindex();
  }
  if (on_push_) on_push_();
}

TClientEventQueue::Entry* TClientEventQueue::FindStatus(int32_t objectId) {
  if (indexed_) {
    uint32_t* seq = index_.Find(objectId);
    return seq == nullptr ? nullptr : &items_[static_cast<uint32_t>(*seq - static_cast<uint32_t>(front_seq_))];
  }
  for (Entry& e : items_)
    if (e.status && e.object_id == objectId) return &e;
  return nullptr;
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
  if (indexed_) Reindex();
}

void TClientEventQueue::Reindex() {
  index_.Clear();
  indexed_ = true;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].status)
      index_.Set(items_[i].object_id, static_cast<uint32_t>(front_seq_ + i));
}

void TClientEventQueue::Drained() {
  // Back to searching: a monitor that catches up holds no index.
  items_.clear();
  dropped_ = 0;
  if (indexed_) {
    indexed_ = false;
    index_.Clear();
  }
  not_empty_ = false;
}

bool TClientEventQueue::Pop(TClientEvent& event) {
  std::lock_guard<std::mutex> hold(mu_);
  for (; !items_.empty(); items_.pop_front(), ++front_seq_) {
    Entry& e = items_.front();
    if (e.event.Kind == 0) {
      --dropped_;
      continue;
    }
    if (e.status) {
      // Only these are indexed; a 207 pushed as a plain event keeps its data.
      if (indexed_) index_.Erase(e.object_id);
      e.event.Data = *e.status;
    }
    event = std::move(e.event);
    items_.pop_front();
    ++front_seq_;
    if (items_.size() == dropped_) Drained();
    return true;
  }
  Drained();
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
  if (items_.empty())
    Drained();
  else if (indexed_)
    Reindex();
  return removed;
}

size_t TClientEventQueue::Size() const {
  std::lock_guard<std::mutex> hold(mu_);
  return items_.size() - dropped_;
}
