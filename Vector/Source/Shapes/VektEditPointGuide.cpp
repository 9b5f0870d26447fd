/*
 * Builds the insertion guide for one control: it reads the control's path, finds the segment
 * nearest to Point and fills the guide with the small piece of path a new node there would make,
 * with only the new node selected. Connectors get a guide only strictly inside a segment. A point
 * past an open figure's end gets a straight line from that end. A curved segment is split with
 * InsertPathPoint, and a straight one gets Point as its middle node. Each early return leaves the
 * guide cleared, with ActivePoint set to Point.
 */
#include "VektEditPointGuide.h"

#include "PathEdit.h"
#include "PathGeometry.h"
#include "VektControl.h"
#include "VektUtils.h"

namespace {

void Clear(TVektEditPointGuide& guide, TPoint point) {
  guide.ActivePoint = point;
  guide.Points.clear();
  guide.Types.clear();
  guide.Selected.clear();
}

// The segment from Index to Next: four points when curved, else two.
void TakeSegment(const TPointArray& pts, const TPointTypeArray& types, int index, int next, TVektEditPointGuide& guide) {
  // Curved only when a control point follows Index and two more points exist. The end is taken
  // from pts[next], not index + 3, so the found segment's own next node closes the piece.
  bool curved = index + 2 < static_cast<int>(pts.size()) && types[index + 1] == ptControl;
  if (curved) {
    guide.Points = {pts[index], pts[index + 1], pts[index + 2], pts[next]};
    guide.Types = {ptNode, ptControl, ptControl, ptEndNode};
  } else {
    guide.Points = {pts[index], pts[next]};
    guide.Types = {ptNode, ptEndNode};
  }
}

// Index must lie within Points; every other entry of Selected is false.
void SelectOnly(TVektEditPointGuide& guide, int index) {
  guide.Selected.assign(guide.Points.size(), false);
  guide.Selected[static_cast<size_t>(index)] = true;
  guide.ActivePoint = guide.Points[static_cast<size_t>(index)];
}

}  // namespace

void GetEditPointGuide(TVektControl* control, TPoint point, TVektEditPointGuide& guide, int32_t scale) {
  Clear(guide, point);
  // A missing control or an empty path leaves the guide cleared.
  if (!control || control->GetPointCount() == 0) return;
  TPointArray pts;
  TPointTypeArray types;
  control->GetPointsInfo(pts, types);
  TPathInfo info;
  CalcPathInfo(pts, types, info);
  if (!info.IsValid) return;
  TNearestPoint nearest;
  int32_t next = -1, index = -1;
  if (!FindNearestPathSegment(pts, types, point, true, &info, &nearest, next, index)) return;
  int f = GetFigureIndex(info, index);
  if (f < 0) return;
  const TPathFigureInfo& fig = info.Figures[static_cast<size_t>(f)];
  // A next index outside the figure's node range is how a point beyond an end of an open figure is
  // reported.
  bool outside = next < fig.FirstNode || next > fig.LastNode;

  if (control->GetClass()->Flags & vcfConnector) {
    // A connector's ends stay where they are linked.
    if (outside) return;
    TakeSegment(pts, types, index, next, guide);
    // A nearest point on either end node would only repeat an existing node, so no guide is given.
    if (nearest.Point == guide.Points.front() || nearest.Point == guide.Points.back()) {
      Clear(guide, point);
      return;
    }
    int32_t last = guide.Count() - 1;
    // Inserted on the segment's last index with zero tolerance; a negative result means no point
    // could be placed and the guide is cleared.
    int32_t at = InsertPathPoint(guide.Points, guide.Types, 0, nullptr, 0, nearest.Point, last);
    if (at < 0) {
      Clear(guide, point);
      return;
    }
    SelectOnly(guide, at);
    return;
  }

  if (outside) {
    // A line from the nearest end of an open figure.
    TPoint end = pts[static_cast<size_t>(index)];
    // Before the first node, Point leads the line and is selected at index 0; past the last node
    // it ends the line at index 1.
    if (next < fig.FirstNode) {
      guide.Points = {point, end};
      guide.Types = {ptNode, ptEndNode};
      SelectOnly(guide, 0);
    } else {
      guide.Points = {end, point};
      guide.Types = {ptNode, ptEndNode};
      SelectOnly(guide, 1);
    }
    return;
  }
  TakeSegment(pts, types, index, next, guide);
  if (guide.Count() == 4) {
    // A tolerance of 4 pixels is converted to document units at Scale; index 3 is the end node of
    // the four-point piece.
    int32_t at = InsertPathPoint(guide.Points, guide.Types, 0, nullptr, UnScaleValue(4, scale), point, 3);
    if (at < 0) {
      Clear(guide, point);
      return;
    }
    SelectOnly(guide, at);
  } else {
    // A straight segment becomes three nodes, with the new one in the middle.
    guide.Points = {guide.Points[0], point, guide.Points[1]};
    guide.Types = {ptNode, ptNode, ptEndNode};
    SelectOnly(guide, 1);
  }
}
