#pragma once
// A tick clock the test moves by hand, so gaps between bytes and receiver
// time-outs pass without waiting.

#include <cstdint>

#include "ChannelClock.h"

class TTestTickClock : public TChannelClock {
 public:
  explicit TTestTickClock(uint32_t start = 1000) : now(start) {}
  uint32_t TickCount() override { return now; }
  void SleepMs(uint32_t ms) override { now += ms; }
  void Advance(uint32_t ms) { now += ms; }
  uint32_t now;
};
