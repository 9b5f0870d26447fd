#include "PathEdit.h"

#include <gtest/gtest.h>

#include "PathFixtures.h"
#include "PathGeometry.h"

namespace {

const TPathFixture kPolyline = MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'E'}});
const TPathFixture kSquare = MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'N'}, {0, 100, 'X'}});
const TPathFixture kCurve = MakePath({{0, 0, 'N'}, {0, 100, 'C'}, {100, 100, 'C'}, {100, 0, 'E'}});
const TPathFixture kClosingCurve = MakePath({{0, 0, 'N'}, {100, 0, 'X'}, {100, 100, 'C'}, {0, 100, 'C'}});

TSelectedArray Select(size_t n, std::initializer_list<size_t> indices) {
  TSelectedArray s(n, false);
  for (size_t i : indices) s[i] = true;
  return s;
}

}  // namespace

TEST(PathEditTest, InsertPathPoint) {
  struct Case {
    const char* what;
    TPathFixture path;
    int32_t index, next, tolerance;
    TPoint point;
    int32_t result;
    TPathFixture after;  // ignored when the result is -1
  } cases[] = {
      {"snaps onto a straight segment", kPolyline, 0, 1, 1, {50, 3}, 1,
       MakePath({{0, 0, 'N'}, {50, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'E'}})},
      {"indices in either order", kPolyline, 1, 0, 1, {50, 3}, 1,
       MakePath({{0, 0, 'N'}, {50, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'E'}})},
      {"keeps a point beyond tolerance*1000", kPolyline, 0, 1, 1, {50, 40}, 1,
       MakePath({{0, 0, 'N'}, {50, 40, 'N'}, {100, 0, 'N'}, {100, 100, 'E'}})},
      {"appends after the end node", kPolyline, 2, 3, 1, {150, 100}, 3,
       MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'N'}, {150, 100, 'E'}})},
      {"puts a node before the first", kPolyline, 0, -1, 1, {-50, 0}, 0,
       MakePath({{-50, 0, 'N'}, {0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'E'}})},
      {"on the closing segment", kSquare, 3, 0, 1, {0, 50}, 4,
       MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'N'}, {0, 100, 'N'}, {0, 50, 'X'}})},
      {"splits a curve on it", kCurve, 0, 3, 2, {50, 75}, 3,
       MakePath({{0, 0, 'N'},
                 {0, 50, 'C'},
                 {25, 75, 'C'},
                 {50, 75, 'N'},
                 {75, 75, 'C'},
                 {100, 50, 'C'},
                 {100, 0, 'E'}})},
      // Both inner control points move so that the curve passes the point.
      {"reshapes a curve through a farther point", kCurve, 0, 3, 2, {50, 90}, 3,
       MakePath({{0, 0, 'N'},
                 {0, 60, 'C'},
                 {25, 90, 'C'},
                 {50, 90, 'N'},
                 {75, 90, 'C'},
                 {100, 60, 'C'},
                 {100, 0, 'E'}})},
      // The nearest point is the curve's start: split at 0, the curve unchanged.
      {"at a curve's end point", kCurve, 0, 3, 2, {0, -1}, 3,
       MakePath({{0, 0, 'N'},
                 {0, 0, 'C'},
                 {0, 0, 'C'},
                 {0, 0, 'N'},
                 {0, 100, 'C'},
                 {100, 100, 'C'},
                 {100, 0, 'E'}})},
      {"splits a closing curve", kClosingCurve, 1, 0, 2, {50, 75}, 4,
       MakePath({{0, 0, 'N'},
                 {100, 0, 'N'},
                 {100, 50, 'C'},
                 {75, 75, 'C'},
                 {50, 75, 'X'},
                 {25, 75, 'C'},
                 {0, 50, 'C'}})},
      {"before a curve's start: a plain node", kCurve, 0, -1, 2, {-10, 0}, 0,
       MakePath({{-10, 0, 'N'}, {0, 0, 'N'}, {0, 100, 'C'}, {100, 100, 'C'}, {100, 0, 'E'}})},
      {"same indices", kPolyline, 1, 1, 1, {0, 0}, -1, {}},
      {"index out of range", kPolyline, 3, 2, 1, {0, 0}, -1, {}},
      {"next index too small", kPolyline, 0, -2, 1, {0, 0}, -1, {}},
      {"next index too large", kPolyline, 2, 4, 1, {0, 0}, -1, {}},
      {"not one segment", kPolyline, 0, 2, 1, {0, 0}, -1, {}},
      {"wrapping an open figure", kPolyline, 2, 0, 1, {0, 0}, -1, {}},
      {"outside a closed figure", kSquare, 3, 4, 1, {0, 0}, -1, {}},
      {"a control point", kCurve, 1, 0, 1, {0, 0}, -1, {}},
      {"into a curve's controls", kCurve, 0, 1, 1, {0, 0}, -1, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TPathFixture before = c.path;
    EXPECT_EQ(InsertPathPoint(c.path.Points, c.path.Types, c.index, nullptr, c.tolerance, c.point, c.next),
              c.result);
    EXPECT_EQ(c.path, c.result < 0 ? before : c.after);
  }

  TPathFixture p = kPolyline;
  TPathInfo stale;
  CalcPathInfo(kSquare.Points, kSquare.Types, stale);
  EXPECT_EQ(InsertPathPoint(p.Points, p.Types, 0, &stale, 1, TPoint{1, 1}, 1), -1);
  p.Types.pop_back();
  EXPECT_EQ(InsertPathPoint(p.Points, p.Types, 0, nullptr, 1, TPoint{1, 1}, 1), -1);
}

