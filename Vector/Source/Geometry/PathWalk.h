#pragma once
// The walk over a path's segments, shared by flattening, bounds, drawing and
// hit testing: figures in order, cubic Beziers flattened on the fly by
// recursive halving. Internal to the path geometry routines.

#include <cstdint>
#include <vector>

#include "PathTypes.h"

// One straight piece of a walked path.
struct TPathPiece {
  TPoint A;                  // start: the current point
  TPoint B;                  // end
  int32_t Index0 = 0;        // start index of its segment
  int32_t Index1 = 0;        // end index of its segment (the first node for a closing one)
  long double T0 = 0;        // parameter range of the piece on a curve segment
  long double T1 = 1;
  bool OnCurve = false;      // the piece is part of a flattened Bezier
  bool InClosedFigure = false;
};

// Receives the walk. Piece and Curve answer false to stop the walk.
class TPathWalkSink {
 public:
  virtual ~TPathWalkSink() = default;
  virtual void BeginFigure(TPoint start, const TPathFigureInfo& figure) = 0;
  virtual bool Piece(const TPathPiece& piece) = 0;
  // A sink that draws curves itself gets every Bezier segment whole.
  virtual bool TakesCurves() const { return false; }
  virtual bool Curve(TPoint /*c1*/, TPoint /*c2*/, TPoint /*end*/) { return true; }
  // A sink may pass over a curve segment it cannot use: the curve lies within
  // the box of its four points, so a test that box rules out needs no pieces.
  virtual bool SkipCurve(const TPoint (&/*curve*/)[4], bool /*closedFigure*/) { return false; }
  virtual void EndFigure(const TPathFigureInfo& figure) = 0;
};

struct TPathWalkResult {
  bool Ok = false;        // the walk ran (it may have been stopped) without meeting a malformed segment
  int32_t Figures = 0;    // figures started
  bool Complete = true;   // no figure was left out by the figure-kind filter
};

// Tolerance of bounds, drawing and hit testing: one unit of the coordinates.
constexpr long double kWalkTolerance = 1.0L;

// Walks the figures of the kinds asked for. REQUIRES: info was computed for
// these arrays (ResolvePathInfo). Figures without an end node are not walked.
TPathWalkResult WalkPath(const TPointArray& points, const TPointTypeArray& types, const TPathInfo& info,
                         bool closedFigures, bool openFigures, TPathWalkSink& sink,
                         long double tolerance = kWalkTolerance);

// The info to use for a path: `given` when it matches the arrays, else a fresh
// analysis in `temp` when none was given. Null when the arrays differ in
// length or are empty, the given info is for another point count, or the
// types break the path grammar.
const TPathInfo* ResolvePathInfo(const TPointArray& points, const TPointTypeArray& types, const TPathInfo* given,
                                 TPathInfo& temp);

// Stroke test of one piece: whether P lies within `stroke` of the line
// through A and B, inside the piece's box widened by `stroke`. Exact.
bool PieceStrokeHit(TPoint a, TPoint b, TPoint p, int32_t stroke);

// Offers the piece's nearest point to P to the record; sets IsNewFound.
void PieceNearest(const TPathPiece& piece, TPoint p, TNearestPoint& nearest);

// Adds the piece's crossing of P's row to the sorted list (inside test).
void PieceCrossing(TPoint a, TPoint b, TPoint p, std::vector<int64_t>& crossings);

// Even-odd decision over the sorted crossings; the boundary counts as inside.
bool InsideByCrossings(const std::vector<int64_t>& crossings, int64_t x);

// Collects every straight piece of a hit test; shared by PointOnPath and the
// nearest-point searches of the editing routines.
class THitTestSink : public TPathWalkSink {
 public:
  THitTestSink(TPoint p, int32_t stroke, bool testStroke, bool testInside, TNearestPoint* nearest);
  void BeginFigure(TPoint, const TPathFigureInfo&) override {}
  bool Piece(const TPathPiece& piece) override;
  bool SkipCurve(const TPoint (&curve)[4], bool closedFigure) override;
  void EndFigure(const TPathFigureInfo&) override {}

  // A distance (squared) that the nearest point cannot exceed, such as that of
  // a node of a walked figure; lets the search pass over curves farther away.
  void SetNearestBound(long double distSqr) { nearestBound_ = distSqr; }

  bool StrokeHit() const { return hit_; }
  bool Inside() const;

 private:
  TPoint p_;
  int32_t stroke_;
  bool testStroke_;
  bool testInside_;
  TNearestPoint* nearest_;
  long double nearestBound_ = -1;  // none
  bool hit_ = false;
  std::vector<int64_t> crossings_;
};
