/*
 * Walks a path's figures segment by segment and reports them to a sink, together with the integer
 * geometry that the hit-test sink builds on. WalkPath follows the figure analysis and hands each
 * straight segment to the sink as a piece. Each curve is either taken whole by the sink, skipped,
 * or halved by TBezierFlattener into rounded straight pieces. THitTestSink uses those pieces for
 * the stroke test, the even-odd inside test and the nearest point, and drops curves whose bounding
 * box cannot affect any of them. Products of coordinates are taken in 128-bit integers, so
 * comparisons of 32-bit coordinates are exact.
 */
#include "PathWalk.h"

#include <algorithm>
#include <cmath>

#include "VektMath.h"

namespace {

using int128 = __int128;

// A sub-curve below this many halvings spans far less than a unit for any
// 32-bit coordinates; emitting its chord keeps degenerate curves finite.
constexpr int kMaxHalvings = 40;
// Vertices are whole units, so a finer tolerance only multiplies pieces.
constexpr long double kMaxTolerance = 65536.0L;

// Holds a cubic's four control coordinates and the range T0..T1 of the original segment's
// parameter that it covers; each halving narrows the range.
struct TCubic {
  long double X[4];
  long double Y[4];
  long double T0;
  long double T1;
};

// Emits the straight pieces of one Bezier segment.
class TBezierFlattener {
 public:
  // Copies the prototype piece, whose A is the segment start and whose indices and flags every
  // emitted piece keeps. The tolerance loses its sign and is capped at kMaxTolerance.
  TBezierFlattener(TPathWalkSink& sink, const TPathPiece& proto, long double tolerance)
      : sink_(sink), piece_(proto), tolerance_(std::min(std::fabs(tolerance), kMaxTolerance)) {}

  // Returns false when the sink stopped the walk.
  bool Run(const TCubic& c) { return Split(c, 0); }

 private:
  // A cubic counts as flat when both controls lie within 1/tolerance of the chord's line. n is the
  // chord turned a quarter turn, and n·(P−P0) is the distance times |chord|, so m² < w means
  // distance × tolerance < 1. With tolerance 4, a control 0.2 from the chord passes and one 0.3
  // away does not. A zero-length chord has w = 0 and is never flat.
  bool Flat(const TCubic& c) const {
    const long double nx = c.Y[3] - c.Y[0];
    const long double ny = c.X[0] - c.X[3];
    const long double w = nx * nx + ny * ny;
    const long double m1 = (nx * (c.X[1] - c.X[0]) + ny * (c.Y[1] - c.Y[0])) * tolerance_;
    const long double m2 = (nx * (c.X[2] - c.X[0]) + ny * (c.Y[2] - c.Y[0])) * tolerance_;
    return m1 * m1 < w && m2 * m2 < w;
  }

  // The end is rounded to whole units and becomes the next piece's start, so consecutive pieces
  // share exact endpoints.
  bool Emit(const TCubic& c) {
    piece_.B = TPoint{ClampRound(c.X[3]), ClampRound(c.Y[3])};
    piece_.T0 = c.T0;
    piece_.T1 = c.T1;
    const bool go_on = sink_.Piece(piece_);
    piece_.A = piece_.B;
    return go_on;
  }

