#pragma once
// A database structure version in one of three forms; Kind says which counts.

#include <cstdint>
#include <string>

enum TVersionKind : uint8_t { vkDate = 0, vkNumber = 1, vkText = 2 };

struct TVersion {
  std::string Text;
  int32_t Number = 0;
  double Date = 0;  // days since 1899-12-30
  TVersionKind Kind = vkDate;
};

// 0 when compatible: two dates on the same day (the time of day does not
// count) or two equal numbers; -1 or 1 by their order otherwise; 254 when
// the kinds differ or both are texts.
int CompareVersions(const TVersion& a, const TVersion& b);

// A date as YYYY-MM-DD, a number in decimal, a text unchanged.
std::string VersionToText(const TVersion& v);
