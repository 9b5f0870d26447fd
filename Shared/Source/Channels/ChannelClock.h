#pragma once
// The time source of a channel: the shared clock by default, a scripted one in
// tests so that retry intervals and read time-outs pass without waiting.

#include <cstdint>

class TChannelClock {
 public:
  virtual ~TChannelClock() = default;
  // The system's 32-bit millisecond tick count.
  virtual uint32_t TickCount();
  virtual void SleepMs(uint32_t ms);

  // The clock of every channel that is given none; reads plat::Clock.
  static TChannelClock& Shared();
};
