#include "Version.h"

#include <cmath>
#include <cstdio>

#include "FbValue.h"

namespace {

// The day a date-time falls on (a negative date keeps its day in the integer part).
int64_t DayOf(double date) { return static_cast<int64_t>(std::trunc(date)); }

}  // namespace

int CompareVersions(const TVersion& a, const TVersion& b) {
  if (a.Kind != b.Kind) return 254;
  switch (a.Kind) {
    case vkDate: {
      int64_t da = DayOf(a.Date), db = DayOf(b.Date);
      return da == db ? 0 : (da < db ? -1 : 1);
    }
    case vkNumber:
      return a.Number == b.Number ? 0 : (a.Number < b.Number ? -1 : 1);
    default:
      return 254;
  }
}

std::string VersionToText(const TVersion& v) {
  switch (v.Kind) {
    case vkDate: {
      // 1858-11-17 based day number to a civil date.
      int64_t mjd = DayOf(v.Date) + plat::kFbDateOffset;
      int64_t j = mjd + 2400001 + 68569;
      int64_t c = 4 * j / 146097;
      j -= (146097 * c + 3) / 4;
      int64_t y = 4000 * (j + 1) / 1461001;
      j = j - 1461 * y / 4 + 31;
      int64_t m = 80 * j / 2447;
      int64_t d = j - 2447 * m / 80;
      j = m / 11;
      m = m + 2 - 12 * j;
      y = 100 * (c - 49) + y + j;
      char buf[96];
      std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                    static_cast<long long>(d));
      return buf;
    }
    case vkNumber:
      return std::to_string(v.Number);
    default:
      return v.Text;
  }
}