  // Halves at t = 1/2 (de Casteljau), with (mx, my) the curve's midpoint. The first half is
  // emitted before the second so that pieces come in order, and && stops at once when the sink
  // ends the walk.
  bool Split(const TCubic& c, int depth) {
    if (Flat(c)) return Emit(c);
    const long double mx = (c.X[0] + 3 * c.X[1] + 3 * c.X[2] + c.X[3]) / 8;
    const long double my = (c.Y[0] + 3 * c.Y[1] + 3 * c.Y[2] + c.Y[3]) / 8;
    // A midpoint that coincides with the start means halving makes no progress; together with the
    // depth limit this keeps the recursion finite.
    if ((mx == c.X[0] && my == c.Y[0]) || depth >= kMaxHalvings) return Emit(c);
    const long double tm = (c.T0 + c.T1) / 2;
    TCubic first{{c.X[0], (c.X[0] + c.X[1]) / 2, (c.X[0] + 2 * c.X[1] + c.X[2]) / 4, mx},
                 {c.Y[0], (c.Y[0] + c.Y[1]) / 2, (c.Y[0] + 2 * c.Y[1] + c.Y[2]) / 4, my},
                 c.T0, tm};
    TCubic second{{mx, (c.X[1] + 2 * c.X[2] + c.X[3]) / 4, (c.X[2] + c.X[3]) / 2, c.X[3]},
                  {my, (c.Y[1] + 2 * c.Y[2] + c.Y[3]) / 4, (c.Y[2] + c.Y[3]) / 2, c.Y[3]},
                  tm, c.T1};
    return Split(first, depth + 1) && Split(second, depth + 1);
  }

  TPathWalkSink& sink_;
  TPathPiece piece_;
  long double tolerance_;
};

// Differences of 32-bit coordinates reach 2^32, and their squares do not fit in int64_t.
int128 Sqr(int64_t v) { return static_cast<int128>(v) * v; }

}  // namespace

// Empty or mismatched arrays fail. A given info is used only when it matches the length and is
// valid; otherwise the analysis goes into temp, whose address is returned, so temp must outlive
// every use of the result.
const TPathInfo* ResolvePathInfo(const TPointArray& points, const TPointTypeArray& types, const TPathInfo* given,
                                 TPathInfo& temp) {
  if (points.size() != types.size() || points.empty()) return nullptr;
  if (given != nullptr) {
    if (given->PointCount != static_cast<int64_t>(points.size()) || !given->IsValid) return nullptr;
    return given;
  }
  CalcPathInfo(points, types, temp);
  return temp.IsValid ? &temp : nullptr;
}

TPathWalkResult WalkPath(const TPointArray& points, const TPointTypeArray& types, const TPathInfo& info,
                         bool closedFigures, bool openFigures, TPathWalkSink& sink, long double tolerance) {
  // Returns for malformed data come before Ok is set; a sink that stops the walk still counts as
  // Ok.
  TPathWalkResult result;
  const int64_t n = static_cast<int64_t>(std::min(points.size(), types.size()));
  if (!closedFigures && !openFigures) return result;
  for (const TPathFigureInfo& fig : info.Figures) {
    if (fig.LastNode < 0) continue;  // never reached an end node: nothing to walk
    // A figure excluded by the open/closed filter is skipped and marks the result incomplete.
    if (fig.IsClosed ? !closedFigures : !openFigures) {
      result.Complete = false;
      continue;
    }
    const int64_t first = fig.FirstNode;
    if (first < 0 || first >= n) return result;
    ++result.Figures;
    sink.BeginFigure(points[first], fig);
    // A closed figure's last segment starts at its end node and returns to the first node; an open
    // figure stops one node earlier. For example, with nodes 0, 1, 2 the open figure gives 0-1 and
    // 1-2, and the closed one adds 2-0.
    const int64_t last = fig.IsClosed ? fig.LastNode : fig.LastNode - 1;
    TPathPiece piece;
    piece.InClosedFigure = fig.IsClosed;
    for (int64_t i = first; i <= last;) {
      // Checked per segment as well, so that an info left stale by the caller
      // cannot lead the walk outside the arrays.
      if (i >= n || types[i] == ptControl) return result;
      const bool closing = types[i] == ptEndNodeClose;
      piece.A = points[i];
      piece.Index0 = static_cast<int32_t>(i);
      // The test i < n - 2 keeps i + 2 inside the arrays.
      if (i < n - 2 && types[i + 1] == ptControl) {
        const int64_t end = closing ? first : i + 3;
        if (types[i + 2] != ptControl || end >= n || types[end] == ptControl) return result;
        piece.Index1 = static_cast<int32_t>(end);
        piece.OnCurve = true;
        const TPoint curve[4] = {points[i], points[i + 1], points[i + 2], points[end]};
        // Lets the sink drop a whole curve, for example when its control box cannot matter to a
        // hit test.
        if (sink.SkipCurve(curve, fig.IsClosed)) {
          i += 3;
          continue;
        }
        bool go_on;
        // A sink that takes curves gets the control points directly; every other sink gets pieces
        // flattened at `tolerance`.
        if (sink.TakesCurves()) {
          go_on = sink.Curve(points[i + 1], points[i + 2], points[end]);
        } else {
          const TPoint& p0 = points[i];
          const TPoint& p1 = points[i + 1];
          const TPoint& p2 = points[i + 2];
          const TPoint& p3 = points[end];
          TCubic c{{static_cast<long double>(p0.X), static_cast<long double>(p1.X), static_cast<long double>(p2.X),
                    static_cast<long double>(p3.X)},
                   {static_cast<long double>(p0.Y), static_cast<long double>(p1.Y), static_cast<long double>(p2.Y),
                    static_cast<long double>(p3.Y)},
                   0.0L,
                   1.0L};
          go_on = TBezierFlattener(sink, piece, tolerance).Run(c);
        }
        // A stop requested by the sink is success: Ok is set, and neither EndFigure nor the
        // remaining figures are reached.
        if (!go_on) {
          result.Ok = true;
          return result;
        }
        i += 3;
      } else {
        const int64_t end = closing ? first : i + 1;
        if (end >= n || types[end] == ptControl) return result;
        piece.B = points[end];
        piece.Index1 = static_cast<int32_t>(end);
        piece.OnCurve = false;
        piece.T0 = 0;
        piece.T1 = 1;
        if (!sink.Piece(piece)) {
          result.Ok = true;
          return result;
        }
        i += 1;
      }
    }
    sink.EndFigure(fig);
  }
  result.Ok = true;
  return result;
}

