/*
 * Rotates and mirrors points about a centre through 64-bit offsets, with exact coordinate swaps
 * for quarter turns and trigonometry otherwise; rectangles and point lists go through the same
 * point rotation.
 */
#include "VektTransform.h"

#include <cmath>

#include "VektMath.h"
#include "VektUtils.h"

TPoint RotatePoint(const TPoint& p, const TVektTransformParams& params) {
  // Exact quarter turns keep integer coordinates without any rounding noise.
  int64_t dx = params.Mirror ? int64_t{params.Center.X} - p.X : int64_t{p.X} - params.Center.X;
  int64_t dy = int64_t{p.Y} - params.Center.Y;
  int64_t x, y;
  // Brings any angle into 0..359, so -90 takes the 270 case.
  int angle = ((params.Angle % 360) + 360) % 360;
  switch (angle) {
    case 0: x = dx; y = dy; break;
    // Screen Y grows downward, so a counter-clockwise quarter turn maps offset (10, 0) to (0,
    // -10), above the centre.
    case 90: x = dy; y = -dx; break;
    case 180: x = -dx; y = -dy; break;
    case 270: x = -dy; y = dx; break;
    default: {
      // Negated for the same downward Y axis.
      long double theta = -static_cast<long double>(params.Angle) * 3.14159265358979323846L / 180.0L;
      long double c = std::cos(theta), s = std::sin(theta);
      x = RoundEven(c * dx - s * dy);
      y = RoundEven(s * dx + c * dy);
    }
  }
  return Point(static_cast<int32_t>(x + params.Center.X), static_cast<int32_t>(y + params.Center.Y));
}

TRect RotateRect(const TRect& rect, const TVektTransformParams& params) {
  TPoint a = RotatePoint(Point(rect.Left, rect.Top), params);
  TPoint b = RotatePoint(Point(rect.Right, rect.Bottom), params);
  // Only two corners are rotated and they can come out swapped: (10, 10) about (0, 0) by 90
  // becomes (10, -10), which NormalizeRect then receives.
  return NormalizeRect(Rect(a.X, a.Y, b.X, b.Y));
}

void RotatePoints(std::vector<TPoint>& points, const TVektTransformParams& params) {
  for (TPoint& p : points) p = RotatePoint(p, params);
}
