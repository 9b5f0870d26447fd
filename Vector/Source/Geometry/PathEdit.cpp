/*
 * Edits a path of nodes, control points and end markers. It inserts a node on a segment or beyond
 * an open figure's end, and runs the selection-driven functions offset, break, to line, to curve,
 * join and close. GetEditPathCaps decides from the selected points which functions apply, and
 * EditPath dispatches only those, so each worker can rely on that check, such as JoinOrClose
 * getting two joinable ends. Most workers build results in copies, or run back to front, so
 * indices from the TPathInfo computed beforehand stay right while the arrays change.
 * InsertNearestPoint chains FindNearestPathSegment with InsertPathPoint.
 */
#include "PathEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "PathGeometry.h"
#include "PathWalk.h"
#include "VektMath.h"

namespace {

bool FitsInt32(long double v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// (a + b) div 2, truncating, without overflow.
int32_t Middle(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); }

// Index of the segment after node q: past its control points when it is a curve.
int32_t NextSegmentIndex(const TPointTypeArray& types, int32_t q) {
  const size_t n = types.size();
  // A curve segment is a node, two controls and the next node, so after node 4 with a control at 5
  // the next segment begins at 7.
  return (static_cast<size_t>(q) + 1 < n && types[q + 1] == ptControl) ? q + 3 : q + 1;
}

// Splits the curve from point i (over i+1, i+2 to `endIndex`) at the point
// nearest to `point` and opens three entries at p for the new node and its
// second half's control points. False when the result leaves the coordinates.
bool SplitCurve(TPointArray& points, TPointTypeArray& types, int32_t i, int32_t endIndex, int32_t p,
                int32_t tolerance, TPoint point) {
  const TPoint p0 = points[i];
  const TPoint p3 = points[endIndex];
  const TPointArray curve{p0, points[i + 1], points[i + 2], p3};
  const TPointTypeArray curveTypes{ptNode, ptControl, ptControl, ptEndNode};
  TNearestPoint nearest;
  // Searches a one-curve copy, so nearest.CurvePos is this curve's own parameter t.
  PointOnPath(curve, curveTypes, point, nullptr, &nearest, 0, false, true);
  if (nearest.Index < 0) return false;
  const long double t = nearest.CurvePos;

  TPoint node = point;
  int64_t shiftX = int64_t{point.X} - nearest.Point.X;
  int64_t shiftY = int64_t{point.Y} - nearest.Point.Y;
  // A point within tolerance of the curve snaps the node onto it and leaves the shape alone. A
  // farther point keeps the given position and bends the curve to pass near it.
  if (static_cast<long double>(int64_t{tolerance} * tolerance) >= nearest.DistSqr) {
    node = nearest.Point;
    shiftX = shiftY = 0;
  }
  // Moving both inner control points by shift / (3t(1-t)) moves the curve's
  // point at t by exactly shift, so the new node lies on the reshaped curve.
  const long double k = (t > 0 && t < 1) ? 1.0L / (3 * t * (1 - t)) : 0.0L;
  const long double kx = std::nearbyintl(k * shiftX);
  const long double ky = std::nearbyintl(k * shiftY);
  const long double x0 = p0.X, y0 = p0.Y, x3 = p3.X, y3 = p3.Y;
  const long double x1 = points[i + 1].X + kx, y1 = points[i + 1].Y + ky;
  const long double x2 = points[i + 2].X + kx, y2 = points[i + 2].Y + ky;
  const long double s = 1 - t;
  // Splits at t. The first half keeps p0 and takes out[0] and out[1] as controls; the second half
  // takes out[2] and out[3] and keeps p3. The new node sits between the two halves.
  const long double out[4][2] = {
      {x0 + (x1 - x0) * t, y0 + (y1 - y0) * t},                                      // i+1
      {s * s * x0 + 2 * t * s * x1 + t * t * x2, s * s * y0 + 2 * t * s * y1 + t * t * y2},  // i+2
      {s * s * x1 + 2 * t * s * x2 + t * t * x3, s * s * y1 + 2 * t * s * y2 + t * t * y3},  // p+1
      {x2 + (x3 - x2) * t, y2 + (y3 - y2) * t},                                      // p+2
  };
  TPoint rounded[4];
  // All four points are checked before anything is written, so a false return leaves both arrays
  // unchanged.
  for (int q = 0; q < 4; ++q) {
    const long double rx = std::nearbyintl(out[q][0]);
    const long double ry = std::nearbyintl(out[q][1]);
    if (!FitsInt32(rx) || !FitsInt32(ry)) return false;
    rounded[q] = TPoint{static_cast<int32_t>(rx), static_cast<int32_t>(ry)};
  }
  // Three entries open at p while the first half's controls stay at i+1 and i+2.
  InsertPathPoints(points, types, p, 3);
  points[i + 1] = rounded[0];
  points[i + 2] = rounded[1];
  points[p] = node;
  points[p + 1] = rounded[2];
  points[p + 2] = rounded[3];
  types[p] = ptNode;
  types[p + 1] = ptControl;
  types[p + 2] = ptControl;
  return true;
}

// Reverses an open figure in place: point order and types reversed, then the
// end type back on the last point and the first made a plain node.
void ReverseFigure(TPointArray& points, TPointTypeArray& types) {
  // Control pairs come out in reverse order as well, so each curve keeps its shape.
  std::reverse(points.begin(), points.end());
  std::reverse(types.begin(), types.end());
  types.front() = ptNode;
  types.back() = ptEndNode;
}

// Whether two selected nodes s0 < s1 are the ends that pfJoin and pfClose
// connect: each the first node of its open figure or its end node, and not the
// two ends of a figure of only two nodes.
bool AreJoinableEnds(const TPathInfo& info, const TPointTypeArray& types, int32_t s0, int32_t s1) {
  const int32_t f0 = GetFigureIndex(info, s0);
  const int32_t f1 = GetFigureIndex(info, s1);
  if (f0 < 0 || f1 < 0) return false;
  const TPathFigureInfo& a = info.Figures[f0];
  const TPathFigureInfo& b = info.Figures[f1];
  // A closed figure has no ends to join.
  if (a.IsClosed || b.IsClosed) return false;
  auto isEnd = [&types](const TPathFigureInfo& fig, int32_t s) { return s == fig.FirstNode || types[s] == ptEndNode; };
  if (!isEnd(a, s0) || !isEnd(b, s1)) return false;
  if (f0 != f1) return true;
  int32_t nodes = 0;
  // Counts the figure's non-control points; only three or more allow the two ends to be joined.
  for (int32_t k = a.FirstNode; k <= a.LastNode; ++k) nodes += types[k] != ptControl;
  return nodes > 2;
}

// Moves each selected point by delta; with WithControls, the control points on both sides of each
// selected node move as well.
bool OffsetPoints(TPointArray& points, const TPointTypeArray& types, const TPathInfo& info,
                  const TSelectedArray& selected, const TPathEditDelta& delta) {
  const size_t n = points.size();
  std::vector<bool> move(selected.begin(), selected.end());
  if (delta.WithControls) {
    for (const TPathFigureInfo& fig : info.Figures) {
      // A run without an end node reaches to the array's end.
      const int32_t last = fig.LastNode < 0 ? static_cast<int32_t>(n) - 1 : fig.LastPoint;
      for (int32_t k = fig.FirstNode; k <= last; ++k) {
        if (!selected[k] || types[k] == ptControl) continue;
        // The first control point after a node moves with it.
        if (static_cast<size_t>(k) + 1 < n && types[k + 1] == ptControl) move[k + 1] = true;
        // The second control point moves with the node its curve leads to.
        if (k > fig.FirstNode && types[k - 1] == ptControl) move[k - 1] = true;
        // A closed figure whose closing segment is a curve has its last control at LastPoint,
        // leading into the first node, so it moves with that node.
        if (k == fig.FirstNode && fig.IsClosed && fig.LastPoint == fig.LastNode + 2) move[fig.LastPoint] = true;
      }
    }
  }
  if (delta.X == 0 && delta.Y == 0) return false;
  TPointArray moved = points;
  bool changed = false;
  for (size_t k = 0; k < n; ++k) {
    if (!move[k]) continue;
    const int64_t x = int64_t{moved[k].X} + delta.X;
    const int64_t y = int64_t{moved[k].Y} + delta.Y;
    // Any coordinate leaving int32 aborts the whole move before the copy is swapped in, so points
    // stay unchanged on false.
    if (!FitsInt32(x) || !FitsInt32(y)) return false;
    moved[k] = TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    changed = true;
  }
  if (changed) points.swap(moved);
  return changed;
}

// Rebuilds the arrays figure by figure and duplicates each selected node. The first copy ends the
// piece with ptEndNode, and the second starts the next piece with the node's old type.
bool BreakAtNodes(TPointArray& points, TPointTypeArray& types, const TPathInfo& info, const TSelectedArray& selected) {
  const int32_t n = static_cast<int32_t>(points.size());
  TPointArray outPoints;
  TPointTypeArray outTypes;
  outPoints.reserve(points.size() + 8);
  outTypes.reserve(points.size() + 8);
  bool changed = false;
  for (const TPathFigureInfo& fig : info.Figures) {
    if (fig.LastNode < 0) {
      // A run without an end node is kept as it is.
      outPoints.insert(outPoints.end(), points.begin() + fig.FirstNode, points.end());
      outTypes.insert(outTypes.end(), types.begin() + fig.FirstNode, types.end());
      continue;
    }
    const size_t start = outPoints.size();
    size_t lastCopy = 0;
    int32_t breaks = 0;
    for (int32_t k = fig.FirstNode; k <= fig.LastPoint && k < n; ++k) {
      outPoints.push_back(points[k]);
      outTypes.push_back(types[k]);
      if (selected[k] && types[k] != ptControl) {
        // The figure ends on the first copy; the next one starts at the second.
        outTypes.back() = ptEndNode;
        outPoints.push_back(points[k]);
        outTypes.push_back(types[k]);
        lastCopy = outPoints.size() - 1;
        ++breaks;
      }
    }
    if (fig.IsClosed && breaks > 0) {
      // The former closing segment becomes an ordinary one: the part after
      // the last break moves to the front and every piece is open.
      for (size_t q = outTypes.size(); q-- > start;) {
        if (outTypes[q] == ptEndNodeClose) {
          outTypes[q] = ptNode;
          break;
        }
      }
      // Rotating to the last break's second copy puts the former start in the middle. A closed
      // figure of nodes 0, 1, 2, 3 broken at 1 is copied as 0, 1, 1, 2, 3 and becomes 1, 2, 3, 0,
      // 1, running from the break round through the old closing segment back to it.
      std::rotate(outPoints.begin() + start, outPoints.begin() + lastCopy, outPoints.end());
      std::rotate(outTypes.begin() + start, outTypes.begin() + lastCopy, outTypes.end());
    }
    changed = changed || breaks > 0;
  }
  if (!changed) return false;
  points.swap(outPoints);
  types.swap(outTypes);
  return true;
}

// Drops the two control points after each selected node, turning the curve it starts into a
// straight segment. Running back to front keeps the indices still to visit valid after each erase.
bool NodesToLines(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected) {
  bool changed = false;
  for (size_t k = points.size(); k-- > 0;) {
    if (!selected[k] || types[k] == ptControl) continue;
    if (k + 2 < points.size() && types[k + 1] == ptControl) {
      points.erase(points.begin() + k + 1, points.begin() + k + 3);
      types.erase(types.begin() + k + 1, types.begin() + k + 3);
      changed = true;
    }
  }
  return changed;
}

bool NodesToCurves(TPointArray& points, TPointTypeArray& types, const TPathInfo& info,
                   const TSelectedArray& selected) {
  bool changed = false;
  // Back to front, so that insertions leave the indices still to visit alone.
  for (size_t f = info.Figures.size(); f-- > 0;) {
    const TPathFigureInfo& fig = info.Figures[f];
    if (fig.LastNode < 0) continue;
    for (int32_t k = fig.LastNode; k >= fig.FirstNode; --k) {
      // End nodes have no segment after them; a closing node's segment runs back to FirstNode.
      if (!selected[k] || types[k] == ptControl || types[k] == ptEndNode) continue;
      int32_t to;
      if (types[k] == ptEndNodeClose) {
        if (fig.LastPoint != fig.LastNode) continue;  // already a closing curve
        to = fig.FirstNode;
      } else {
        if (types[k + 1] == ptControl) continue;
        to = k + 1;
      }
      const TPoint a = points[k];
      const TPoint b = points[to];
      // Places the controls at one third and two thirds of the chord, so the new curve traces the
      // old line. From (0,0) to (9,3) they are (3,1) and (6,2). Both lie between a and b, so the
      // casts keep their values.
      const int64_t dx = (int64_t{b.X} - a.X) / 3;
      const int64_t dy = (int64_t{b.Y} - a.Y) / 3;
      const TPoint c1{static_cast<int32_t>(a.X + dx), static_cast<int32_t>(a.Y + dy)};
      const TPoint c2{static_cast<int32_t>(b.X - dx), static_cast<int32_t>(b.Y - dy)};
      points.insert(points.begin() + k + 1, {c1, c2});
      types.insert(types.begin() + k + 1, {ptControl, ptControl});
      changed = true;
    }
  }
  return changed;
}

// The caps check has already ensured exactly two selected nodes, s[0] < s[1], that are joinable
// ends.
bool JoinOrClose(TPointArray& points, TPointTypeArray& types, const TPathInfo& info, const TSelectedArray& selected,
                 TPathEditFunc func) {
  int32_t s[2];
  int32_t found = 0;
  for (size_t k = 0; k < selected.size() && found < 2; ++k)
    if (selected[k]) s[found++] = static_cast<int32_t>(k);
  const int32_t f0 = GetFigureIndex(info, s[0]);
  const int32_t f1 = GetFigureIndex(info, s[1]);
  if (f0 == f1) {
    // s[0] is the figure's first node and s[1] its end node.
    if (func == pfClose) {
      // Closing within one figure turns its end node into the closing node, adding a segment back
      // to the first node.
      types[s[1]] = ptEndNodeClose;
      return true;
    }
    // Joining within one figure steps back from the end over any incoming curve's controls, and
    // makes that node the closing node. Those controls then form the closing curve to the first
    // node, which moves to the midpoint of the two ends before the end node is erased. Nodes 0, 1,
    // 2, 3 give node 2 closing and node 0 at the midpoint of 0 and 3.
    int32_t before = s[1] - 1;
    if (types[before] == ptControl) before -= 2;
    types[before] = ptEndNodeClose;
    points[s[0]] = TPoint{Middle(points[s[0]].X, points[s[1]].X), Middle(points[s[0]].Y, points[s[1]].Y)};
    points.erase(points.begin() + s[1]);
    types.erase(types.begin() + s[1]);
    return true;
  }

  const TPathFigureInfo& a = info.Figures[f0];
  const TPathFigureInfo& b = info.Figures[f1];
  TPointArray pa(points.begin() + a.FirstNode, points.begin() + a.LastPoint + 1);
  TPointTypeArray ta(types.begin() + a.FirstNode, types.begin() + a.LastPoint + 1);
  TPointArray pb(points.begin() + b.FirstNode, points.begin() + b.LastPoint + 1);
  TPointTypeArray tb(types.begin() + b.FirstNode, types.begin() + b.LastPoint + 1);
  // The first figure must end at its selected node, the second begin at its.
  if (s[0] == a.FirstNode && a.FirstNode != a.LastNode) ReverseFigure(pa, ta);
  // A single-node first figure is left as it is.
  if (s[1] != b.FirstNode) ReverseFigure(pb, tb);
  // Join merges the two ends into one node at their midpoint; close keeps both and links them with
  // a straight segment.
  if (func == pfJoin) {
    const TPoint end = pa.back();
    pa.pop_back();
    ta.pop_back();
    pb.front() = TPoint{Middle(end.X, pb.front().X), Middle(end.Y, pb.front().Y)};
  } else {
    ta.back() = ptNode;
  }

  TPointArray outPoints;
  TPointTypeArray outTypes;
  outPoints.reserve(points.size());
  outTypes.reserve(points.size());
  // Rebuilds the path with the combined figure in f0's place and f1 left out; a figure without an
  // end node is copied to the array's end.
  for (size_t f = 0; f < info.Figures.size(); ++f) {
    const TPathFigureInfo& fig = info.Figures[f];
    if (static_cast<int32_t>(f) == f1) continue;
    if (static_cast<int32_t>(f) == f0) {
      outPoints.insert(outPoints.end(), pa.begin(), pa.end());
      outTypes.insert(outTypes.end(), ta.begin(), ta.end());
      outPoints.insert(outPoints.end(), pb.begin(), pb.end());
      outTypes.insert(outTypes.end(), tb.begin(), tb.end());
      continue;
    }
    const size_t last = fig.LastNode < 0 ? points.size() - 1 : static_cast<size_t>(fig.LastPoint);
    outPoints.insert(outPoints.end(), points.begin() + fig.FirstNode, points.begin() + last + 1);
    outTypes.insert(outTypes.end(), types.begin() + fig.FirstNode, types.begin() + last + 1);
  }
  points.swap(outPoints);
  types.swap(outTypes);
  return true;
}

}  // namespace

