// The box: painting with square and rounded corners and each kind of pen,
// default link points, its outline as a curve.

#include <gtest/gtest.h>

#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektBox.h"
#include "VektCurve.h"
#include "VektStyleProps.h"

namespace {

struct BoxTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  TShapePanel panel;
};

TEST_F(BoxTest, Paint) {
  struct Case {
    const char* name;
    int32_t roundness, penWidth;  // pen width 0: a clear pen
    bool solidAsInside;
    TColor brush;
    std::string picture;  // the 12 x 10 pixels around a 10 x 8 box at (1, 1)
  };
  const Case cases[] = {
      {"square, 1 px pen, clear brush", 0, 1, true, clNone,
       "............\n"
       ".##########.\n"
       ".#........#.\n"
       ".#........#.\n"
       ".#........#.\n"
       ".#........#.\n"
       ".#........#.\n"
       ".#........#.\n"
       ".##########.\n"
       "............\n"},
      {"square, no pen, red brush", 0, 0, true, clRed,
       "............\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       "............\n"},
      {"square, 2 px inside-frame pen", 0, 2000, true, clRed,
       "............\n"
       ".##########.\n"
       ".##########.\n"
       ".##rrrrrr##.\n"
       ".##rrrrrr##.\n"
       ".##rrrrrr##.\n"
       ".##rrrrrr##.\n"
       ".##########.\n"
       ".##########.\n"
       "............\n"},
      {"square, 2 px pen on the outline", 0, 2000, false, clNone,
       "............\n"
       ".###########\n"
       ".###########\n"
       ".##.......##\n"
       ".##.......##\n"
       ".##.......##\n"
       ".##.......##\n"
       ".##.......##\n"
       ".###########\n"
       ".###########\n"},
      {"rounded, 1 px pen", 4000, 1, true, clRed,
       "............\n"
       "..########..\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       "..########..\n"
       "............\n"},
      {"rounded, no pen", 4000, 0, true, clRed,
       "............\n"
       "..rrrrrrrr..\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       ".rrrrrrrrrr.\n"
       "..rrrrrrrr..\n"
       "............\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* box = panel.Add<TVektBox>("Box", Rect(1000, 1000, 11000, 9000));
    box->SetRoundness(c.roundness);
    box->PenProp()->SetWidth(c.penWidth);
    if (c.penWidth == 0) box->PenProp()->SetStyle(psClear);
    box->PenProp()->SetSolidAsInside(c.solidAsInside);
    box->BrushProp()->SetColor(c.brush);
    EXPECT_EQ(Picture(panel.Render(12, 10), Rect(0, 0, 12, 10)), c.picture);
    box->Destroy();
  }
}

TEST_F(BoxTest, DefaultLinkPoints) {
  auto* box = panel.Add<TVektBox>("Box", Rect(0, 0, 10000, 6000));
  auto points = [box] {
    std::vector<TPoint> out;
    for (int i = 0; i < box->GetDefaultLinkPointCount(); ++i) out.push_back(box->GetDefaultLinkPoint(i));
    return out;
  };
  using P = std::vector<TPoint>;
  EXPECT_EQ(points(), (P{{0, 0}, {5000, 0}, {10000, 0}, {10000, 3000}, {10000, 6000}, {5000, 6000}, {0, 6000},
                         {0, 3000}, {5000, 3000}}));
  box->SetRoundness(4000);
  EXPECT_EQ(points(), (P{{2000, 0}, {5000, 0}, {8000, 0}, {10000, 2000}, {10000, 3000}, {10000, 4000}, {8000, 6000},
                         {5000, 6000}, {2000, 6000}, {0, 4000}, {0, 3000}, {0, 2000}, {5000, 3000}}));
  // Rounder than the box is wide and high: the corner points fall onto the
  // middles of the edges.
  box->SetRoundness(12000);
  EXPECT_EQ(points(), (P{{5000, 0}, {5000, 0}, {5000, 0}, {10000, 3000}, {10000, 3000}, {10000, 3000}, {5000, 6000},
                         {5000, 6000}, {5000, 6000}, {0, 3000}, {0, 3000}, {0, 3000}, {5000, 3000}}));
  EXPECT_EQ(box->GetAnchorPoint(), Point(5, 0));  // min(Roundness, Width) div 2, in client pixels
}

TEST_F(BoxTest, OutlineAsCurve) {
  struct Case {
    int32_t roundness;
    TPointArray points;
    TPointTypeArray types;
  };
  const TPointType N = ptNode, C = ptControl, E = ptEndNodeClose;
  // Rounding 4000: e = 2000, d = round(4000 * 0.44771525017 / 2) = 895.
  const Case cases[] = {
      {0, {{0, 0}, {10000, 0}, {10000, 6000}, {0, 6000}}, {N, N, N, E}},
      {4000,
       {{2000, 0}, {8000, 0}, {9105, 0}, {10000, 895}, {10000, 2000}, {10000, 4000}, {10000, 5105}, {9105, 6000},
        {8000, 6000}, {2000, 6000}, {895, 6000}, {0, 5105}, {0, 4000}, {0, 2000}, {0, 895}, {895, 0}},
       {N, N, C, C, N, N, C, C, N, N, C, C, N, E, C, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roundness);
    auto* box = panel.Add<TVektBox>("Box", Rect(3000, 2000, 13000, 8000));
    box->SetRoundness(c.roundness);
    box->PenProp()->SetWidth(3000);
    auto* curve = static_cast<TVektCurve*>(box->CreateCurveControl());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->Points(), c.points);
    EXPECT_EQ(curve->Types(), c.types);
    EXPECT_EQ(curve->GetDocRect(), box->GetDocRect());
    EXPECT_EQ(curve->PenProp()->Width(), 3000);
    EXPECT_EQ(curve->Parent(), box->Parent());
    EXPECT_EQ(curve->Layer(), box->Layer());
    curve->Destroy();
    box->Destroy();
  }
}

}  // namespace
