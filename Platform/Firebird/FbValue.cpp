#include "FbValue.h"

#include <cmath>

namespace plat {

// A negative system date-time keeps the time of day as a positive fraction
// (-1.25 is 1899-12-29 06:00), so days and time are split on the absolute value.
FbTimestamp DateTimeToFb(double value) {
  double days = std::trunc(value);
  double fraction = std::fabs(value - days);
  auto units = static_cast<int64_t>(std::llround(fraction * kFbTimeUnitsPerDay));
  int32_t day = static_cast<int32_t>(days);
  if (units >= kFbTimeUnitsPerDay) {
    units -= kFbTimeUnitsPerDay;
    day += value < 0 ? -1 : 1;
  }
  return FbTimestamp{day + kFbDateOffset, static_cast<uint32_t>(units)};
}

double FbToDateTime(FbTimestamp value) {
  double days = static_cast<double>(value.date - kFbDateOffset);
  double fraction = static_cast<double>(value.time) / kFbTimeUnitsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

}  // namespace plat