TEST(PathEditTest, FindNearestPathSegment) {
  struct Case {
    const char* what;
    const TPathFixture* path;
    TPoint point;
    int32_t index, next;
    bool inside;  // the next index lies within the figure
  } cases[] = {
      {"on a straight segment", &kPolyline, {50, 5}, 0, 1, true},
      {"past the end node", &kPolyline, {150, 150}, 2, 3, false},
      {"level with the first node", &kPolyline, {-10, 0}, 0, -1, false},
      {"near the closing segment", &kSquare, {3, 50}, 3, 0, true},
      {"near a curve", &kCurve, {50, 70}, 0, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t next = 7, index = 7;
    EXPECT_EQ(FindNearestPathSegment(c.path->Points, c.path->Types, c.point, false, nullptr, nullptr, next, index),
              c.inside);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(next, c.next);
    EXPECT_TRUE(FindNearestPathSegment(c.path->Points, c.path->Types, c.point, true, nullptr, nullptr, next, index));
  }
  int32_t next = 0, index = 0;
  EXPECT_FALSE(FindNearestPathSegment(TPointArray{}, TPointTypeArray{}, TPoint{}, true, nullptr, nullptr, next, index));
  EXPECT_EQ(index, -1);
}

TEST(PathEditTest, InsertNearestPointAppendsPastTheEnd) {
  TPathFixture p = kPolyline;
  EXPECT_EQ(InsertNearestPoint(p.Points, p.Types, TPoint{150, 150}, nullptr, 1), 3);
  EXPECT_EQ(p, MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'N'}, {150, 150, 'E'}}));
  p = kSquare;
  EXPECT_EQ(InsertNearestPoint(p.Points, p.Types, TPoint{102, 50}, nullptr, 1), 2);
  EXPECT_EQ(p, MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 50, 'N'}, {100, 100, 'N'}, {0, 100, 'X'}}));
}