// For a hit, the point must lie in the piece's box widened by `stroke` and within `stroke` of the
// piece's line; a zero-length piece hits anywhere in its widened box. For example, with A (0,0), B
// (10,0) and stroke 2, P (5,2) gives cross 20 and 400 <= 4×100, a hit, while P (5,3) gives 900 >
// 400.
bool PieceStrokeHit(TPoint a, TPoint b, TPoint p, int32_t stroke) {
  if (stroke < 1) return false;
  const int64_t s = stroke;
  if (p.X < int64_t{std::min(a.X, b.X)} - s || p.X > int64_t{std::max(a.X, b.X)} + s ||
      p.Y < int64_t{std::min(a.Y, b.Y)} - s || p.Y > int64_t{std::max(a.Y, b.Y)} + s)
    return false;
  const int128 d = Sqr(int64_t{b.X} - a.X) + Sqr(int64_t{b.Y} - a.Y);
  if (d < 1) return true;  // A = B: the widened box is the whole test
  // Squared distance to the line is cross^2 / d; compared exactly as cross^2 <= s^2 d.
  const int128 cross = static_cast<int128>(int64_t{a.X} - p.X) * (int64_t{b.Y} - p.Y) -
                       static_cast<int128>(int64_t{a.Y} - p.Y) * (int64_t{b.X} - p.X);
  using uint128 = unsigned __int128;
  const uint128 c = static_cast<uint128>(cross < 0 ? -cross : cross);
  if (c >> 64) return false;  // cross^2 >= 2^128 exceeds every s^2 d
  // s² < 2^62 and d < 2^65, so the product fits in 128 bits.
  return c * c <= static_cast<uint128>(Sqr(s)) * static_cast<uint128>(d);
}

