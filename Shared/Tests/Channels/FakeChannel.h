#pragma once
// A scripted channel and clock: bytes arrive at given ticks, each raw
// operation can be made to fail, and every call is recorded.

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "CustomChannel.h"

class FakeClock : public TChannelClock {
 public:
  explicit FakeClock(uint32_t start = 0) : now(start) {}
  uint32_t TickCount() override { return now; }
  void SleepMs(uint32_t ms) override {
    now += ms;
    ++sleeps;
  }
  uint32_t now;
  int sleeps = 0;
};

class FakeChannel : public TCustomChannel {
 public:
  explicit FakeChannel(FakeClock* clock) : TCustomChannel(clock), clock_(clock) {
    SetOnStatus([this](TCustomChannel* sender) {
      statuses.push_back(sender->Status());
      if (sender->Status() == refuse_status) throw std::runtime_error("refused");
    });
  }

  void SetAddress(const std::string& text) override { StoreAddress(text); }
  // Bytes that DoRead hands out from tick `at` on.
  void Arrive(uint32_t at, const std::string& bytes) { arrivals.push_back({at, bytes}); }
  using TCustomChannel::ErrorFlag;

  // Script.
  bool open_result = true;
  std::string open_error, close_error, io_error;
  int refuse_status = -1;
  // Record.
  std::vector<std::string> calls;
  std::vector<int> statuses;
  std::string written;

 protected:
  bool DoOpen() override {
    calls.push_back("DoOpen");
    if (!open_error.empty()) throw std::runtime_error(open_error);
    return open_result;
  }
  void DoClose() override {
    calls.push_back("DoClose");
    if (!close_error.empty()) throw std::runtime_error(close_error);
  }
  int32_t DoRead(void* buffer, int32_t count) override {
    calls.push_back("DoRead");
    if (!io_error.empty()) throw std::runtime_error(io_error);
    while (!arrivals.empty() && arrivals.front().at <= clock_->now) {
      ready += arrivals.front().bytes;
      arrivals.pop_front();
    }
    size_t n = std::min(ready.size(), static_cast<size_t>(count));
    ready.copy(static_cast<char*>(buffer), n);
    ready.erase(0, n);
    return static_cast<int32_t>(n);
  }
  void DoWrite(const void* buffer, int32_t count) override {
    calls.push_back("DoWrite");
    if (!io_error.empty()) throw std::runtime_error(io_error);
    written.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  }
  void DoPurge(bool, bool) override {
    calls.push_back("DoPurge");
    if (!io_error.empty()) throw std::runtime_error(io_error);
    ready.clear();
  }

 private:
  struct Arrival {
    uint32_t at;
    std::string bytes;
  };
  FakeClock* clock_;
  std::deque<Arrival> arrivals;
  std::string ready;
};
