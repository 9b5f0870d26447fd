#include "ConnectorRouting.h"

#include <gtest/gtest.h>

#include <random>

#include "PathFixtures.h"

namespace {

// A full orthogonal route between two controls, gap 10.
TRouteParams Route(TRect a, TPoint pa, TRect b, TPoint pb) {
  TRouteParams p;
  p.RectA = a;
  p.RectB = b;
  p.PointA = pa;
  p.PointB = pb;
  p.Gap = 10;
  return p;
}

TRouteParams Same(TRect r, TPoint pa, TPoint pb) {
  TRouteParams p = Route(r, pa, r, pb);
  p.SameControl = true;
  return p;
}

TPathFixture Polyline(std::initializer_list<TPoint> points) {
  TPathFixture f;
  f.Points = points;
  f.Types.assign(f.Points.size(), ptNode);
  if (!f.Types.empty()) f.Types.back() = ptEndNode;
  return f;
}

}  // namespace

TEST(ConnectorRoutingTest, EveryCaseOfTheFullOrthogonalRoute) {
  const TRect a{0, 0, 100, 100};
  struct Case {
    const char* what;
    TRouteParams params;
    std::vector<TPoint> route;
  } cases[] = {
      // No bend.
      {"0: right to left, facing", Route(a, {100, 50}, {200, 0, 300, 100}, {200, 50}), {{100, 50}, {200, 50}}},
      {"0: left to right, facing", Route({200, 0, 300, 100}, {200, 50}, a, {100, 50}), {{200, 50}, {100, 50}}},
      {"0: top to bottom", Route({0, 200, 100, 300}, {50, 200}, a, {50, 100}), {{50, 200}, {50, 100}}},
      {"0: bottom to top", Route(a, {50, 100}, {0, 200, 100, 300}, {50, 200}), {{50, 100}, {50, 200}}},
      // One bend.
      {"1: right to top", Route(a, {100, 50}, {200, 200, 300, 300}, {250, 200}),
       {{100, 50}, {250, 50}, {250, 200}}},
      {"1: left to bottom", Route({200, 200, 300, 300}, {200, 250}, a, {50, 100}),
       {{200, 250}, {50, 250}, {50, 100}}},
      {"1: bottom to left", Route(a, {50, 100}, {200, 200, 300, 300}, {200, 250}),
       {{50, 100}, {50, 250}, {200, 250}}},
      {"1: top to right", Route({200, 200, 300, 300}, {250, 200}, a, {100, 50}),
       {{250, 200}, {250, 50}, {100, 50}}},
      // Two bends.
      {"2: both right, at the larger right edge", Route(a, {100, 50}, {0, 200, 150, 300}, {150, 250}),
       {{100, 50}, {160, 50}, {160, 250}, {150, 250}}},
      {"2: both left", Route(a, {0, 50}, {-50, 200, 100, 300}, {-50, 250}),
       {{0, 50}, {-60, 50}, {-60, 250}, {-50, 250}}},
      {"2: right to left", Route(a, {100, 50}, {200, 100, 300, 200}, {200, 150}),
       {{100, 50}, {150, 50}, {150, 150}, {200, 150}}},
      {"2: left to right", Route({200, 100, 300, 200}, {200, 150}, a, {100, 50}),
       {{200, 150}, {150, 150}, {150, 50}, {100, 50}}},
      {"2: both bottom", Route(a, {50, 100}, {200, 0, 300, 150}, {250, 150}),
       {{50, 100}, {50, 160}, {250, 160}, {250, 150}}},
      {"2: both top", Route(a, {50, 0}, {200, -50, 300, 100}, {250, -50}),
       {{50, 0}, {50, -60}, {250, -60}, {250, -50}}},
      {"2: top to bottom", Route({100, 200, 200, 300}, {150, 200}, a, {50, 100}),
       {{150, 200}, {150, 150}, {50, 150}, {50, 100}}},
      {"2: bottom to top", Route(a, {50, 100}, {100, 200, 200, 300}, {150, 200}),
       {{50, 100}, {50, 150}, {150, 150}, {150, 200}}},
      // Three bends, A horizontal.
      {"3: right exit, middle column usable", Route(a, {100, 50}, {200, 0, 300, 100}, {250, 100}),
       {{100, 50}, {150, 50}, {150, 110}, {250, 110}, {250, 100}}},
      {"3: left exit, middle column usable", Route({200, 0, 300, 100}, {200, 50}, a, {50, 0}),
       {{200, 50}, {150, 50}, {150, -10}, {50, -10}, {50, 0}}},
      {"3: right exit, middle row usable", Route(a, {100, 50}, {50, 200, 150, 300}, {100, 200}),
       {{100, 50}, {110, 50}, {110, 150}, {100, 150}, {100, 200}}},
      {"3: right exit, round both", Route(a, {100, 50}, {50, 80, 150, 180}, {100, 180}),
       {{100, 50}, {160, 50}, {160, 190}, {100, 190}, {100, 180}}},
      // Three bends, A vertical.
      {"3: bottom exit, middle row usable", Route(a, {50, 100}, {0, 200, 100, 300}, {100, 250}),
       {{50, 100}, {50, 150}, {110, 150}, {110, 250}, {100, 250}}},
      {"3: top exit, middle column usable", Route(a, {50, 0}, {200, 0, 300, 100}, {200, 50}),
       {{50, 0}, {50, -10}, {150, -10}, {150, 50}, {200, 50}}},
      {"3: bottom exit, round both", Route(a, {50, 100}, {80, 50, 180, 150}, {180, 100}),
       {{50, 100}, {50, 160}, {190, 160}, {190, 100}, {180, 100}}},
      // Four bends, both horizontal.
      {"4: both right, round B (tie: bottom)", Route(a, {100, 50}, {200, 0, 300, 100}, {300, 50}),
       {{100, 50}, {150, 50}, {150, 110}, {310, 110}, {310, 50}, {300, 50}}},
      {"4: both left, round A", Route(a, {0, 50}, {200, -10, 300, 90}, {200, 40}),
       {{0, 50}, {-10, 50}, {-10, -10}, {150, -10}, {150, 40}, {200, 40}}},
      {"4: right to left, B below", Route({100, 0, 200, 100}, {200, 50}, {0, 200, 100, 300}, {0, 250}),
       {{200, 50}, {210, 50}, {210, 150}, {-10, 150}, {-10, 250}, {0, 250}}},
      {"4: right to left, A below", Route({100, 200, 200, 300}, {200, 250}, a, {0, 50}),
       {{200, 250}, {210, 250}, {210, 150}, {-10, 150}, {-10, 50}, {0, 50}}},
      {"4: right to left, overlapping, both at the gap (tie: bottom)",
       Route({100, 0, 200, 100}, {200, 50}, {0, 20, 100, 120}, {0, 70}),
       {{200, 50}, {210, 50}, {210, 130}, {-10, 130}, {-10, 70}, {0, 70}}},
      {"4: right to left, overlapping, second candidate", Route({100, 0, 200, 100}, {200, 50}, {0, 70, 250, 170}, {0, 120}),
       {{200, 50}, {210, 50}, {210, -10}, {-10, -10}, {-10, 120}, {0, 120}}},
      {"4: right to left, overlapping, first candidate", Route({100, 0, 200, 100}, {200, 90}, {0, 105, 201, 205}, {0, 155}),
       {{200, 90}, {211, 90}, {211, 215}, {-10, 215}, {-10, 155}, {0, 155}}},
      // Four bends, both vertical.
      {"4: both bottom, round B (tie: right)", Route(a, {50, 100}, {0, 200, 100, 300}, {50, 300}),
       {{50, 100}, {50, 150}, {110, 150}, {110, 310}, {50, 310}, {50, 300}}},
      {"4: both top, round A", Route(a, {50, 0}, {-10, 200, 90, 300}, {40, 200}),
       {{50, 0}, {50, -10}, {-10, -10}, {-10, 150}, {40, 150}, {40, 200}}},
      {"4: bottom to top, B right", Route({0, 100, 100, 200}, {50, 200}, {200, 0, 300, 100}, {250, 0}),
       {{50, 200}, {50, 210}, {150, 210}, {150, -10}, {250, -10}, {250, 0}}},
      {"4: bottom to top, A right", Route({200, 100, 300, 200}, {250, 200}, a, {50, 0}),
       {{250, 200}, {250, 210}, {150, 210}, {150, -10}, {50, -10}, {50, 0}}},
      {"4: bottom to top, overlapping, both at the gap (tie: right)",
       Route({0, 100, 100, 200}, {50, 200}, {20, 0, 120, 100}, {70, 0}),
       {{50, 200}, {50, 210}, {130, 210}, {130, -10}, {70, -10}, {70, 0}}},
      {"4: bottom to top, overlapping, second candidate", Route({0, 100, 100, 200}, {50, 200}, {70, 0, 170, 250}, {120, 0}),
       {{50, 200}, {50, 210}, {-10, 210}, {-10, -10}, {120, -10}, {120, 0}}},
      {"4: bottom to top, overlapping, first candidate", Route({0, 100, 100, 200}, {90, 200}, {105, 0, 205, 201}, {155, 0}),
       {{90, 200}, {90, 211}, {215, 211}, {215, -10}, {155, -10}, {155, 0}}},
      // Both ends on one control.
      {"same: right to bottom", Same(a, {100, 50}, {50, 100}), {{100, 50}, {110, 50}, {110, 110}, {50, 110}, {50, 100}}},
      {"same: top to left", Same(a, {50, 0}, {0, 50}), {{50, 0}, {50, -10}, {-10, -10}, {-10, 50}, {0, 50}}},
      {"same: right to left (tie: bottom)", Same(a, {100, 50}, {0, 50}),
       {{100, 50}, {110, 50}, {110, 110}, {-10, 110}, {-10, 50}, {0, 50}}},
      {"same: right to left, over the top", Same(a, {100, 20}, {0, 30}),
       {{100, 20}, {110, 20}, {110, -10}, {-10, -10}, {-10, 30}, {0, 30}}},
      {"same: top to bottom (tie: right)", Same(a, {50, 0}, {50, 100}),
       {{50, 0}, {50, -10}, {110, -10}, {110, 110}, {50, 110}, {50, 100}}},
      {"same: top to bottom, left side", Same(a, {20, 0}, {30, 100}),
       {{20, 0}, {20, -10}, {-10, -10}, {-10, 110}, {30, 110}, {30, 100}}},
      // Nothing fits: the fallback.
      {"fallback: aligned", Route(a, {100, 50}, {50, 0, 150, 100}, {50, 50}), {{100, 50}, {50, 50}}},
      {"fallback: a Z", Route(a, {100, 50}, {50, 10, 150, 110}, {50, 60}), {{100, 50}, {75, 50}, {75, 60}, {50, 60}}},
      {"fallback: a corner", Route(a, {100, 50}, {50, 40, 150, 140}, {100, 40}), {{100, 50}, {100, 50}, {100, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPathFixture path = Polyline({{0, 0}, {1, 1}});
    ASSERT_TRUE(RouteConnector(path.Points, path.Types, c.params));
    TPathFixture expected;
    expected.Points = c.route;
    expected.Types.assign(c.route.size(), ptNode);
    expected.Types.back() = ptEndNode;
    EXPECT_EQ(path, expected);
  }
}

TEST(ConnectorRoutingTest, KeptRoutesAndStraightLines) {
  const TRect a{0, 0, 100, 100}, b{200, 100, 300, 200};
  auto params = [&](TRerouteMode mode, bool ortogonal, TPoint pa, TPoint pb) {
    TRouteParams p = Route(a, pa, b, pb);
    p.RerouteMode = mode;
    p.Ortogonal = ortogonal;
    return p;
  };
  const TPathFixture handMade = Polyline({{100, 50}, {150, 50}, {150, 150}, {200, 150}});
  struct Case {
    const char* what;
    TPathFixture path;
    TRouteParams params;
    TPathFixture after;
  } cases[] = {
      {"straight line", handMade, params(rmAlways, false, {100, 60}, {200, 140}), Polyline({{100, 60}, {200, 140}})},
      {"never: only the ends move", Polyline({{0, 0}, {5, 5}, {10, 10}}), params(rmNever, false, {1, 1}, {20, 20}),
       Polyline({{1, 1}, {5, 5}, {20, 20}})},
      {"never, orthogonal: neighbours follow the ends", handMade, params(rmNever, true, {100, 60}, {200, 140}),
       Polyline({{100, 60}, {150, 60}, {150, 140}, {200, 140}})},
      {"never, two points", Polyline({{0, 0}, {5, 5}}), params(rmNever, true, {1, 2}, {3, 4}),
       Polyline({{1, 2}, {3, 4}})},
      // The direction of a zero-length first segment follows from the next one.
      {"never, a zero-length segment", Polyline({{0, 0}, {0, 0}, {10, 0}, {10, 5}}), params(rmNever, true, {1, 2}, {12, 7}),
       Polyline({{1, 2}, {1, 0}, {12, 0}, {12, 7}})},
      {"never, no points yet", Polyline({}), params(rmNever, true, {1, 2}, {3, 4}), Polyline({{1, 2}, {3, 4}})},
      {"never, one point", Polyline({{9, 9}}), params(rmNever, false, {1, 2}, {3, 4}), Polyline({{1, 2}, {3, 4}})},
      {"as needed: a route clear of the controls is kept", handMade, params(rmAsNeeded, true, {100, 60}, {200, 140}),
       Polyline({{100, 60}, {150, 60}, {150, 140}, {200, 140}})},
      {"as needed: a route through a control is replaced", Polyline({{100, 50}, {250, 50}, {250, 150}, {200, 150}}),
       params(rmAsNeeded, true, {100, 50}, {200, 150}), Polyline({{100, 50}, {150, 50}, {150, 150}, {200, 150}})},
      {"as needed: a diagonal is replaced", Polyline({{100, 50}, {200, 150}}), params(rmAsNeeded, true, {100, 50}, {200, 150}),
       Polyline({{100, 50}, {150, 50}, {150, 150}, {200, 150}})},
      // Two points kept as they are would turn diagonal.
      {"as needed: moved ends of a straight route", Polyline({{100, 50}, {200, 50}}),
       params(rmAsNeeded, true, {100, 50}, {200, 150}), Polyline({{100, 50}, {150, 50}, {150, 150}, {200, 150}})},
      {"as needed: no points yet", Polyline({}), params(rmAsNeeded, false, {1, 2}, {3, 4}), Polyline({{1, 2}, {3, 4}})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(RouteConnector(c.path.Points, c.path.Types, c.params));
    EXPECT_EQ(c.path, c.after);
  }
}

TEST(ConnectorRoutingTest, PathsThatAreNoRouteAreLeftAlone) {
  const TRouteParams p = Route({0, 0, 100, 100}, {100, 50}, {200, 0, 300, 100}, {200, 50});
  TPathFixture cases[] = {
      MakePath({{0, 0, 'N'}, {1, 1, 'C'}, {2, 2, 'C'}, {3, 3, 'E'}}),
      MakePath({{0, 0, 'N'}, {1, 1, 'X'}}),
      MakePath({{0, 0, 'N'}, {1, 1, 'N'}}),
      MakePath({{0, 0, 'E'}, {1, 1, 'E'}}),
  };
  for (TPathFixture& path : cases) {
    SCOPED_TRACE(testing::Message() << path);
    const TPathFixture before = path;
    EXPECT_FALSE(RouteConnector(path.Points, path.Types, p));
    EXPECT_EQ(path, before);
  }
  TPathFixture path = Polyline({{0, 0}, {1, 1}});
  path.Types.pop_back();
  EXPECT_FALSE(RouteConnector(path.Points, path.Types, p));
}

TEST(ConnectorRoutingTest, RandomRoutesAreOrthogonalEndAtTheLinksAndRepeat) {
  std::mt19937 rng(2024);
  auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  auto coordinate = [&]() -> int32_t {
    // Mostly a small plan; now and then the ends of the coordinate range.
    if (uniform(0, 19) == 0) return static_cast<int32_t>(uniform(INT32_MIN, INT32_MAX));
    return static_cast<int32_t>(uniform(-500, 500));
  };
  auto rect = [&]() {
    const int32_t l = coordinate(), t = coordinate();
    const int64_t w = uniform(0, 300), h = uniform(0, 300);
    return TRect{l, t, static_cast<int32_t>(std::min<int64_t>(l + w, INT32_MAX)),
                 static_cast<int32_t>(std::min<int64_t>(t + h, INT32_MAX))};
  };
  // A point on the rectangle's border, or anywhere.
  auto linkPoint = [&](const TRect& r) {
    switch (uniform(0, 4)) {
      case 0: return TPoint{r.Left, static_cast<int32_t>(uniform(r.Top, r.Bottom))};
      case 1: return TPoint{r.Right, static_cast<int32_t>(uniform(r.Top, r.Bottom))};
      case 2: return TPoint{static_cast<int32_t>(uniform(r.Left, r.Right)), r.Top};
      case 3: return TPoint{static_cast<int32_t>(uniform(r.Left, r.Right)), r.Bottom};
      default: return TPoint{coordinate(), coordinate()};
    }
  };
  for (int k = 0; k < 100000; ++k) {
    TRouteParams p;
    p.RectA = rect();
    p.SameControl = uniform(0, 5) == 0;
    p.RectB = p.SameControl ? p.RectA : rect();
    p.PointA = linkPoint(p.RectA);
    p.PointB = linkPoint(p.RectB);
    p.Gap = static_cast<int32_t>(uniform(0, 9) == 0 ? uniform(INT32_MIN, INT32_MAX) : uniform(0, 50));
    p.RerouteMode = static_cast<TRerouteMode>(uniform(0, 3));  // 3: not a mode, treated as Always
    p.Ortogonal = uniform(0, 3) != 0;
    TPathFixture path;
    const int64_t n = uniform(0, 6);
    TPoint at{coordinate(), coordinate()};
    for (int64_t q = 0; q < n; ++q) {
      path.Points.push_back(at);
      // Mostly orthogonal hand-made routes, sometimes a diagonal.
      const int64_t step = uniform(-200, 200);
      switch (uniform(0, 2)) {
        case 0: at.X = static_cast<int32_t>(std::clamp<int64_t>(at.X + step, INT32_MIN, INT32_MAX)); break;
        case 1: at.Y = static_cast<int32_t>(std::clamp<int64_t>(at.Y + step, INT32_MIN, INT32_MAX)); break;
        default: at = TPoint{coordinate(), coordinate()}; break;
      }
    }
    path.Types.assign(path.Points.size(), ptNode);
    if (!path.Types.empty()) path.Types.back() = ptEndNode;

    TPathFixture first = path, second = path;
    const bool ok = RouteConnector(first.Points, first.Types, p);
    ASSERT_EQ(RouteConnector(second.Points, second.Types, p), ok);
    ASSERT_EQ(first, second) << "not deterministic";
    ASSERT_TRUE(ok);
    ASSERT_GE(first.Points.size(), 2u);
    ASSERT_EQ(first.Points.front(), p.PointA);
    ASSERT_EQ(first.Points.back(), p.PointB);
    for (size_t q = 0; q + 1 < first.Types.size(); ++q) ASSERT_EQ(first.Types[q], ptNode);
    ASSERT_EQ(first.Types.back(), ptEndNode);
    if (p.Ortogonal && p.RerouteMode != rmNever) {
      for (size_t q = 1; q < first.Points.size(); ++q)
        ASSERT_TRUE(first.Points[q].X == first.Points[q - 1].X || first.Points[q].Y == first.Points[q - 1].Y)
            << "diagonal segment " << q << " in " << first;
    }
  }
}