// Keeps the nearest point of one piece only when it is strictly nearer than the best so far, or
// when there is no best yet. u projects p onto the line. The rounded foot is used when it lies
// within the piece's box, with the exact line distance cross²/d; otherwise the nearer end is used,
// B on a tie. For example, with A (0,0) and B (10,0), P (3,4) gives u 0.3, foot (3,0), cross 40
// and distance 16, while P (−5,1) falls outside, so A is chosen with distance 26.
void PieceNearest(const TPathPiece& piece, TPoint p, TNearestPoint& nearest) {
  const TPoint a = piece.A;
  const TPoint b = piece.B;
  const int64_t bx = int64_t{b.X} - a.X;
  const int64_t by = int64_t{b.Y} - a.Y;
  const int128 d = Sqr(bx) + Sqr(by);
  const int128 h = Sqr(int64_t{p.X} - a.X) + Sqr(int64_t{p.Y} - a.Y);
  const int128 e = Sqr(int64_t{p.X} - b.X) + Sqr(int64_t{p.Y} - b.Y);

  TPoint candidate;
  long double dist;
  int32_t index;
  // Where the candidate lies along the piece, 0 at A and 1 at B.
  long double along;
  long double u = 0;
  if (d != 0) {
    const int128 dot = static_cast<int128>(int64_t{p.X} - a.X) * bx + static_cast<int128>(int64_t{p.Y} - a.Y) * by;
    u = static_cast<long double>(dot) / static_cast<long double>(d);
  }
  const long double fx = std::nearbyintl(a.X + u * bx);
  const long double fy = std::nearbyintl(a.Y + u * by);
  if (fx >= std::min(a.X, b.X) && fx <= std::max(a.X, b.X) && fy >= std::min(a.Y, b.Y) && fy <= std::max(a.Y, b.Y)) {
    candidate = TPoint{static_cast<int32_t>(fx), static_cast<int32_t>(fy)};
    if (d == 0) {
      dist = static_cast<long double>(h);
    } else {
      const int128 cross = static_cast<int128>(int64_t{a.X} - p.X) * (int64_t{b.Y} - p.Y) -
                           static_cast<int128>(int64_t{a.Y} - p.Y) * (int64_t{b.X} - p.X);
      const long double c = static_cast<long double>(cross);
      dist = c * c / static_cast<long double>(d);
    }
    // The foot reports B's index only when p lies on B and not on A; in every other case it
    // reports the segment's start.
    index = (e == 0 && h > 0) ? piece.Index1 : piece.Index0;
    if (bx != 0)
      along = (fx - a.X) / bx;
    else if (by != 0)
      along = (fy - a.Y) / by;
    else
      along = 0;
    along = std::clamp(along, 0.0L, 1.0L);
  } else if (e <= h) {
    candidate = b;
    dist = static_cast<long double>(e);
    index = piece.Index1;
    along = 1;
  } else {
    candidate = a;
    dist = static_cast<long double>(h);
    index = piece.Index0;
    along = 0;
  }

  nearest.IsNewFound = nearest.Index < 0 || dist < static_cast<long double>(nearest.DistSqr);
  if (!nearest.IsNewFound) return;
  nearest.Point = candidate;
  nearest.DistSqr = static_cast<float>(dist);
  if (piece.OnCurve) {
    // The parameter stays within the piece's range: an end that wins gives
    // exactly that end's parameter.
    nearest.CurvePos = static_cast<float>(piece.T0 + (piece.T1 - piece.T0) * along);
    // A curve yields many pieces; only the piece ending at the curve's end (T1 = 1) may report
    // that end node's index, and the others report the curve's start.
    nearest.Index = piece.T1 == 1 ? index : piece.Index0;
  } else {
    nearest.CurvePos = 0;
    nearest.Index = index;
  }
}

// Adds the x where the piece crosses row p.Y and keeps the list sorted. The half-open row test
// skips horizontal pieces and counts a vertex where the boundary passes through the row only once.
// The division truncates toward zero.
void PieceCrossing(TPoint a, TPoint b, TPoint p, std::vector<int64_t>& crossings) {
  if (!(std::min(a.Y, b.Y) <= p.Y && p.Y < std::max(a.Y, b.Y))) return;
  const int128 num = static_cast<int128>(int64_t{b.X} - a.X) * (int64_t{p.Y} - a.Y);
  const int64_t x = a.X + static_cast<int64_t>(num / (int64_t{b.Y} - a.Y));
  crossings.insert(std::upper_bound(crossings.begin(), crossings.end(), x), x);
}

