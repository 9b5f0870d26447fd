#pragma once
// Rotation and mirroring of rectangles and points about a centre, as the
// transform operations of controls use them. Document units.

#include <cstdint>
#include <vector>

#include "VektTypes.h"

struct TVektTransformParams {
  TPoint Center;
  int32_t Angle = 0;    // degrees, counter-clockwise on screen
  bool Mirror = false;  // mirror horizontally before rotating
};

// Both corners rotated (mirrored first), the result normalized.
TRect RotateRect(const TRect& rect, const TVektTransformParams& params);
TPoint RotatePoint(const TPoint& p, const TVektTransformParams& params);
void RotatePoints(std::vector<TPoint>& points, const TVektTransformParams& params);

inline int32_t MaxInt2(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t MinInt2(int32_t a, int32_t b) { return a < b ? a : b; }
