#pragma once
// The blink schedule of the plan's controls: each entry (keyed by its
// control) calls its callback on the main thread once its period has passed
// since the last call. One timer of the main thread checks every 10 ms, so
// an entry runs at most once per check however long the thread was busy:
// nothing queues up behind a slow paint. One per process; main thread only.

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

class TBlinker : public QObject {
 public:
  static TBlinker& Get();

  // Adds or replaces the entry of Key; its first call comes one period on.
  void Register(const void* key, uint32_t period_ms, std::function<void()> callback);
  void Unregister(const void* key);
  bool IsRegistered(const void* key) const;
  size_t Count() const { return entries_.size(); }
  // Runs every entry whose period has passed at NowMs (tests call it with
  // the time they want).
  void RunDue(uint64_t now_ms);

 private:
  TBlinker();
  struct TEntry {
    const void* Key;
    uint32_t PeriodMs;
    std::function<void()> Callback;
    uint64_t LastMs;
  };
  std::vector<TEntry> entries_;
  QTimer* timer_ = nullptr;
};
