#pragma once
// Integer arithmetic exactly as the engine's documents were computed:
// MulDiv with a 64-bit intermediate rounding halves away from zero, "round"
// rounding halves to even, "div" truncating toward zero.

#include <cmath>
#include <cstdint>

// a * b / c with a 64-bit intermediate, rounded to nearest, halves away from
// zero; -1 when c is 0 or the result does not fit 32 bits, as the platform does.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t num = static_cast<int64_t>(a) * b;
  bool negative = (num < 0) != (c < 0);
  uint64_t n = num < 0 ? static_cast<uint64_t>(-(num + 1)) + 1 : static_cast<uint64_t>(num);
  uint64_t d = c < 0 ? static_cast<uint64_t>(-(static_cast<int64_t>(c))) : static_cast<uint64_t>(c);
  uint64_t q = (n + d / 2) / d;
  if (q > (negative ? 2147483648ULL : 2147483647ULL)) return -1;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

// "round": to nearest, halves to even (banker's rounding).
inline int64_t RoundEven(long double v) { return static_cast<int64_t>(std::nearbyintl(v)); }
inline int64_t RoundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// "trunc": toward zero.
inline int64_t TruncTowardZero(long double v) { return static_cast<int64_t>(v); }

// "div": integer division truncating toward zero (C++ already does).
inline int32_t Div(int32_t a, int32_t b) { return a / b; }
