#pragma once
// Conversions between the system's date-time (days since 1899-12-30, time of
// day as the fraction) and the database's date (days since 1858-11-17) and
// time (1/10000 s since midnight).

#include <cstdint>

namespace plat {

struct FbTimestamp {
  int32_t date = 0;
  uint32_t time = 0;
};

// Rounds to the nearest 1/10000 s; a time that rounds up to midnight moves to
// the next day.
FbTimestamp DateTimeToFb(double value);
double FbToDateTime(FbTimestamp value);

// Days between 1858-11-17 and 1899-12-30.
constexpr int32_t kFbDateOffset = 15018;
constexpr uint32_t kFbTimeUnitsPerDay = 864000000u;

}  // namespace plat
