/*
 * Builds line-end decorations (open and double arrowheads, triangles, a swept arrow, a square, a
 * diamond, circles and a bracket) as small paths in a frame set by the direction from a
 * neighbouring point to the tip, and draws them on a canvas. GetLineCapInfo gives a style's
 * clamped size and its bounds in that frame; BuildLineCap fills point and type arrays through
 * TCapBuilder; DrawLineCap draws the circle styles as ellipses and the rest as a closed device
 * path; DrawPathCaps applies begin and end caps to the open figures of a path under a guard that
 * restores the canvas pen and brush. Coordinates are computed in long double and saturated to
 * int32.
 */
#include "LineCaps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "PathDraw.h"
#include "VektCanvas.h"
#include "VektMath.h"

namespace {

// Clamping before the cast pins out-of-range values to the int32 limits instead of an undefined
// conversion.
int32_t Saturate(long double v) {
  return static_cast<int32_t>(std::clamp<long double>(v, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

TPoint RoundPoint(long double x, long double y) {
  // nearbyintl rounds in the current rounding mode, half to even by default.
  return TPoint{Saturate(std::nearbyintl(x)), Saturate(std::nearbyintl(y))};
}

TPoint Offset(TPoint a, long double x, long double y) {
  return TPoint{Saturate(std::nearbyintl(a.X + x)), Saturate(std::nearbyintl(a.Y + y))};
}

// Builds the figures of one cap along the line from `from` to the tip Q.
class TCapBuilder {
 public:
  // The output arrays are cleared here, so each build starts from empty data.
  TCapBuilder(TPoint from, TPoint tip, TLineCapData& data) : q_(tip), data_(data) {
    const long double dx = static_cast<long double>(tip.X) - from.X;
    const long double dy = static_cast<long double>(tip.Y) - from.Y;
    const long double len = std::sqrt(dx * dx + dy * dy);
    // For a zero-length line the unit vector stays zero and B returns the tip for every distance.
    if (len > 0) {
      ux_ = dx / len;
      uy_ = dy / len;
    }
    data_.Points.clear();
    data_.Types.clear();
  }

  TPoint Q() const { return q_; }
  // Unit vector from `from` toward the tip; zero for a line of zero length.
  long double Ux() const { return ux_; }
  long double Uy() const { return uy_; }

  // The point x units back from the tip toward `from`; negative x lies beyond the tip.
  TPoint B(long double x) const { return RoundPoint(q_.X - ux_ * x, q_.Y - uy_ * x); }

  // n(T - A) = (v.y, -v.x), whole or halved (truncating).
  static void Normal(TPoint a, TPoint t, bool half, long double& nx, long double& ny) {
    // 64-bit differences of int32 points cannot overflow. The normal is T - A turned a quarter,
    // e.g. (10, 0) gives (0, -10), so wings reach as far sideways as A lies from T; halving
    // truncates toward zero, 7 giving 3 and -7 giving -3.
    const int64_t vx = int64_t{t.X} - a.X;
    const int64_t vy = int64_t{t.Y} - a.Y;
    nx = static_cast<long double>(half ? vy / 2 : vy);
    ny = static_cast<long double>(half ? -vx / 2 : -vx);
  }

  // Two open two-point figures from T: an open arrowhead with its tip at T.
  void V(TPoint a, TPoint t, bool half) {
    long double nx, ny;
    Normal(a, t, half, nx, ny);
    // For style -1 with size 10, A lies 5 behind the tip and each wing ends 5 to one side of it, a
    // right-angled head.
    Figure({t, Offset(a, nx, ny)}, ptEndNode);
    Figure({t, Offset(a, -nx, -ny)}, ptEndNode);
  }

  // A closed triangle, apex T, base through A.
  void Tri(TPoint a, TPoint t, bool half) {
    long double nx, ny;
    Normal(a, t, half, nx, ny);
    // Apex first, then both base corners, the last one closing the triangle.
    Figure({t, Offset(a, nx, ny), Offset(a, -nx, -ny)}, ptEndNodeClose);
  }

  // Points as nodes, the last one ending the figure with `end`.
  void Figure(std::initializer_list<TPoint> points, TPointType end) {
    // Each call in this file passes at least two points, so back() always has an entry to mark.
    for (const TPoint& p : points) {
      data_.Points.push_back(p);
      data_.Types.push_back(ptNode);
    }
    data_.Types.back() = end;
  }

  // Raw append for the curved shapes that need control points.
  void Push(TPoint p, TPointType type) {
    data_.Points.push_back(p);
    data_.Types.push_back(type);
  }

 private:
  TPoint q_;
  long double ux_ = 0;
  long double uy_ = 0;
  TLineCapData& data_;
};

// The unit vector of n(Q - P), zero when P = Q.
void UnitNormal(TPoint q, TPoint p, long double& x, long double& y) {
  const long double vx = static_cast<long double>(q.X) - p.X;
  const long double vy = static_cast<long double>(q.Y) - p.Y;
  const long double len = std::sqrt(vx * vx + vy * vy);
  x = y = 0;
  if (len > 0) {
    // Same direction as TCapBuilder::Normal, scaled to length 1.
    x = vy / len;
    y = -vx / len;
  }
}

// r lies s behind the tip, with notch and c a little ahead of it on the line. The figure runs tip,
// one wing, a cubic in to the notch, a mirrored cubic out to the other wing, and closes; the
// halved normal puts the wings s/2 to each side.
void SweptArrow(TCapBuilder& b, long double s) {
  const TPoint q = b.Q();
  const TPoint r = b.B(s);
  const TPoint notch = b.B(s - 0.1144L * s);
  const TPoint c = b.B(s - 0.0731L * s);
  long double hx, hy;
  TCapBuilder::Normal(r, q, true, hx, hy);
  long double ux, uy, wx, wy;
  UnitNormal(q, c, ux, uy);
  UnitNormal(q, notch, wx, wy);
  // Control offsets scale with s and are rounded; their negated copies below keep the shape
  // symmetric about the line.
  const long double cu = std::nearbyintl(0.4L * s * ux), cv = std::nearbyintl(0.4L * s * uy);
  const long double nu = std::nearbyintl(0.1875L * s * wx), nv = std::nearbyintl(0.1875L * s * wy);
  b.Push(q, ptNode);
  b.Push(Offset(r, hx, hy), ptNode);
  b.Push(Offset(c, cu, cv), ptControl);
  b.Push(Offset(notch, nu, nv), ptControl);
  b.Push(notch, ptNode);
  b.Push(Offset(notch, -nu, -nv), ptControl);
  b.Push(Offset(c, -cu, -cv), ptControl);
  b.Push(Offset(r, -hx, -hy), ptEndNodeClose);
}

// A circle of radius r about Q as four cubic arcs, laid out in the cap's
// frame like every other cap: nodes ahead, beside, behind and on the other
// side of the tip.
void Circle(TCapBuilder& b, int32_t r) {
  const TPoint q = b.Q();
  // The rounded cubic handle length for a quarter of a circle of radius r.
  const long double k = std::nearbyintl(0.5522847498L * r);
  const long double ax = b.Ux(), ay = b.Uy();  // along the line
  // For a zero-length line both axes are zero and every point falls on Q.
  const long double bx = ay, by = -ax;         // across it, as n(v)
  auto at = [&](long double along, long double across) {
    return Offset(q, along * ax + across * bx, along * ay + across * by);
  };
  b.Push(at(r, 0), ptNode);
  b.Push(at(r, k), ptControl);
  b.Push(at(k, r), ptControl);
  b.Push(at(0, r), ptNode);
  b.Push(at(-k, r), ptControl);
  b.Push(at(-r, k), ptControl);
  b.Push(at(-r, 0), ptNode);
  b.Push(at(-r, -k), ptControl);
  b.Push(at(-k, -r), ptControl);
  b.Push(at(0, -r), ptEndNodeClose);
  b.Push(at(k, -r), ptControl);
  b.Push(at(r, -k), ptControl);
}

// Selects a pen and brush for the time of a cap and puts the former ones back.
class TCapPenGuard {
 public:
  // The pen and brush saved here are put back once, by the destructor, however often Select ran.
  explicit TCapPenGuard(TVektCanvas& canvas) : canvas_(canvas), pen_(canvas.Pen), brush_(canvas.Brush) {}
  ~TCapPenGuard() {
    canvas_.Pen = pen_;
    canvas_.Brush = brush_;
  }
  TCapPenGuard(const TCapPenGuard&) = delete;
  TCapPenGuard& operator=(const TCapPenGuard&) = delete;

  void Select(const TLineCapPaint& cap, int32_t penWidth) {
    TVektPen pen;
    pen.Mode = pmCopy;
    pen.Width = penWidth;
    // clNone means no outline (clear pen) and, below, no fill (clear brush).
    if (cap.OutlineColor == clNone) {
      pen.Style = psClear;
    } else {
      pen.Style = psInsideFrame;
      pen.Color = cap.OutlineColor;
    }
    TVektBrush brush;
    if (cap.FillColor == clNone) {
      brush.Style = bsClear;
    } else {
      brush.Style = bsSolid;
      brush.Color = cap.FillColor;
    }
    canvas_.Pen = pen;
    canvas_.Brush = brush;
  }

 private:
  TVektCanvas& canvas_;
  TVektPen pen_;
  TVektBrush brush_;
};

}  // namespace

bool GetLineCapInfo(int32_t style, TLineCapData& data, int32_t size) {
  if (!IsLineCapStyle(style)) return false;
  // Negative sizes count as 0; d and q truncate, so size 5 gives d = 2 and q = 1.
  const int64_t s = std::max(size, 0);
  const int64_t d = s / 2;
  const int64_t q = s / 4;
  int64_t l, t, r, b;
  switch (style) {
    // These match the built shapes read in the cap's frame: Left and Right along the line,
    // negative behind the tip and positive beyond it; Top and Bottom across it.
    case -1: l = -d, t = -d, r = 0, b = d; break;
    case -2: case -5: l = -s, t = -d, r = 0, b = d; break;
    case -3: l = 0, t = -d, r = d, b = d; break;
    case -4: l = -d, t = -d, r = d, b = d; break;
    // The second arrow of the narrow double arrows reaches 1.7 S behind the
    // tip (-6) and 0.7 S behind it (-8).
    case -6: l = -((17 * s + 9) / 10), t = -d, r = 0, b = d; break;
    case -7: l = 0, t = -d, r = s, b = d; break;
    case -8: l = -((7 * s + 9) / 10), t = -d, r = s, b = d; break;
    case -14: case -15: case -17: l = -d, t = -d, r = d, b = d; break;
    case -16: l = -q, t = -q, r = q, b = q; break;
    default: l = -s, t = -d, r = 0, b = d; break;  // -9 .. -13, -18
  }
  // The clamped size is stored, so BuildLineCap works from the same value.
  data.Size = static_cast<int32_t>(s);
  data.Bounds = TRect{Saturate(l), Saturate(t), Saturate(r), Saturate(b)};
  return true;
}

bool BuildLineCap(int32_t style, TPoint from, TPoint tip, int32_t size, TLineCapData& data) {
  // Fails only for a style outside the known set.
  if (!GetLineCapInfo(style, data, size)) return false;
  const long double s = data.Size;
  TCapBuilder b(from, tip, data);
  const TPoint q = tip;
  switch (style) {
    case -1: b.V(b.B(s / 2), q, false); break;
    case -2:
      b.V(b.B(s / 2), q, false);
      b.V(b.B(s), b.B(s / 2), false);
      break;
    // A negative distance places A beyond the tip, so the V opens ahead of it.
    case -3: b.V(b.B(-s / 2), q, false); break;
    case -4:
      b.V(b.B(-s / 2), q, false);
      b.V(q, b.B(s / 2), false);
      break;
    // With the halved normal, A at s behind gives wings s/2 to each side, narrower than style -1.
    case -5: b.V(b.B(s), q, true); break;
    case -6:
      b.V(b.B(s), q, true);
      b.V(b.B(1.7L * s), b.B(0.7L * s), true);
      break;
    case -7: b.V(b.B(-s), q, true); break;
    case -8:
      b.V(b.B(-s), q, true);
      b.V(b.B(-0.3L * s), b.B(0.7L * s), true);
      break;
    case -9: SweptArrow(b, s); break;
    // Styles -10 and -11 point their apexes at the tip; -12 and -13 swap apex and base.
    case -10: b.Tri(b.B(s), q, true); break;
    case -11:
      b.Tri(b.B(s / 2), q, false);
      b.Tri(b.B(s), b.B(s / 2), false);
      break;
    case -12: b.Tri(q, b.B(s), true); break;
    case -13:
      b.Tri(q, b.B(s / 2), false);
      b.Tri(b.B(s / 2), b.B(s), false);
      break;
    case -14: {
      const TPoint c = b.B(s / 2);
      // u is the vector from c to the tip, about s/2 long; the corners c ± n and c ± n + 2u make a
      // square of side about s centred on the tip.
      long double ux = static_cast<long double>(q.X) - c.X, uy = static_cast<long double>(q.Y) - c.Y;
      long double nx, ny;
      TCapBuilder::Normal(c, q, false, nx, ny);
      b.Figure({Offset(c, nx, ny), Offset(c, nx + 2 * ux, ny + 2 * uy), Offset(c, -nx + 2 * ux, -ny + 2 * uy), Offset(c, -nx, -ny)},
               ptEndNodeClose);
      break;
    }
    case -15: Circle(b, data.Size / 2); break;
    case -16: Circle(b, data.Size / 4); break;
    case -17: {
      const TPoint c = b.B(s / 2);
      long double nx, ny;
      TCapBuilder::Normal(c, q, false, nx, ny);
      // c reflected through the tip, giving a diamond with corners behind, beside and ahead of it.
      const TPoint opposite{Saturate(2.0L * q.X - c.X), Saturate(2.0L * q.Y - c.Y)};
      b.Figure({c, Offset(q, nx, ny), opposite, Offset(q, -nx, -ny)}, ptEndNodeClose);
      break;
    }
    case -18: {
      const TPoint c = b.B(s / 2);
      // Arms run from s/3 behind along both sides to the tip and are joined across it; the figure
      // stays open.
      const TPoint back = b.B(s / 3);
      long double nx, ny;
      TCapBuilder::Normal(c, q, false, nx, ny);
      b.Figure({Offset(back, nx, ny), Offset(q, nx, ny), Offset(q, -nx, -ny), Offset(back, -nx, -ny)}, ptEndNode);
      break;
    }
  }
  return true;
}

void DrawLineCap(TVektCanvas& canvas, int32_t style, TPoint from, int32_t size, TPoint tip) {
  if (!IsLineCapStyle(style)) return;
  // Radii s/2 and s/4 as in the bounds; the box spans tip - r to tip + r + 1.
  if (style == -15 || style == -16) {
    const int64_t r = style == -15 ? std::max(size, 0) / 2 : std::max(size, 0) / 4;
    canvas.Ellipse(Saturate(tip.X - r), Saturate(tip.Y - r), Saturate(tip.X + r + 1.0L), Saturate(tip.Y + r + 1.0L));
    return;
  }
  TLineCapData data;
  if (!BuildLineCap(style, from, tip, size, data)) return;
  // Stroking and filling a device path at once closes its open figures.
  for (TPointType& t : data.Types)
    if (t == ptEndNode) t = ptEndNodeClose;
  QPainterPath path;
  bool complete = false;
  // Nothing is drawn when CreatePath fails.
  if (CreatePath(path, data.Points, data.Types, true, true, complete, false, nullptr)) canvas.DrawPath(path, true);
}

void DrawPathCaps(TVektCanvas& canvas, int32_t penWidth, const TLineCapPaint& beginCap, const TPathInfo& info,
                  const TPointTypeArray& types, const TPointArray& points, const TLineCapPaint& endCap) {
  // Info for other arrays, or invalid info, draws nothing.
  if (info.PointCount != static_cast<int64_t>(points.size()) || types.size() != points.size() || !info.IsValid)
    return;
  const bool drawBegin = IsLineCapStyle(beginCap.Style);
  const bool drawEnd = IsLineCapStyle(endCap.Style);
  if (!drawBegin && !drawEnd) return;
  TCapPenGuard guard(canvas);
  for (const TPathFigureInfo& fig : info.Figures) {
    // Closed and single-node figures get no caps, which also keeps FirstNode + 1 and LastNode - 1
    // inside the figure.
    if (fig.IsClosed || fig.LastNode <= fig.FirstNode) continue;
    if (drawBegin) {
      // Selected before each cap, since begin and end caps can differ in colours.
      guard.Select(beginCap, penWidth);
      // The tip is the figure's first node and the direction comes from the point after it, so the
      // cap points outward; the end cap mirrors this.
      DrawLineCap(canvas, beginCap.Style, points[fig.FirstNode + 1], beginCap.Size, points[fig.FirstNode]);
    }
    if (drawEnd) {
      guard.Select(endCap, penWidth);
      DrawLineCap(canvas, endCap.Style, points[fig.LastNode - 1], endCap.Size, points[fig.LastNode]);
    }
  }
}
