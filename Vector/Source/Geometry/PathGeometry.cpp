/*
 * Answers bounds, hit tests and flattening of a path by resolving its figure analysis and then
 * driving WalkPath with one sink per task. TBoundsSink grows a rectangle over every figure start
 * and piece end. TFlattenSink collects the same points into a polyline list and sets the end type
 * of each figure. THitTestSink gathers the stroke, inside and nearest results. Each routine
 * resolves the info first, so a malformed path or a mismatched info fails before any walk, and
 * FlattenPath writes the arrays only after a complete walk.
 */
#include "PathGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "PathWalk.h"
#include "PointList.h"

namespace {

class TBoundsSink : public TPathWalkSink {
 public:
  // Seeded with the first stored point, so the rectangle is never inverted and Grow needs no
  // special first case.
  explicit TBoundsSink(TPoint first) : r_{first.X, first.Y, first.X, first.Y} {}
  void BeginFigure(TPoint start, const TPathFigureInfo&) override { Grow(start); }
  bool Piece(const TPathPiece& piece) override {
    Grow(piece.B);
    return true;
  }
  void EndFigure(const TPathFigureInfo&) override {}
  const TRect& Bounds() const { return r_; }

 private:
  void Grow(TPoint p) {
    r_.Left = std::min(r_.Left, p.X);
    r_.Top = std::min(r_.Top, p.Y);
    r_.Right = std::max(r_.Right, p.X);
    r_.Bottom = std::max(r_.Bottom, p.Y);
  }
  TRect r_;
};

class TFlattenSink : public TPathWalkSink {
 public:
  TFlattenSink() : list_(32) {}
  // Every figure starts with its start node, and each piece adds only its end, so the pieces of a
  // flattened curve become plain nodes.
  void BeginFigure(TPoint start, const TPathFigureInfo&) override { list_.Add(start, ptNode); }
  bool Piece(const TPathPiece& piece) override {
    list_.Add(piece.B, ptNode);
    return true;
  }
  // For a closed triangle A, B, C the walk adds A, B, C and then the closing A again; the extra A
  // is dropped, and C becomes ptEndNodeClose.
  void EndFigure(const TPathFigureInfo& fig) override {
    if (fig.IsClosed) {
      // The closing segment ends on a copy of the first point; the figure's
      // end type closes it instead.
      list_.DeleteLast();
      list_[list_.Count() - 1].Type = ptEndNodeClose;
    } else {
      // In an open figure the last piece ends on the end node, so that point keeps the open end
      // type.
      list_[list_.Count() - 1].Type = ptEndNode;
    }
  }
  const TPointList& List() const { return list_; }

 private:
  TPointList list_;
};

}  // namespace

bool GetPathBounds(const TPointArray& points, const TPointTypeArray& types, TRect& bounds, const TPathInfo* info) {
  bounds = TRect{};
  TPathInfo temp;
  const TPathInfo* use = ResolvePathInfo(points, types, info, temp);
  if (use == nullptr) return false;
  TBoundsSink sink(points[0]);
  // Both open and closed figures are walked; a failed walk leaves the empty rectangle set above.
  if (!WalkPath(points, types, *use, true, true, sink).Ok) return false;
  bounds = sink.Bounds();
  return true;
}

bool PointOnPath(const TPointArray& points, const TPointTypeArray& types, TPoint p, const TPathInfo* info,
                 TNearestPoint* nearest, int32_t strokeWidth, bool testInside, bool testStroke) {
  if (nearest != nullptr) *nearest = TNearestPoint{};
  TPathInfo temp;
  const TPathInfo* use = ResolvePathInfo(points, types, info, temp);
  // With neither test requested nothing can hit, so no walk is done.
  if (use == nullptr || (!testInside && !testStroke)) return false;
  THitTestSink sink(p, strokeWidth, testStroke, testInside, nearest);
  if (nearest != nullptr) {
    // The nearest node of a walked figure bounds the search: the pieces
    // that end on it come at least as near.
    long double bound = -1;
    for (const TPathFigureInfo& fig : use->Figures) {
      // Only figures with a segment: a lone node yields no piece to find.
      if (fig.LastNode < 0 || (!fig.IsClosed && (!testStroke || fig.LastNode == fig.FirstNode))) continue;
      for (int32_t k = fig.FirstNode; k <= fig.LastNode; ++k) {
        if (types[k] == ptControl) continue;
        const long double dx = static_cast<long double>(points[k].X) - p.X;
        const long double dy = static_cast<long double>(points[k].Y) - p.Y;
        const long double d = dx * dx + dy * dy;
        if (bound < 0 || d < bound) bound = d;
      }
    }
    // The bound stays -1 when no figure qualifies; SkipCurve then trims curves only by the best
    // piece found so far.
    sink.SetNearestBound(bound);
  }
  // Closed figures are always walked, open ones only for the stroke test; a failed walk answers
  // false even after a hit.
  if (!WalkPath(points, types, *use, true, testStroke, sink).Ok) return false;
  return sink.StrokeHit() || sink.Inside();
}

bool FlattenPath(TPointArray& points, TPointTypeArray& types, const TPathInfo* info, float tolerance) {
  if (!std::isfinite(tolerance)) return false;
  TPathInfo temp;
  const TPathInfo* use = ResolvePathInfo(points, types, info, temp);
  if (use == nullptr) return false;
  TFlattenSink sink;
  if (!WalkPath(points, types, *use, true, true, sink, tolerance).Ok) return false;
  // The arrays change only here, after the whole walk succeeded.
  sink.List().CopyTo(points, types);
  return true;
}

bool InsertPathPoints(TPointArray& points, TPointTypeArray& types, int32_t position, int32_t count) {
  // Uses 64-bit sizes so that position + del cannot overflow. For example, with length 5 and
  // position 3, count -2 erases entries 3 and 4, while count -3 fails.
  const int64_t n = static_cast<int64_t>(points.size());
  if (static_cast<int64_t>(types.size()) != n || position < 0 || position > n) return false;
  // A count of 0 changes nothing and still answers true.
  if (count > 0) {
    points.insert(points.begin() + position, static_cast<size_t>(count), TPoint{});
    types.insert(types.begin() + position, static_cast<size_t>(count), ptNode);
  } else if (count < 0) {
    const int64_t del = -static_cast<int64_t>(count);
    if (position + del > n) return false;
    points.erase(points.begin() + position, points.begin() + position + del);
    types.erase(types.begin() + position, types.begin() + position + del);
  }
  return true;
}
