// The regular polygon: vertices for several side counts, Sides bounds and
// proportions, painting a diamond and a triangle that fill their boxes.

#include <gtest/gtest.h>

#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektCurve.h"
#include "VektRegularPolygon.h"
#include "VektStyleProps.h"

namespace {

struct PolygonTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  TShapePanel panel;
};

TEST_F(PolygonTest, Vertices) {
  struct Case {
    int32_t sides, angle;
    TRect rect;
    TPointArray vertices;
  };
  const Case cases[] = {
      // The first vertex at the top; a diamond touching each edge's middle.
      {4, 0, Rect(0, 0, 10000, 10000), {{5000, 0}, {0, 5000}, {5000, 10000}, {10000, 5000}}},
      // A triangle: apex on the top edge, base on the bottom edge.
      {3, 0, Rect(0, 0, 9000, 6000), {{4500, 0}, {0, 6000}, {9000, 6000}}},
      {6, 0, Rect(0, 0, 20000, 20000), {{10000, 0}, {0, 5000}, {0, 15000}, {10000, 20000}, {20000, 15000}, {20000, 5000}}},
      // Turned by 45 degrees counter-clockwise: the square stands on its sides.
      {4, 45, Rect(0, 0, 10000, 10000), {{0, 0}, {0, 10000}, {10000, 10000}, {10000, 0}}},
      // Turned upside down: the apex at the bottom.
      {3, 180, Rect(0, 0, 9000, 6000), {{4500, 6000}, {9000, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sides << " sides at " << c.angle);
    auto* p = panel.Add<TVektRegularPolygon>("Polygon", c.rect);
    p->SetAngle(c.angle);
    p->SetSides(c.sides);
    p->SetDocRect(c.rect);
    EXPECT_EQ(p->Vertices(), c.vertices);
    ASSERT_EQ(p->GetDefaultLinkPointCount(), c.sides);
    EXPECT_EQ(p->GetDefaultLinkPoint(0), c.vertices[0]);
    EXPECT_EQ(p->GetPointCount(), 0);
    auto* curve = static_cast<TVektCurve*>(p->CreateCurveControl());
    EXPECT_EQ(curve->Points(), c.vertices);
    EXPECT_EQ(curve->Types().back(), ptEndNodeClose);
    curve->Destroy();
    p->Destroy();
  }
}

TEST_F(PolygonTest, SidesStayBetweenThreeAndAThousand) {
  auto* p = panel.Add<TVektRegularPolygon>("Polygon", Rect(0, 0, 10000, 10000));
  for (auto [set, kept] : {std::pair{2, 3}, {-5, 3}, {1000000000, 1000}, {1001, 1000}, {5, 5}}) {
    SCOPED_TRACE(set);
    p->SetSides(set);
    EXPECT_EQ(p->GetSides(), kept);
    EXPECT_EQ(p->Vertices().size(), static_cast<size_t>(kept));
  }
}

TEST_F(PolygonTest, ChangingSidesKeepsTheProportions) {
  auto* p = panel.Add<TVektRegularPolygon>("Polygon", Rect(0, 0, 10000, 10000));
  // Unit square 2 x 2 to unit hexagon 1.732 x 2: Height x (2/2) x (2/1.732).
  p->SetSides(6);
  EXPECT_EQ(p->GetWidth(), 10000);
  EXPECT_EQ(p->GetHeight(), 11547);
}

TEST_F(PolygonTest, Paint) {
  struct Case {
    int32_t sides;
    std::string picture;  // 11 x 9 pixels, the polygon filled red over (1, 1, 10, 8), no pen
  };
  const Case cases[] = {
      {4,
       "...........\n"
       "....rr.....\n"
       "...rrrr....\n"
       "..rrrrrr...\n"
       "..rrrrrrr..\n"
       "...rrrrrr..\n"
       "....rrrr...\n"
       ".....r.....\n"
       "...........\n"},
      {3,
       "...........\n"
       "...........\n"
       ".....rr....\n"
       "....rrr....\n"
       "....rrrr...\n"
       "...rrrrrr..\n"
       "..rrrrrrr..\n"
       ".rrrrrrrrr.\n"
       "...........\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sides);
    auto* p = panel.Add<TVektRegularPolygon>("Polygon", Rect(1000, 1000, 10000, 8000));
    p->SetSides(c.sides);
    p->SetDocRect(Rect(1000, 1000, 10000, 8000));
    p->BrushProp()->SetColor(clRed);
    p->PenProp()->SetStyle(psClear);
    EXPECT_EQ(Picture(panel.Render(11, 9), Rect(0, 0, 11, 9)), c.picture);
    p->Destroy();
  }
}

}  // namespace