// Inserts one node on the segment from index to nextIndex, or beyond an open figure's first or
// last node when nextIndex lies outside the figure. Returns the new node's index, or -1 when the
// input is refused.
int32_t InsertPathPoint(TPointArray& points, TPointTypeArray& types, int32_t index, const TPathInfo* info,
                        int32_t tolerance, TPoint point, int32_t nextIndex) {
  const int64_t n = static_cast<int64_t>(points.size());
  int32_t i = index;
  int32_t j = nextIndex;
  if (static_cast<int64_t>(types.size()) != n || i == j || i < 0 || i >= n || j < -1 || j > n) return -1;
  if (types[i] == ptControl || (j >= 0 && j < n && types[j] == ptControl)) return -1;
  TPathInfo temp;
  const TPathInfo* use = ResolvePathInfo(points, types, info, temp);
  if (use == nullptr) return -1;
  const int32_t f = GetFigureIndex(*use, i);
  if (f < 0) return -1;
  const TPathFigureInfo fig = use->Figures[f];

  // outside means an insertion before the figure's first node or after its last; wrap means the
  // closing segment from the last node back to the first.
  const bool outside = j < fig.FirstNode || j > fig.LastNode;
  bool wrap = j == fig.FirstNode && i == fig.LastNode;
  if (!outside) {
    if (wrap && !fig.IsClosed) return -1;
    // Orders the pair so that i starts the segment and j follows it, except on the wrapping
    // segment.
    if ((j < i) != wrap) {
      std::swap(i, j);
      wrap = j == fig.FirstNode && i == fig.LastNode;
    }
  } else {
    if (fig.IsClosed) return -1;
    if (!(i == fig.FirstNode && j < i) && !(i == fig.LastNode && j > i)) return -1;
  }
  const bool curveAtI = i + 2 < n && types[i + 1] == ptControl;
  // The pair must be neighbours, the two nodes of a curve, or the closing segment. For example, i
  // 4 with controls at 5 and 6 allows j 7.
  if (!(wrap || std::abs(int64_t{j} - i) < 2 || (curveAtI && j == i + 3))) return -1;

  // Appending after the last node inserts at LastNode + 1, and prepending inserts at the first
  // node's index and pushes it along. On the closing segment the node goes after every point of
  // the figure, closing controls included.
  const int32_t p = outside ? std::max(i, j) : wrap ? fig.LastPoint + 1 : j;
  const int32_t segmentEnd = wrap ? fig.FirstNode : j;

  if (!outside && curveAtI) {
    if (!SplitCurve(points, types, i, segmentEnd, p, tolerance, point)) return -1;
    if (wrap) {
      types[i] = ptNode;
      // The new node takes over the closing role from the old last node.
      types[p] = ptEndNodeClose;
    }
    return p;
  }

  TPoint node = point;
  if (!outside) {
    TPathPiece piece;
    piece.A = points[i];
    piece.B = points[segmentEnd];
    piece.Index0 = i;
    piece.Index1 = segmentEnd;
    TNearestPoint nearest;
    PieceNearest(piece, point, nearest);
    // On a straight segment the node snaps onto the line when DistSqr is at most tolerance times
    // 1000.
    if (static_cast<long double>(tolerance) * 1000 >= nearest.DistSqr) node = nearest.Point;
  }
  InsertPathPoints(points, types, p, 1);
  points[p] = node;
  types[p] = ptNode;
  // After appending past the end node, the old end becomes a plain node and the new node ends the
  // figure.
  if (outside && p > i) {
    types[i] = ptNode;
    types[p] = ptEndNode;
  } else if (wrap) {
    types[i] = ptNode;
    types[p] = ptEndNodeClose;
  }
  return p;
}

