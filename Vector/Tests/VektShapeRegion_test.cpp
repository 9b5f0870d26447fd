// The regions the monitor builds partition areas from: the box's,
// ellipse's and polygon's, and their agreement with the hit tests.

#include <gtest/gtest.h>

#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektBox.h"
#include "VektEllipse.h"
#include "VektRegularPolygon.h"
#include "VektStyleProps.h"

namespace {

struct ShapeRegionTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  TShapePanel panel;
};

TEST_F(ShapeRegionTest, PaintRegions) {
  auto* box = panel.Add<TVektBox>("Box", Rect(10000, 10000, 50000, 30000));
  EXPECT_EQ(box->CreateRegion(Rect(10, 10, 50, 30), false), QRegion(10, 10, 40, 20));
  auto* e = panel.Add<TVektEllipse>("Ellipse", Rect(10000, 10000, 50000, 30000));
  QRegion ellipse = e->CreateRegion(Rect(10, 10, 50, 30));
  EXPECT_EQ(ellipse.boundingRect(), QRect(10, 10, 41, 21));  // a one-pixel pen: right and bottom included
  EXPECT_TRUE(ellipse.contains(QPoint(30, 20)));
  EXPECT_FALSE(ellipse.contains(QPoint(11, 11)));
  auto* p = panel.Add<TVektRegularPolygon>("Polygon", Rect(10000, 10000, 50000, 30000));
  QRegion diamond = p->CreateRegion(Rect(10, 10, 50, 30), false);
  EXPECT_TRUE(diamond.contains(QPoint(30, 20)));
  EXPECT_FALSE(diamond.contains(QPoint(12, 12)));
  EXPECT_FALSE(diamond.contains(QPoint(47, 27)));
}

TEST_F(ShapeRegionTest, BoxHitTestsAgreeWithTheHitRegion) {
  struct Case {
    const char* name;
    int32_t roundness, penWidth;
    TColor brush;
    int tolerated;  // pixels the polygonal corner rounding may differ by
  };
  const Case cases[] = {
      {"clear, 1 px", 0, 1, clNone, 0},
      {"clear, 3 px on the outline", 0, 3000, clNone, 0},
      {"filled, rounded", 8000, 1, clRed, 4},
      {"clear, rounded", 8000, 1, clNone, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* box = panel.Add<TVektBox>("Box", Rect(10000, 10000, 50000, 30000));
    box->SetRoundness(c.roundness);
    box->PenProp()->SetWidth(c.penWidth);
    box->PenProp()->SetSolidAsInside(false);
    box->BrushProp()->SetColor(c.brush);
    const QRegion region = box->CreateRegion(box->GetClientRect(), true);
    int differ = 0, hits = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) {
        bool hit = box->IsPointInside(x, y);
        hits += hit;
        differ += hit != region.contains(QPoint(x, y));
      }
    EXPECT_GT(hits, 100);
    EXPECT_LE(differ, c.tolerated);
    box->Destroy();
  }
}

}  // namespace