// k is the number of crossings left of x. The point is inside when k is odd or a crossing lies
// exactly at x, so the boundary counts as inside. For example, with crossings 2 and 8, x = 5 and x
// = 8 give k = 1 (inside), x = 2 meets a crossing (inside), and x = 9 gives k = 2 (outside).
bool InsideByCrossings(const std::vector<int64_t>& crossings, int64_t x) {
  const auto it = std::lower_bound(crossings.begin(), crossings.end(), x);
  const size_t k = static_cast<size_t>(it - crossings.begin());
  return k < crossings.size() && (k % 2 == 1 || *it == x);
}

THitTestSink::THitTestSink(TPoint p, int32_t stroke, bool testStroke, bool testInside, TNearestPoint* nearest)
    : p_(p), stroke_(stroke), testStroke_(testStroke), testInside_(testInside), nearest_(nearest) {
  if (testInside_) crossings_.reserve(64);
}

// Records the piece's indices before PieceNearest compares it. The stroke is tested only until the
// first hit, and crossings come only from closed figures. Returns false, ending the walk, once
// there is a hit and no nearest point is wanted.
bool THitTestSink::Piece(const TPathPiece& piece) {
  if (nearest_ != nullptr) {
    nearest_->Index0 = piece.Index0;
    nearest_->Index1 = piece.Index1;
    PieceNearest(piece, p_, *nearest_);
  }
  if (testStroke_ && !hit_ && PieceStrokeHit(piece.A, piece.B, p_, stroke_)) hit_ = true;
  if (testInside_ && piece.InClosedFigure) PieceCrossing(piece.A, piece.B, p_, crossings_);
  return !(hit_ && nearest_ == nullptr);
}

// Returns true to drop the curve. The curve lies within its control box, so it is kept only when
// that box could touch the inside row, the widened stroke box or the nearest-point limit.
bool THitTestSink::SkipCurve(const TPoint (&curve)[4], bool closedFigure) {
  int64_t minX = curve[0].X, maxX = curve[0].X, minY = curve[0].Y, maxY = curve[0].Y;
  for (const TPoint& c : curve) {
    minX = std::min<int64_t>(minX, c.X);
    maxX = std::max<int64_t>(maxX, c.X);
    minY = std::min<int64_t>(minY, c.Y);
    maxY = std::max<int64_t>(maxY, c.Y);
  }
  // Rounded pieces stay within the box, so no piece crosses a row outside it.
  if (testInside_ && closedFigure && minY <= p_.Y && p_.Y < maxY) return false;
  if (testStroke_ && !hit_ && stroke_ >= 1 && p_.X >= minX - stroke_ && p_.X <= maxX + stroke_ &&
      p_.Y >= minY - stroke_ && p_.Y <= maxY + stroke_)
    return false;
  if (nearest_ != nullptr) {
    // The limit is the tighter of PointOnPath's node bound and the best distance so far; when
    // neither exists, nothing can be ruled out.
    long double limit = nearestBound_;
    if (nearest_->Index >= 0 && (limit < 0 || nearest_->DistSqr < limit)) limit = nearest_->DistSqr;
    if (limit < 0) return false;
    // A foot point found by rounding may lie up to half a unit outside the
    // box; one unit of margin keeps every piece that could come as near.
    const int64_t dx = std::max<int64_t>({minX - 1 - p_.X, p_.X - maxX - 1, 0});
    const int64_t dy = std::max<int64_t>({minY - 1 - p_.Y, p_.Y - maxY - 1, 0});
    const long double boxDist = static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy;
    if (boxDist <= limit) return false;
  }
  // No requested test needs this curve.
  return true;
}

// Answers false whenever the inside test was not requested.
bool THitTestSink::Inside() const { return testInside_ && InsideByCrossings(crossings_, p_.X); }