TEST(PathEditTest, GetEditPathCaps) {
  // Two open figures: 0 N, 1-2 C, 3 N, 4 E | 5 N, 6 N, 7 E; then a closed one: 8 N, 9 N, 10 X.
  const TPathFixture p = MakePath({{0, 0, 'N'},
                                   {10, 10, 'C'},
                                   {20, 10, 'C'},
                                   {30, 0, 'N'},
                                   {60, 0, 'E'},
                                   {0, 50, 'N'},
                                   {30, 50, 'N'},
                                   {60, 50, 'E'},
                                   {0, 90, 'N'},
                                   {30, 90, 'N'},
                                   {30, 99, 'X'}});
  const TPathEditFuncs offset = EditFuncBit(pfOffset), join = EditFuncBit(pfJoin) | EditFuncBit(pfClose),
                       brk = EditFuncBit(pfBreak), line = EditFuncBit(pfToLine), curve = EditFuncBit(pfToCurve);
  struct Case {
    const char* what;
    std::initializer_list<size_t> selected;
    TPathEditFuncs caps;
  } cases[] = {
      {"nothing", {}, 0},
      {"a control point", {1}, offset},
      {"a control point with nodes", {0, 1, 3}, offset},
      {"a node starting a curve", {0}, offset | line | brk},
      {"a node starting a line", {3}, offset | curve | brk},
      {"an end node", {4}, offset | curve},
      {"ends of two figures", {4, 5}, offset | curve | brk | join},
      {"both ends of a figure of three nodes", {5, 7}, offset | curve | brk | join},
      {"first and last node of a figure with a curve", {0, 4}, offset | line | brk | curve | join},
      {"an inner node and an end", {3, 5}, offset | curve | brk},
      {"three ends", {0, 4, 5}, offset | line | brk | curve},
      {"a closed figure's first node", {4, 8}, offset | curve | brk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GetEditPathCaps(p.Points, p.Types, Select(p.Points.size(), c.selected)), c.caps);
  }
  const TPathFixture two = MakePath({{0, 0, 'N'}, {10, 0, 'E'}});
  EXPECT_EQ(GetEditPathCaps(two.Points, two.Types, Select(2, {0, 1})), offset | curve | brk);
  EXPECT_EQ(GetEditPathCaps(two.Points, two.Types, Select(1, {0})), 0u);
}

