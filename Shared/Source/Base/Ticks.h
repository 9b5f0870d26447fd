#pragma once
// The system's 32-bit millisecond tick counter. Every time-out compares
// differences, so the counter's wrap after 49.7 days does no harm.

#include <cstdint>

#include "Clock.h"

inline uint32_t GetTickCount() { return plat::Clock::TickCount(); }

// Milliseconds since Start, modulo 2^32.
inline uint32_t TicksSince(uint32_t start) { return GetTickCount() - start; }

// True once more than Timeout milliseconds have passed since Start.
inline bool TimeoutElapsed(uint32_t start, uint32_t timeout) { return TicksSince(start) > timeout; }
