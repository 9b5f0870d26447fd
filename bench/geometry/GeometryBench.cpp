// Hit tests against a plan of 500 curves of 10 Bezier segments each, in
// document units (1000 per pixel), as the curve control runs them: stroke
// width 4 pixels plus half a pen, flattening tolerance one unit.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ConnectorRouting.h"
#include "PathGeometry.h"

namespace {

struct TCurvePath {
  TPointArray Points;
  TPointTypeArray Types;
  TPathInfo Info;
};

constexpr int kCurves = 500;
constexpr int kSegments = 10;
constexpr int32_t kPlan = 1000000;  // a 1000-pixel square plan
constexpr int32_t kStroke = 4000 + 500;

std::vector<TCurvePath> MakeCurves(bool closed) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int32_t> origin(0, kPlan - 60000);
  std::uniform_int_distribution<int32_t> step(-6000, 6000);
  std::vector<TCurvePath> curves(kCurves);
  for (TCurvePath& c : curves) {
    TPoint at{origin(rng), origin(rng)};
    const TPoint start = at;
    c.Points.push_back(at);
    c.Types.push_back(ptNode);
    for (int s = 0; s < kSegments; ++s) {
      const TPoint next{at.X + 5000 + step(rng) / 2, at.Y + step(rng)};
      c.Points.push_back(TPoint{at.X + step(rng), at.Y + step(rng)});
      c.Points.push_back(TPoint{next.X + step(rng), next.Y + step(rng)});
      c.Types.push_back(ptControl);
      c.Types.push_back(ptControl);
      c.Points.push_back(s == kSegments - 1 && closed ? TPoint{start.X + 30000, start.Y + 20000} : next);
      c.Types.push_back(ptNode);
      at = c.Points.back();
    }
    c.Types.back() = closed ? ptEndNodeClose : ptEndNode;
    CalcPathInfo(c.Points, c.Types, c.Info);
  }
  return curves;
}

std::vector<TPoint> TestPoints() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> coord(0, kPlan);
  std::vector<TPoint> points(1024);
  for (TPoint& p : points) p = TPoint{coord(rng), coord(rng)};
  return points;
}

// One iteration: one test point against every curve (stroke test, the first
// hit ends a curve's walk). Items: hit tests.
void BM_HitTestStroke(benchmark::State& state) {
  const std::vector<TCurvePath> curves = MakeCurves(false);
  const std::vector<TPoint> points = TestPoints();
  size_t k = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const TPoint p = points[k++ % points.size()];
    for (const TCurvePath& c : curves) hits += PointOnPath(c.Points, c.Types, p, &c.Info, nullptr, kStroke, false, true);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kCurves);
}
BENCHMARK(BM_HitTestStroke)->Unit(benchmark::kMillisecond);

// Closed filled curves: inside and stroke test.
void BM_HitTestInsideAndStroke(benchmark::State& state) {
  const std::vector<TCurvePath> curves = MakeCurves(true);
  const std::vector<TPoint> points = TestPoints();
  size_t k = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const TPoint p = points[k++ % points.size()];
    for (const TCurvePath& c : curves) hits += PointOnPath(c.Points, c.Types, p, &c.Info, nullptr, kStroke, true, true);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kCurves);
}
BENCHMARK(BM_HitTestInsideAndStroke)->Unit(benchmark::kMillisecond);

// The editor's nearest point: every piece of every curve is visited.
void BM_NearestPoint(benchmark::State& state) {
  const std::vector<TCurvePath> curves = MakeCurves(false);
  const std::vector<TPoint> points = TestPoints();
  size_t k = 0;
  for (auto _ : state) {
    const TPoint p = points[k++ % points.size()];
    for (const TCurvePath& c : curves) {
      TNearestPoint nearest;
      PointOnPath(c.Points, c.Types, p, &c.Info, &nearest, 0, false, true);
      benchmark::DoNotOptimize(nearest.DistSqr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCurves);
}
BENCHMARK(BM_NearestPoint)->Unit(benchmark::kMillisecond);

// Full orthogonal reroutes of a connector between two controls.
void BM_RouteConnector(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> coord(0, kPlan);
  std::vector<TRouteParams> params(1024);
  for (TRouteParams& p : params) {
    const TPoint a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
    p.RectA = TRect{a.X, a.Y, a.X + 50000, a.Y + 30000};
    p.RectB = TRect{b.X, b.Y, b.X + 40000, b.Y + 40000};
    p.PointA = TPoint{a.X + 50000, a.Y + 15000};
    p.PointB = TPoint{b.X + 20000, b.Y};
    p.Gap = 8000;
  }
  TPointArray points;
  TPointTypeArray types;
  size_t k = 0;
  for (auto _ : state) {
    points.assign(2, TPoint{});
    types = {ptNode, ptEndNode};
    benchmark::DoNotOptimize(RouteConnector(points, types, params[k++ % params.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteConnector);

}  // namespace

BENCHMARK_MAIN();
