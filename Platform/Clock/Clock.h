#pragma once
// The one clock every interval of the system is read through (reconnects,
// keepalives, batch timers, Poll waits, channel time-outs). Tests speed it up
// so that a 60 s wait passes in well under a second of real time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Mutex.h"

namespace plat {

class Clock {
 public:
  // Milliseconds since an arbitrary start, on the sped-up time line; wraps
  // like the system's 32-bit tick counter.
  static uint32_t TickCount();
  // The same, 64 bits wide (never wraps).
  static uint64_t Milliseconds();
  // Sleeps for ms on the sped-up time line.
  static void SleepMs(uint32_t ms);
  // Real time that corresponds to ms on the sped-up time line.
  static std::chrono::nanoseconds ToReal(uint32_t ms);

  // Waits on cv for at most ms (sped-up) or until pred() holds; returns pred().
  template <class Pred>
  static bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                      uint32_t ms, Pred pred) {
    return cv.wait_for(lock, ToReal(ms), pred);
  }
  template <class Pred>
  static bool WaitFor(std::condition_variable& cv, TMutexLock& lock, uint32_t ms, Pred pred) {
    return cv.wait_for(lock.Unique(), ToReal(ms), pred);
  }

  // Tests only: time runs factor times faster (1 = real time). Ticks stay
  // continuous across a change.
  static void SetSpeed(double factor);
  static double Speed();
  // Tests only: moves the tick count so that it wraps after ms.
  static void SetTickBase(uint32_t tick);
};

}  // namespace plat
