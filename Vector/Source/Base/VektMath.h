#pragma once
// Integer arithmetic exactly as the engine's documents were computed:
// MulDiv with a 64-bit intermediate rounding halves away from zero, "round"
// rounding halves to even, "div" truncating toward zero.

#include <climits>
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

// Document arithmetic runs in 64 bits, so sums and differences of 32-bit
// units never wrap; a result stored back as a unit saturates at the ends
// of the 32-bit range: a rectangle reaching past the last unit ends there.
inline int32_t Clamp32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}
inline int32_t ClampedSum(int64_t a, int64_t b) { return Clamp32(a + b); }
// A floating value rounded half to even and saturated (NaN gives 0).
inline int32_t ClampRound(long double v) {
  if (!(v == v)) return 0;
  if (v <= static_cast<long double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<long double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyintl(v));
}

// Truncated toward zero and saturated (NaN gives 0).
inline int32_t ClampTrunc(long double v) {
  if (!(v == v)) return 0;
  if (v <= static_cast<long double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<long double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// a * b / c rounded as MulDiv, for 64-bit operands, saturated into 32 bits;
// 0 when c is 0.
inline int32_t MulDivClamped(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  __int128 num = static_cast<__int128>(a) * b;
  bool negative = (num < 0) != (c < 0);
  unsigned __int128 n = num < 0 ? static_cast<unsigned __int128>(-num) : static_cast<unsigned __int128>(num);
  unsigned __int128 d = c < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(c)) : static_cast<unsigned __int128>(c);
  unsigned __int128 q = (n + d / 2) / d;
  if (negative) return q > 2147483648u ? INT32_MIN : static_cast<int32_t>(-static_cast<int64_t>(q));
  return q > 2147483647u ? INT32_MAX : static_cast<int32_t>(q);
}

// "div": integer division truncating toward zero (C++ already does).
inline int32_t Div(int32_t a, int32_t b) { return a / b; }
