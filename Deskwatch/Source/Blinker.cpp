#include "Blinker.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "Clock.h"

TBlinker& TBlinker::Get() {
  static TBlinker* blinker = new TBlinker();
  return *blinker;
}

TBlinker::TBlinker() {
  timer_ = new QTimer(this);
  timer_->setInterval(10);
  QObject::connect(timer_, &QTimer::timeout, this, [this] { RunDue(plat::Clock::Milliseconds()); });
}

void TBlinker::Register(const void* key, uint32_t period_ms, std::function<void()> callback) {
  const uint64_t now = plat::Clock::Milliseconds();
  for (TEntry& e : entries_) {
    if (e.Key == key) {
      e.PeriodMs = period_ms;
      e.Callback = std::move(callback);
      return;
    }
  }
  entries_.push_back({key, period_ms, std::move(callback), now});
  if (!timer_->isActive()) timer_->start();
}

void TBlinker::Unregister(const void* key) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [key](const TEntry& e) { return e.Key == key; }),
                 entries_.end());
  if (entries_.empty()) timer_->stop();
}

bool TBlinker::IsRegistered(const void* key) const {
  return std::any_of(entries_.begin(), entries_.end(), [key](const TEntry& e) { return e.Key == key; });
}

void TBlinker::RunDue(uint64_t now_ms) {
  // By key, not by index: a callback may register or unregister entries.
  std::vector<const void*> keys;
  keys.reserve(entries_.size());
  for (const TEntry& e : entries_) keys.push_back(e.Key);
  for (const void* key : keys) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [key](const TEntry& e) { return e.Key == key; });
    if (it == entries_.end() || now_ms <= it->LastMs + it->PeriodMs) continue;
    it->LastMs = now_ms;
    std::function<void()> callback = it->Callback;
    callback();
  }
}
