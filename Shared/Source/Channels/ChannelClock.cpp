/*
 * Forwards ticks and sleeps to plat::Clock; Shared returns one function-local static instance.
 */
#include "ChannelClock.h"

#include "Clock.h"

uint32_t TChannelClock::TickCount() { return plat::Clock::TickCount(); }

void TChannelClock::SleepMs(uint32_t ms) { plat::Clock::SleepMs(ms); }

TChannelClock& TChannelClock::Shared() {
  static TChannelClock clock;
  return clock;
}
