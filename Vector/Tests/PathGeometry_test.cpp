#include "PathGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "PathDraw.h"
#include "PathFixtures.h"

namespace {

TPathInfo InfoOf(const TPathFixture& p) {
  TPathInfo info;
  CalcPathInfo(p.Points, p.Types, info);
  return info;
}

TPathFixture WithTypes(const std::string& letters) {
  TPathFixture p;
  p.Types = TypesOf(letters);
  for (size_t i = 0; i < letters.size(); ++i) p.Points.push_back(TPoint{static_cast<int32_t>(i), 0});
  return p;
}

}  // namespace

TEST(PathGeometryTest, CalcPathInfoFindsFigures) {
  using F = TPathFigureInfo;
  struct Case {
    std::string types;
    bool curved;
    std::vector<F> figures;
  } cases[] = {
      {"", false, {}},
      {"NNE", false, {F{0, 2, 2, false, false}}},
      {"NNX", false, {F{0, 2, 2, true, false}}},
      {"E", false, {F{0, 0, 0, false, false}}},
      // A closing curve puts its control points after the closing node.
      {"NCCNXCCNE", true, {F{0, 4, 6, true, true}, F{7, 8, 8, false, false}}},
      {"NCCE", true, {F{0, 3, 3, false, true}}},
      // A last run without an end node is a figure that never ends.
      {"NENN", false, {F{0, 1, 1, false, false}, F{2, -1, -1, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    const TPathInfo info = InfoOf(WithTypes(c.types));
    EXPECT_EQ(info.PointCount, static_cast<int32_t>(c.types.size()));
    EXPECT_EQ(info.IsCurved, c.curved);
    EXPECT_TRUE(info.IsValid);
    EXPECT_EQ(info.Figures, c.figures);
  }

  TPathFixture mismatched = WithTypes("NNE");
  mismatched.Types.pop_back();
  const TPathInfo info = InfoOf(mismatched);
  EXPECT_EQ(info.PointCount, -1);
  EXPECT_TRUE(info.Figures.empty());
  EXPECT_FALSE(info.IsValid);
}

TEST(PathGeometryTest, MalformedTypeSequencesAreRefusedBeforeAnyWalk) {
  struct Case {
    std::string types;
    std::string error;
  } cases[] = {
      {"C", "control point without a node before it at point 0"},
      {"NCE", "curve without its second control point at point 0"},
      {"NCC", "curve without an end node at point 0"},
      {"NCCCE", "control point without a node before it at point 3"},
      {"NEECC", "open figure ends with control points at point 2"},
      {"NXC", "curve without its second control point at point 1"},
      {"NNEC", "open figure ends with control points at point 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    TPathFixture p = WithTypes(c.types);
    EXPECT_EQ(CheckPathTypes(p.Types), c.error);
    EXPECT_FALSE(InfoOf(p).IsValid);
    TRect bounds;
    EXPECT_FALSE(GetPathBounds(p.Points, p.Types, bounds, nullptr));
    EXPECT_FALSE(PointOnPath(p.Points, p.Types, TPoint{1, 0}, nullptr, nullptr, 5, true, true));
    const TPathFixture before = p;
    EXPECT_FALSE(FlattenPath(p.Points, p.Types, nullptr, 1.0f));
    EXPECT_EQ(p, before);
  }
  TPointTypeArray unknown = TypesOf("NNE");
  unknown[1] = static_cast<TPointType>(7);
  EXPECT_EQ(CheckPathTypes(unknown), "unknown point type 7 at point 1");
}

TEST(PathGeometryTest, StaleInfoNeverLeadsTheWalkOutsideTheArrays) {
  // An info computed for "NNNE" handed in after the types changed to a curve
  // whose end lies past the arrays: the walk checks every segment itself.
  TPathFixture p = MakePath({{0, 0, 'N'}, {1, 0, 'N'}, {2, 0, 'N'}, {3, 0, 'E'}});
  const TPathInfo info = InfoOf(p);
  p.Types = TypesOf("NNCE");
  TRect bounds;
  EXPECT_FALSE(GetPathBounds(p.Points, p.Types, bounds, &info));
  TPathInfo other = info;
  other.PointCount = 5;
  EXPECT_FALSE(PointOnPath(p.Points, p.Types, TPoint{0, 0}, &other, nullptr, 3, false, true));
}

TEST(PathGeometryTest, PointOnPathInsideTestFollowsEvenOddWithBoundaryInside) {
  // A square with a square hole; a diamond whose side vertices lie on the
  // test rows; outlines with a peak and a valley at the test row.
  const TPathFixture squareWithHole = MakePath({{0, 0, 'N'},
                                                {100, 0, 'N'},
                                                {100, 100, 'N'},
                                                {0, 100, 'X'},
                                                {30, 30, 'N'},
                                                {70, 30, 'N'},
                                                {70, 70, 'N'},
                                                {30, 70, 'X'}});
  const TPathFixture diamond = MakePath({{50, 0, 'N'}, {100, 50, 'N'}, {50, 100, 'N'}, {0, 50, 'X'}});
  const TPathFixture peak = MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'N'}, {50, 50, 'N'}, {0, 100, 'X'}});
  const TPathFixture valley = MakePath({{0, 0, 'N'}, {50, 50, 'N'}, {100, 0, 'N'}, {100, 100, 'N'}, {0, 100, 'X'}});
  struct Case {
    const char* what;
    const TPathFixture* path;
    TPoint p;
    bool inside;
  } cases[] = {
      {"in the ring", &squareWithHole, {10, 50}, true},
      {"in the hole", &squareWithHole, {50, 50}, false},
      {"outside", &squareWithHole, {150, 50}, false},
      {"on the outer left edge", &squareWithHole, {0, 50}, true},
      {"on the hole's edge", &squareWithHole, {30, 50}, true},
      {"on the outer right edge", &squareWithHole, {100, 50}, true},
      {"on the top edge", &squareWithHole, {50, 0}, true},
      // Rows are half-open: the bottom edge's row crosses nothing.
      {"on the bottom edge", &squareWithHole, {50, 100}, false},
      {"level with side vertices", &diamond, {20, 50}, true},
      {"level with side vertices, outside", &diamond, {-5, 50}, false},
      {"beside a peak, left", &peak, {20, 50}, true},
      {"beside a peak, right", &peak, {75, 50}, true},
      {"on the peak", &peak, {50, 50}, true},
      {"in the valley's notch", &valley, {50, 40}, false},
      {"beside the valley", &valley, {20, 50}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PointOnPath(c.path->Points, c.path->Types, c.p, nullptr, nullptr, 0, true, false), c.inside);
  }
}

TEST(PathGeometryTest, PointOnPathStrokeHitsExactlyAtTheStrokeDistance) {
  const TPathFixture flat = MakePath({{0, 0, 'N'}, {10, 0, 'E'}});
  const TPathFixture slanted = MakePath({{0, 0, 'N'}, {30, 40, 'E'}});
  // Squared lengths beyond 64 bits.
  const TPathFixture huge = MakePath({{-2000000000, 0, 'N'}, {2000000000, 0, 'E'}});
  const TPathFixture dot = MakePath({{5, 5, 'N'}, {5, 5, 'E'}});
  struct Case {
    const char* what;
    const TPathFixture* path;
    TPoint p;
    int32_t stroke;
    bool hit;
  } cases[] = {
      {"above the middle, at distance", &flat, {5, 3}, 3, true},
      {"above the middle, beyond", &flat, {5, 3}, 2, false},
      {"perpendicular at the start, at distance", &slanted, {40, -30}, 50, true},
      {"perpendicular at the start, beyond", &slanted, {40, -30}, 49, false},
      {"huge line, at distance", &huge, {0, 7}, 7, true},
      {"huge line, beyond", &huge, {0, 7}, 6, false},
      {"past the end of the widened box", &flat, {14, 0}, 3, false},
      {"zero-length piece, in its box", &dot, {7, 3}, 2, true},
      {"zero-length piece, outside its box", &dot, {8, 5}, 2, false},
      {"width 0 never hits", &flat, {5, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PointOnPath(c.path->Points, c.path->Types, c.p, nullptr, nullptr, c.stroke, false, true), c.hit);
  }
}

TEST(PathGeometryTest, PointOnPathFindsTheNearestPoint) {
  const TPathFixture polyline = MakePath({{0, 0, 'N'}, {100, 0, 'N'}, {100, 100, 'E'}});
  struct Case {
    TPoint p;
    TPoint nearest;
    int32_t index;
    float distSqr;
  } cases[] = {
      {{50, 10}, {50, 0}, 0, 100},
      // Exactly on a segment's end point: that point's index.
      {{100, 0}, {100, 0}, 1, 0},
      // Beyond the last node: the end node itself.
      {{150, 150}, {100, 100}, 2, 5000},
      {{-30, -40}, {0, 0}, 0, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p);
    TNearestPoint n;
    // Width 0: no stroke hit, but the nearest point is still found.
    EXPECT_FALSE(PointOnPath(polyline.Points, polyline.Types, c.p, nullptr, &n, 0, false, true));
    EXPECT_EQ(n.Point, c.nearest);
    EXPECT_EQ(n.Index, c.index);
    EXPECT_FLOAT_EQ(n.DistSqr, c.distSqr);
  }
}

TEST(PathGeometryTest, CurveParameterOfANearestEndStaysInItsSegment) {
  const TPathFixture curve = MakePath({{0, 0, 'N'}, {0, 100, 'C'}, {100, 100, 'C'}, {100, 0, 'E'}});
  TNearestPoint n;
  PointOnPath(curve.Points, curve.Types, TPoint{0, -50}, nullptr, &n, 0, false, true);
  EXPECT_EQ(n.Point, (TPoint{0, 0}));
  EXPECT_EQ(n.CurvePos, 0.0f);
  EXPECT_EQ(n.Index, 0);
  PointOnPath(curve.Points, curve.Types, TPoint{100, -50}, nullptr, &n, 0, false, true);
  EXPECT_EQ(n.Point, (TPoint{100, 0}));
  EXPECT_EQ(n.CurvePos, 1.0f);
  EXPECT_EQ(n.Index, 3);  // the last piece ends the curve
  PointOnPath(curve.Points, curve.Types, TPoint{50, 90}, nullptr, &n, 0, false, true);
  EXPECT_EQ(n.Point, (TPoint{50, 75}));
  EXPECT_EQ(n.CurvePos, 0.5f);
  EXPECT_EQ(n.Index, 0);  // inner pieces report the curve's start

  // A lone node is no segment: the nearest point lies on the curve far away.
  const TPathFixture loneNode =
      MakePath({{0, 0, 'E'}, {1000, 0, 'N'}, {1000, 100, 'C'}, {1100, 100, 'C'}, {1100, 0, 'E'}});
  PointOnPath(loneNode.Points, loneNode.Types, TPoint{1, 1}, nullptr, &n, 0, false, true);
  EXPECT_EQ(n.Point, (TPoint{1000, 0}));
  EXPECT_EQ(n.Index, 1);

  // Wherever the test point lies, the parameter is one of the curve's.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> coord(-300, 400);
  const TPathFixture steep = MakePath({{0, 0, 'N'}, {0, 300, 'C'}, {10, -200, 'C'}, {5, 100, 'E'}});
  for (int k = 0; k < 2000; ++k) {
    const TPoint p{coord(rng), coord(rng)};
    for (const TPathFixture* path : {&curve, &steep}) {
      PointOnPath(path->Points, path->Types, p, nullptr, &n, 0, false, true);
      ASSERT_GE(n.CurvePos, 0.0f);
      ASSERT_LE(n.CurvePos, 1.0f);
    }
  }
}

namespace {

struct TCurve {
  long double X[4], Y[4];
  void At(long double t, long double& x, long double& y) const {
    const long double s = 1 - t;
    x = s * s * s * X[0] + 3 * s * s * t * X[1] + 3 * s * t * t * X[2] + t * t * t * X[3];
    y = s * s * s * Y[0] + 3 * s * s * t * Y[1] + 3 * s * t * t * Y[2] + t * t * t * Y[3];
  }
};

long double DistanceToSegment(long double px, long double py, TPoint a, TPoint b) {
  const long double dx = b.X - a.X, dy = b.Y - a.Y;
  const long double d = dx * dx + dy * dy;
  long double u = d == 0 ? 0 : ((px - a.X) * dx + (py - a.Y) * dy) / d;
  u = std::clamp(u, 0.0L, 1.0L);
  const long double fx = a.X + u * dx - px, fy = a.Y + u * dy - py;
  return std::sqrt(fx * fx + fy * fy);
}

}  // namespace

TEST(PathGeometryTest, FlatteningKeepsEndsExactAndStaysWithinTheTolerance) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> coord(-5000, 5000);
  for (float tolerance : {0.05f, 0.25f, 1.0f, 4.0f}) {
    for (int k = 0; k < 40; ++k) {
      TPathFixture p;
      for (int q = 0; q < 4; ++q) p.Points.push_back(TPoint{coord(rng), coord(rng)});
      p.Types = TypesOf("NCCE");
      TCurve c;
      for (int q = 0; q < 4; ++q) c.X[q] = p.Points[q].X, c.Y[q] = p.Points[q].Y;
      const TPoint first = p.Points.front(), last = p.Points.back();
      ASSERT_TRUE(FlattenPath(p.Points, p.Types, nullptr, tolerance));
      ASSERT_GE(p.Points.size(), 2u);
      EXPECT_EQ(p.Points.front(), first);
      EXPECT_EQ(p.Points.back(), last);
      EXPECT_EQ(p.Types.back(), ptEndNode);
      for (size_t q = 0; q + 1 < p.Types.size(); ++q) ASSERT_EQ(p.Types[q], ptNode);
      // Each piece hugs the curve, and the curve the polyline: within
      // 1/tolerance plus the rounding of both ends to whole units.
      const long double allowed = 1.0L / tolerance + 1.0L;
      for (int s = 0; s <= 4000; ++s) {
        long double x, y;
        c.At(s / 4000.0L, x, y);
        long double best = 1e30L;
        for (size_t q = 0; q + 1 < p.Points.size(); ++q)
          best = std::min(best, DistanceToSegment(x, y, p.Points[q], p.Points[q + 1]));
        ASSERT_LE(best, allowed) << "tolerance " << tolerance << " at t " << s / 4000.0;
      }
    }
  }
}

TEST(PathGeometryTest, DegenerateCurvesFlattenToFewPieces) {
  struct Case {
    const char* what;
    TPathFixture path;
    float tolerance;
    size_t maxPoints;
  } cases[] = {
      {"four coincident points", MakePath({{7, 7, 'N'}, {7, 7, 'C'}, {7, 7, 'C'}, {7, 7, 'E'}}), 1.0f, 2},
      {"a loop back to its start", MakePath({{0, 0, 'N'}, {100, 0, 'C'}, {100, 100, 'C'}, {0, 0, 'E'}}), 1.0f, 200},
      {"collinear controls", MakePath({{0, 0, 'N'}, {10, 0, 'C'}, {20, 0, 'C'}, {30, 0, 'E'}}), 1.0f, 2},
      {"an absurd tolerance", MakePath({{0, 0, 'N'}, {3, 5, 'C'}, {6, -5, 'C'}, {9, 0, 'E'}}), 1e30f, 1u << 20},
      {"extreme coordinates",
       MakePath({{-2147483647, -2147483647, 'N'}, {2147483647, -2147483647, 'C'}, {2147483647, 2147483647, 'C'},
                 {-2147483647, 2147483647, 'E'}}),
       1.0f, 1u << 20},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TPoint first = c.path.Points.front(), last = c.path.Points.back();
    ASSERT_TRUE(FlattenPath(c.path.Points, c.path.Types, nullptr, c.tolerance));
    EXPECT_LE(c.path.Points.size(), c.maxPoints);
    EXPECT_EQ(c.path.Points.front(), first);
    EXPECT_EQ(c.path.Points.back(), last);
  }
  TPathFixture p = MakePath({{0, 0, 'N'}, {3, 5, 'C'}, {6, -5, 'C'}, {9, 0, 'E'}});
  EXPECT_FALSE(FlattenPath(p.Points, p.Types, nullptr, std::nanf("")));
  EXPECT_FALSE(FlattenPath(p.Points, p.Types, nullptr, INFINITY));
}

TEST(PathGeometryTest, FlattenPathRebuildsFigureEnds) {
  TPathFixture p = MakePath({{0, 0, 'N'},
                             {10, 0, 'N'},
                             {10, 10, 'X'},  // closed, straight closing segment
                             {20, 0, 'N'},
                             {30, 0, 'E'},
                             {40, 0, 'X'},  // closed figure of one node
                             {50, 0, 'N'}});  // never ended: not part of the polyline
  ASSERT_TRUE(FlattenPath(p.Points, p.Types, nullptr, 1.0f));
  EXPECT_EQ(p, MakePath({{0, 0, 'N'}, {10, 0, 'N'}, {10, 10, 'X'}, {20, 0, 'N'}, {30, 0, 'E'}, {40, 0, 'X'}}));

  // A closing curve ends on the first node; that copy is dropped.
  TPathFixture ring = MakePath({{0, 0, 'N'}, {100, 0, 'X'}, {100, 100, 'C'}, {0, 100, 'C'}});
  ASSERT_TRUE(FlattenPath(ring.Points, ring.Types, nullptr, 1.0f));
  EXPECT_GT(ring.Points.size(), 4u);
  EXPECT_EQ(ring.Points[0], (TPoint{0, 0}));
  EXPECT_EQ(ring.Points[1], (TPoint{100, 0}));
  EXPECT_NE(ring.Points.back(), (TPoint{0, 0}));
  EXPECT_EQ(ring.Types.back(), ptEndNodeClose);
}

TEST(PathGeometryTest, BoundsCountControlPointsOnlyThroughTheirCurve) {
  struct Case {
    const char* what;
    TPathFixture path;
    bool ok;
    TRect bounds;
  } cases[] = {
      {"empty", TPathFixture{}, false, TRect{}},
      {"one node", MakePath({{5, 6, 'E'}}), true, TRect{5, 6, 5, 6}},
      {"curve", MakePath({{0, 0, 'N'}, {0, 100, 'C'}, {100, 100, 'C'}, {100, 0, 'E'}}), true, TRect{0, 0, 100, 75}},
      {"two figures", MakePath({{0, 0, 'N'}, {10, -5, 'E'}, {-3, 20, 'N'}, {4, 4, 'X'}}), true, TRect{-3, -5, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRect r{1, 2, 3, 4};
    EXPECT_EQ(GetPathBounds(c.path.Points, c.path.Types, r, nullptr), c.ok);
    EXPECT_EQ(r, c.bounds);
  }
}

TEST(PathGeometryTest, InsertPathPointsOpensAndDeletesEntries) {
  struct Case {
    int32_t position, count;
    bool ok;
    size_t size;
  } cases[] = {
      {0, 2, true, 5}, {3, 1, true, 4}, {1, -2, true, 1}, {4, 1, false, 3}, {-1, 1, false, 3}, {2, -2, false, 3},
  };
  for (const Case& c : cases) {
    TPathFixture p = MakePath({{0, 0, 'N'}, {1, 1, 'N'}, {2, 2, 'E'}});
    EXPECT_EQ(InsertPathPoints(p.Points, p.Types, c.position, c.count), c.ok);
    EXPECT_EQ(p.Points.size(), c.size);
    EXPECT_EQ(p.Types.size(), c.size);
  }
  TPathFixture p = MakePath({{0, 0, 'N'}, {1, 1, 'E'}});
  p.Types.pop_back();
  EXPECT_FALSE(InsertPathPoints(p.Points, p.Types, 0, 1));
}

TEST(PathGeometryTest, CreatePathBuildsTheFiguresAskedFor) {
  const TPathFixture p = MakePath({{0, 0, 'N'},
                                   {10, 0, 'N'},
                                   {10, 10, 'X'},
                                   {20, 0, 'N'},
                                   {20, 10, 'C'},
                                   {30, 10, 'C'},
                                   {30, 0, 'E'}});
  QPainterPath path;
  bool complete = false;
  ASSERT_TRUE(CreatePath(path, p.Points, p.Types, true, true, complete, true, nullptr));
  EXPECT_TRUE(complete);
  // move, line, line, close (line back) / move, cubic (three elements)
  EXPECT_EQ(path.elementCount(), 4 + 1 + 3);
  EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);

  ASSERT_TRUE(CreatePath(path, p.Points, p.Types, true, false, complete, false, nullptr));
  EXPECT_FALSE(complete);
  EXPECT_EQ(path.elementCount(), 4);

  // Only a figure that never ended: nothing is built.
  const TPathFixture unended = MakePath({{0, 0, 'N'}, {5, 5, 'N'}});
  EXPECT_FALSE(CreatePath(path, unended.Points, unended.Types, true, true, complete, false, nullptr));
  EXPECT_TRUE(path.isEmpty());
  EXPECT_FALSE(complete);
  EXPECT_FALSE(CreatePath(path, TPointArray{}, TPointTypeArray{}, true, true, complete, false, nullptr));
}

TEST(PathGeometryTest, HitTestsOfCurvesMatchTheirFlattenedPolylines) {
  // Curve segments whose box rules a test out are passed over whole; the
  // answers must be those of the pieces themselves.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> coord(-2000, 2000);
  std::uniform_int_distribution<int32_t> stroke(0, 300);
  for (int k = 0; k < 300; ++k) {
    TPathFixture curve;
    const bool closed = k % 2 == 0;
    for (int s = 0; s < 4; ++s) {
      curve.Points.push_back(TPoint{coord(rng), coord(rng)});
      curve.Points.push_back(TPoint{coord(rng), coord(rng)});
      curve.Points.push_back(TPoint{coord(rng), coord(rng)});
    }
    curve.Types = TypesOf(closed ? "NCCNCCNCCXCC" : "NCCNCCNCCNCC");
    if (!closed) {
      curve.Points.resize(10);
      curve.Types = TypesOf("NCCNCCNCCE");
    }
    TPathFixture polyline = curve;
    ASSERT_TRUE(FlattenPath(polyline.Points, polyline.Types, nullptr, 1.0f));
    for (int q = 0; q < 40; ++q) {
      const TPoint p{coord(rng), coord(rng)};
      const int32_t s = stroke(rng);
      for (int tests = 1; tests <= 3; ++tests) {
        const bool inside = tests & 1, strokeTest = tests & 2;
        ASSERT_EQ(PointOnPath(curve.Points, curve.Types, p, nullptr, nullptr, s, inside, strokeTest),
                  PointOnPath(polyline.Points, polyline.Types, p, nullptr, nullptr, s, inside, strokeTest))
            << curve << " at " << p << " stroke " << s << " tests " << tests;
      }
      TNearestPoint a, b;
      PointOnPath(curve.Points, curve.Types, p, nullptr, &a, 0, false, true);
      PointOnPath(polyline.Points, polyline.Types, p, nullptr, &b, 0, false, true);
      ASSERT_EQ(a.Point, b.Point) << curve << " at " << p;
      ASSERT_EQ(a.DistSqr, b.DistSqr);
    }
  }
}
