#pragma once
// The engine's plain geometry records. Coordinates are document units or
// client pixels, whichever the caller works in; rectangles exclude their
// right and bottom edges.

#include <cstdint>

#include "VektMath.h"

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
  // Saturated: the edges may lie further apart than 32 bits reach.
  int32_t Width() const { return Clamp32(static_cast<int64_t>(Right) - Left); }
  int32_t Height() const { return Clamp32(static_cast<int64_t>(Bottom) - Top); }
};

inline TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