TEST(PathEditTest, EditPath) {
  const TPathFixture twoFigures = MakePath({{0, 0, 'N'}, {10, 0, 'E'}, {20, 0, 'N'}, {30, 0, 'E'}});
  struct Case {
    const char* what;
    TPathFixture path;
    std::initializer_list<size_t> selected;
    TPathEditDelta delta;
    TPathEditFunc func;
    bool changed;
    TPathFixture after;  // ignored when nothing changed
  } cases[] = {
      {"offset of a node alone", kCurve, {3}, {5, 7, false}, pfOffset, true,
       MakePath({{0, 0, 'N'}, {0, 100, 'C'}, {100, 100, 'C'}, {105, 7, 'E'}})},
      {"offset with its control point", kCurve, {3}, {5, 7, true}, pfOffset, true,
       MakePath({{0, 0, 'N'}, {0, 100, 'C'}, {105, 107, 'C'}, {105, 7, 'E'}})},
      {"offset of a first node takes the closing curve's control", kClosingCurve, {0}, {1, 2, true}, pfOffset, true,
       MakePath({{1, 2, 'N'}, {100, 0, 'X'}, {100, 100, 'C'}, {1, 102, 'C'}})},
      {"offset of a closing node takes its first control", kClosingCurve, {1}, {1, 2, true}, pfOffset, true,
       MakePath({{0, 0, 'N'}, {101, 2, 'X'}, {101, 102, 'C'}, {0, 100, 'C'}})},
      {"offset by nothing", kCurve, {3}, {0, 0, true}, pfOffset, false, {}},
      {"offset past the coordinates", MakePath({{2147483600, 0, 'N'}, {0, 0, 'E'}}), {0}, {100, 0, false}, pfOffset,
       false, {}},
      {"break an open figure", MakePath({{0, 0, 'N'}, {1, 0, 'N'}, {2, 0, 'N'}, {3, 0, 'E'}}), {1}, {}, pfBreak, true,
       MakePath({{0, 0, 'N'}, {1, 0, 'E'}, {1, 0, 'N'}, {2, 0, 'N'}, {3, 0, 'E'}})},
      {"break a closed figure", kSquare, {1}, {}, pfBreak, true,
       MakePath({{100, 0, 'N'}, {100, 100, 'N'}, {0, 100, 'N'}, {0, 0, 'N'}, {100, 0, 'E'}})},
      {"break a closed figure twice", kSquare, {1, 2}, {}, pfBreak, true,
       MakePath({{100, 100, 'N'}, {0, 100, 'N'}, {0, 0, 'N'}, {100, 0, 'E'}, {100, 0, 'N'}, {100, 100, 'E'}})},
      {"break a closing curve's figure", kClosingCurve, {0}, {}, pfBreak, true,
       MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'C'}, {0, 100, 'C'}, {0, 0, 'E'}})},
      {"curve to line", kCurve, {0}, {}, pfToLine, true, MakePath({{0, 0, 'N'}, {100, 0, 'E'}})},
      {"closing curve to line", kClosingCurve, {1}, {}, pfToLine, true, MakePath({{0, 0, 'N'}, {100, 0, 'X'}})},
      {"line to curve, thirds truncated", MakePath({{0, 0, 'N'}, {30, 10, 'N'}, {20, -10, 'E'}}), {0, 1}, {}, pfToCurve,
       true,
       MakePath({{0, 0, 'N'}, {10, 3, 'C'}, {20, 7, 'C'}, {30, 10, 'N'}, {27, 4, 'C'}, {23, -4, 'C'}, {20, -10, 'E'}})},
      {"closing line to curve", MakePath({{0, 0, 'N'}, {30, 0, 'N'}, {30, 30, 'X'}}), {2}, {}, pfToCurve, true,
       MakePath({{0, 0, 'N'}, {30, 0, 'N'}, {30, 30, 'X'}, {20, 20, 'C'}, {10, 10, 'C'}})},
      {"an end node has no segment to curve", MakePath({{0, 0, 'N'}, {30, 0, 'E'}}), {1}, {}, pfToCurve, false, {}},
      {"close a figure", kPolyline, {0, 2}, {}, pfClose, true,
       MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'X'}})},
      {"join a figure's ends", MakePath({{0, 0, 'N'}, {10, 0, 'N'}, {10, 10, 'N'}, {2, 12, 'E'}}), {0, 3}, {}, pfJoin,
       true, MakePath({{1, 6, 'N'}, {10, 0, 'N'}, {10, 10, 'X'}})},
      {"join a figure whose last segment is a curve",
       MakePath({{0, 0, 'N'}, {10, 0, 'N'}, {10, 5, 'C'}, {5, 10, 'C'}, {-3, 9, 'E'}}), {0, 4}, {}, pfJoin, true,
       MakePath({{-1, 4, 'N'}, {10, 0, 'X'}, {10, 5, 'C'}, {5, 10, 'C'}})},
      {"join two figures end to start", twoFigures, {1, 2}, {}, pfJoin, true,
       MakePath({{0, 0, 'N'}, {15, 0, 'N'}, {30, 0, 'E'}})},
      {"close two figures start to end, both reversed", twoFigures, {0, 3}, {}, pfClose, true,
       MakePath({{10, 0, 'N'}, {0, 0, 'N'}, {30, 0, 'N'}, {20, 0, 'E'}})},
      {"join moves the second figure next to the first",
       MakePath({{0, 0, 'N'}, {10, 0, 'E'}, {50, 50, 'N'}, {60, 60, 'E'}, {20, 0, 'N'}, {30, 0, 'E'}}), {1, 4}, {},
       pfJoin, true, MakePath({{0, 0, 'N'}, {15, 0, 'N'}, {30, 0, 'E'}, {50, 50, 'N'}, {60, 60, 'E'}})},
      {"join reverses a curved figure", MakePath({{0, 0, 'N'}, {0, 5, 'C'}, {5, 5, 'C'}, {10, 0, 'E'}, {20, 0, 'N'},
                                                  {30, 0, 'E'}}),
       {0, 4}, {}, pfJoin, true,
       MakePath({{10, 0, 'N'}, {5, 5, 'C'}, {0, 5, 'C'}, {10, 0, 'N'}, {30, 0, 'E'}})},
      {"not among the caps", kPolyline, {1}, {}, pfJoin, false, {}},
      {"not a function", kPolyline, {1}, {}, static_cast<TPathEditFunc>(9), false, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TPathFixture before = c.path;
    EXPECT_EQ(EditPath(c.path.Points, c.path.Types, Select(c.path.Points.size(), c.selected), c.delta, c.func),
              c.changed);
    EXPECT_EQ(c.path, c.changed ? c.after : before);
    TPathInfo info;
    CalcPathInfo(c.path.Points, c.path.Types, info);
    EXPECT_TRUE(info.IsValid) << CheckPathTypes(c.path.Types);
  }
}
