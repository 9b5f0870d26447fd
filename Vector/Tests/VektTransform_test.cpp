// Rotation and mirroring of rectangles and points.

#include <gtest/gtest.h>

#include "VektTransform.h"

namespace {

TEST(TransformTest, RotateAndMirrorTable) {
  struct Case {
    TRect in;
    TPoint center;
    int angle;
    bool mirror;
    TRect out;
  };
  const Case cases[] = {
      {{0, 0, 2000, 1000}, {0, 0}, 90, false, {0, -2000, 1000, 0}},
      {{0, 0, 2000, 1000}, {0, 0}, 0, true, {-2000, 0, 0, 1000}},
      {{0, 0, 2000, 1000}, {0, 0}, 180, false, {-2000, -1000, 0, 0}},
      {{0, 0, 2000, 1000}, {0, 0}, 270, false, {-1000, 0, 0, 2000}},
      {{0, 0, 2000, 1000}, {0, 0}, -90, false, {-1000, 0, 0, 2000}},
      {{0, 0, 2000, 1000}, {0, 0}, 450, false, {0, -2000, 1000, 0}},
      {{0, 0, 2000, 1000}, {0, 0}, 90, true, {0, 0, 1000, 2000}},
      {{0, 0, 2000, 1000}, {0, 0}, 180, true, {0, -1000, 2000, 0}},
      {{1000, 1000, 3000, 2000}, {2000, 1500}, 90, false, {1500, 500, 2500, 2500}},
      {{1000, 1000, 3000, 2000}, {2000, 1500}, 0, true, {1000, 1000, 3000, 2000}},
      {{0, 0, 1000, 0}, {0, 0}, 45, false, {0, -707, 707, 0}},
      {{0, 0, 3, 0}, {0, 0}, 30, false, {0, -2, 3, 0}},  // 2.598 and 1.5: halves go to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.angle << (c.mirror ? " mirrored" : ""));
    EXPECT_EQ(RotateRect(c.in, TVektTransformParams{c.center, c.angle, c.mirror}), c.out);
  }
}

TEST(TransformTest, PointsFollowTheSameRule) {
  TVektTransformParams p{{100, 100}, 90, false};
  EXPECT_EQ(RotatePoint(Point(200, 100), p), Point(100, 0));
  p.Mirror = true;
  EXPECT_EQ(RotatePoint(Point(200, 100), p), Point(100, 200));
  std::vector<TPoint> pts{{200, 100}, {100, 100}};
  RotatePoints(pts, TVektTransformParams{{100, 100}, 180, false});
  EXPECT_EQ(pts, (std::vector<TPoint>{{0, 100}, {100, 100}}));
  EXPECT_EQ(MaxInt2(-3, 2), 2);
  EXPECT_EQ(MinInt2(-3, 2), -3);
}

}  // namespace
