/*
 * Provides helpers shared by the shape controls. They read the panel's scale and options, with
 * defaults when there is no owner. They also read pen parameters and inflate rectangles with
 * saturating sums. Finally, they build QRegions and run 64-bit point tests that agree with those
 * regions.
 */
#include "VektShapeUtils.h"

#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>

int32_t ShapeScale(const TVektControl* control) {
  // Without a control or an owning panel the scale is 100 percent.
  return control && control->Owner() ? control->Owner()->Scale() : 100;
}

bool ShapeSelectAsFilled(const TVektControl* control) {
  return control && control->Owner() && control->Owner()->SelectAsFilled();
}

TShapePen ShapePenParams(const TPenProp* pen, int32_t scale) {
  TShapePen p;
  // A null pen leaves the TShapePen defaults: width 0, style psClear, not geometric.
  if (pen) pen->GetPenParams(p.Width, p.Style, scale, p.Geometric);
  return p;
}

TRect InflateRect(const TRect& r, int32_t d) { return InflateRect(r, d, d); }

TRect InflateRect(const TRect& r, int32_t dx, int32_t dy) {
  // A positive d grows every side and a negative one shrinks it. d is widened before negation so
  // INT32_MIN does not overflow, and ClampedSum saturates rather than wrapping.
  return Rect(ClampedSum(r.Left, -int64_t{dx}), ClampedSum(r.Top, -int64_t{dy}), ClampedSum(r.Right, dx),
              ClampedSum(r.Bottom, dy));
}

namespace {

// Regions are built over a box that Qt's int geometry can hold.
QRect ToQRect(const TRect& r) {
  // The extents are computed in 64 bits. An empty or inverted rectangle gives an empty QRect, and
  // each extent is capped at INT32_MAX / 2.
  int64_t w = static_cast<int64_t>(r.Right) - r.Left, h = static_cast<int64_t>(r.Bottom) - r.Top;
  if (w <= 0 || h <= 0) return {};
  return QRect(r.Left, r.Top, static_cast<int>(std::min<int64_t>(w, INT32_MAX / 2)),
               static_cast<int>(std::min<int64_t>(h, INT32_MAX / 2)));
}

}  // namespace

QRegion RectRegion(const TRect& r) { return QRegion(ToQRect(r)); }

QRegion EllipseRegion(const TRect& r) {
  QRect q = ToQRect(r);
  if (q.isEmpty()) return {};
  return QRegion(q, QRegion::Ellipse);
}

QRegion RoundRectRegion(const TRect& r, int32_t w, int32_t h) {
  QRect q = ToQRect(r);
  if (q.isEmpty()) return {};
  // Corner sizes of 0 or 1 give a plain rectangle. Otherwise the radii are half of W and H, each
  // capped at the rectangle's size, so W 20 on a rectangle 10 wide gives radius 5.
  if (w <= 1 || h <= 1) return QRegion(q);
  QPainterPath path;
  path.addRoundedRect(QRectF(q), std::min(w, q.width()) / 2.0, std::min(h, q.height()) / 2.0);
  // The path is flattened to a polygon, so the corners become short straight segments.
  return QRegion(path.toFillPolygon().toPolygon());
}

bool PtInRectWide(const TRect& r, int64_t x, int64_t y) {
  // The test is half-open: Right and Bottom are excluded, as in the regions.
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

bool PtInEllipseWide(const TRect& r, int64_t x, int64_t y) {
  if (!PtInRectWide(r, x, y)) return false;
  long double rx = (static_cast<long double>(r.Right) - r.Left) / 2, ry = (static_cast<long double>(r.Bottom) - r.Top) / 2;
  // The pixel centre is tested against the ellipse scaled to unit radii. In the rectangle
  // 0,0,10,10, pixel (0,0) gives dx = dy = -0.9; the sum is 1.62, so the pixel is outside.
  long double dx = (x + 0.5L - r.Left - rx) / rx, dy = (y + 0.5L - r.Top - ry) / ry;
  return dx * dx + dy * dy <= 1;
}

bool PtInRoundRectWide(const TRect& r, int64_t w, int64_t h, int64_t x, int64_t y) {
  if (!PtInRectWide(r, x, y)) return false;
  int64_t rw = static_cast<int64_t>(r.Right) - r.Left, rh = static_cast<int64_t>(r.Bottom) - r.Top;
  long double ax = std::min(w, rw) / 2.0L, ay = std::min(h, rh) / 2.0L;
  // Corners half a pixel or less in radius make a plain rectangle.
  if (ax <= 0.5L || ay <= 0.5L) return true;
  long double px = x + 0.5L, py = y + 0.5L;
  // The centre of the corner ellipse nearest to the point, when the point
  // lies in a corner square.
  long double cx = px < r.Left + ax ? r.Left + ax : px > r.Right - ax ? r.Right - ax : px;
  long double cy = py < r.Top + ay ? r.Top + ay : py > r.Bottom - ay ? r.Bottom - ay : py;
  // The nearest corner centre shares an axis with the point only when the point lies outside every
  // corner square, so it is inside.
  if (cx == px || cy == py) return true;
  long double dx = (px - cx) / ax, dy = (py - cy) / ay;
  return dx * dx + dy * dy <= 1;
}