// Reports in index the node that starts the nearest segment and in nextIndex the node after it. On
// an open figure, an index just past either end marks an extension there. Returns false when
// nothing is found, or when nextIndex is off the figure and allowOutside is false.
bool FindNearestPathSegment(const TPointArray& points, const TPointTypeArray& types, TPoint point, bool allowOutside,
                            const TPathInfo* info, TNearestPoint* nearest, int32_t& nextIndex, int32_t& index) {
  nextIndex = -1;
  index = -1;
  TNearestPoint local;
  TNearestPoint& found = nearest != nullptr ? *nearest : local;
  found = TNearestPoint{};
  TPathInfo temp;
  const TPathInfo* use = ResolvePathInfo(points, types, info, temp);
  if (use == nullptr) return false;
  PointOnPath(points, types, point, use, &found, 0, false, true);
  if (found.Index < 0) return false;
  const int32_t q = found.Index;
  const int32_t f = GetFigureIndex(*use, q);
  if (f < 0) return false;
  const TPathFigureInfo& fig = use->Figures[f];
  if (fig.IsClosed)
    nextIndex = q == fig.LastNode ? fig.FirstNode : NextSegmentIndex(types, q);
  else if (q == fig.LastNode)
    nextIndex = q + 1;  // append after the end node
  else if (q == fig.FirstNode && found.Point == points[q])
    nextIndex = q - 1;  // insert before the first node
  else
    nextIndex = NextSegmentIndex(types, q);
  index = q;
  return allowOutside || (nextIndex >= fig.FirstNode && nextIndex <= fig.LastNode);
}

int32_t InsertNearestPoint(TPointArray& points, TPointTypeArray& types, TPoint point, const TPathInfo* info,
                           int32_t tolerance) {
  int32_t next = -1;
  int32_t index = -1;
  if (!FindNearestPathSegment(points, types, point, true, info, nullptr, next, index)) return -1;
  return InsertPathPoint(points, types, index, info, tolerance, point, next);
}

// Any selected control point limits the caps to pfOffset alone. Each selected node adds ToLine
// when it starts a curve and ToCurve otherwise, and plain nodes add Break. Exactly two selected
// joinable ends add Join and Close.
TPathEditFuncs GetEditPathCaps(const TPointArray& points, const TPointTypeArray& types,
                               const TSelectedArray& selected) {
  const size_t n = points.size();
  if (types.size() != n || selected.size() != n) return 0;
  TPathInfo info;
  CalcPathInfo(points, types, info);
  if (!info.IsValid) return 0;
  TPathEditFuncs caps = 0;
  int32_t nodes = 0;
  int32_t s[2] = {-1, -1};
  for (size_t k = 0; k < n; ++k) {
    if (!selected[k]) continue;
    if (types[k] == ptControl) return EditFuncBit(pfOffset);
    caps |= (k + 1 < n && types[k + 1] == ptControl) ? EditFuncBit(pfToLine) : EditFuncBit(pfToCurve);
    if (types[k] == ptNode) caps |= EditFuncBit(pfBreak);
    if (nodes < 2) s[nodes] = static_cast<int32_t>(k);
    ++nodes;
  }
  if (nodes == 2 && AreJoinableEnds(info, types, s[0], s[1])) caps |= EditFuncBit(pfJoin) | EditFuncBit(pfClose);
  if (nodes >= 1) caps |= EditFuncBit(pfOffset);
  return caps;
}

bool EditPath(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected,
              const TPathEditDelta& delta, TPathEditFunc func) {
  // Functions outside pfOffset to pfToCurve, and those the caps do not grant for this selection,
  // are refused without touching the arrays.
  if (func < pfOffset || func > pfToCurve) return false;
  if ((GetEditPathCaps(points, types, selected) & EditFuncBit(func)) == 0) return false;
  TPathInfo info;
  CalcPathInfo(points, types, info);
  switch (func) {
    case pfOffset: return OffsetPoints(points, types, info, selected, delta);
    case pfBreak: return BreakAtNodes(points, types, info, selected);
    case pfToLine: return NodesToLines(points, types, selected);
    case pfToCurve: return NodesToCurves(points, types, info, selected);
    case pfJoin:
    case pfClose: return JoinOrClose(points, types, info, selected, func);
  }
  return false;
}
