// The ellipse and arc: painting a whole ellipse, a pie and a very short
// arc; angles kept in range; sizing to the arc; the outline as curves.

#include <gtest/gtest.h>

#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektCurve.h"
#include "VektEllipse.h"
#include "VektHistory.h"
#include "VektStyleProps.h"

namespace {

struct EllipseTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  int Count(const QImage& img, TColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += At(img, x, y) == c;
    return n;
  }
  TShapePanel panel;
};

TEST_F(EllipseTest, Paint) {
  struct Case {
    const char* name;
    int32_t begin, end;
    TColor brush;
    std::string picture;  // 12 x 10 pixels around a 10 x 8 ellipse at (1, 1)
  };
  const Case cases[] = {
      {"ellipse", 0, 0, clRed,
       "............\n"
       "....#####...\n"
       "..##rrrrr#..\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       ".#rrrrrrrr#.\n"
       "..##rrrrr#..\n"
       "....#####...\n"
       "............\n"},
      {"pie, first quadrant", 0, 90000, clRed,
       "............\n"
       ".....####...\n"
       ".....#rrr#..\n"
       ".....#rrrr#.\n"
       ".....######.\n"
       "............\n"
       "............\n"
       "............\n"
       "............\n"
       "............\n"},
      {"arc, first quadrant", 0, 90000, clNone,
       "............\n"
       "......###...\n"
       ".........#..\n"
       "..........#.\n"
       "..........#.\n"
       "............\n"
       "............\n"
       "............\n"
       "............\n"
       "............\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* e = panel.Add<TVektEllipse>("Ellipse", Rect(1000, 1000, 11000, 9000));
    e->BrushProp()->SetColor(c.brush);
    e->SetBeginAngle(c.begin);
    e->SetEndAngle(c.end);
    EXPECT_EQ(Picture(panel.Render(12, 10), Rect(0, 0, 12, 10)), c.picture);
    e->Destroy();
  }
}

TEST_F(EllipseTest, EndsOnePixelApartDrawAShortArcNotAWholeEllipse) {
  auto* whole = panel.Add<TVektEllipse>("Whole", Rect(0, 0, 20000, 20000));
  const int ring = Count(panel.Render(24, 24), clBlack);
  whole->Destroy();
  auto* arc = panel.Add<TVektArc>("Arc", Rect(0, 0, 20000, 20000));
  arc->SetBeginAngle(0);
  arc->SetEndAngle(1000);  // one degree: 175 units, under a pixel
  EXPECT_NE(arc->GetPoint(0), arc->GetPoint(1));
  const int drawn = Count(panel.Render(24, 24), clBlack);
  EXPECT_GT(ring, 40);
  EXPECT_LE(drawn, 2);  // a pixel or two at most, never the ring
  // The same arc over twenty degrees draws its few pixels.
  arc->SetEndAngle(20000);
  const int longer = Count(panel.Render(24, 24), clBlack);
  EXPECT_GE(longer, 3);
  EXPECT_LT(longer, 10);
}

TEST_F(EllipseTest, AnglesAreKeptInRange) {
  struct Case {
    int32_t set, kept;
  };
  auto* e = panel.Add<TVektEllipse>("Ellipse", Rect(0, 0, 10000, 10000));
  for (Case c : {Case{-90000, 270000}, Case{360000, 0}, Case{720001, 1}, Case{-1, 359999},
                 Case{INT32_MIN, 276352}, Case{INT32_MAX, 83647}}) {
    SCOPED_TRACE(c.set);
    e->SetBeginAngle(c.set);
    EXPECT_EQ(e->GetBeginAngle(), c.kept);
  }
}

TEST_F(EllipseTest, AnArcIsSizedToItsBoundsAndKeepsItsAxes) {
  auto* e = panel.Add<TVektEllipse>("Pie", Rect(10000, 20000, 30000, 40000));
  e->BrushProp()->SetColor(clRed);
  e->SetEndAngle(90000);  // the pie of the first quadrant, with the centre
  EXPECT_TRUE(e->ArcAxesMode());
  EXPECT_EQ(e->GetDocRect(), Rect(20000, 20000, 30000, 30000));
  EXPECT_EQ(e->AxesRect(), Rect(-10000, 0, 10000, 20000));
  std::string text;
  e->GetArcAxesText(text);
  EXPECT_EQ(text, "10000;20000;30000;40000;0;90000");
  // Resizing the control scales the axes with it.
  e->SetWidth(20000);
  EXPECT_EQ(e->AxesRect(), Rect(-20000, 0, 20000, 20000));
  // Equal angles make it a whole ellipse over the axes again.
  e->SetEndAngle(0);
  EXPECT_FALSE(e->ArcAxesMode());
  EXPECT_EQ(e->GetDocRect(), Rect(0, 20000, 40000, 40000));
  // A begin angle past the end within one quadrant spans nearly all of it.
  e->SetBeginAngle(80000);
  e->SetEndAngle(10000);
  EXPECT_EQ(e->GetDocRect(), Rect(0, 20000, 40000, 40000));
}

TEST_F(EllipseTest, AngleChangesAreUndoneThroughArcAxes) {
  auto* e = panel.Add<TVektEllipse>("Arc", Rect(0, 0, 20000, 20000));
  THistory history;
  history.SetActive(true);
  std::vector<std::string> recorded;
  history.OnInitAction = [&](THistory*, THistoryAction* a, TVektObject* source) {
    auto* prop = dynamic_cast<TCustomProp*>(source);
    recorded.push_back(prop ? prop->PropName() : "?");
    static_cast<TIdHistoryAction*>(a)->SourceId = 1;
  };
  e->Props().History = &history;
  e->SetEndAngle(90000);
  e->SetLeft(5000);
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.front(), "ArcAxes");
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "EndAngle"), 0);
  EXPECT_EQ(recorded.back(), "Left");
  e->Props().History = nullptr;
}

TEST_F(EllipseTest, OutlineAsCurves) {
  const TPointType N = ptNode, C = ptControl;
  {
    SCOPED_TRACE("whole ellipse");
    auto* e = panel.Add<TVektEllipse>("Ellipse", Rect(0, 0, 10000, 6000));
    auto* curve = static_cast<TVektCurve*>(e->CreateCurveControl());
    // d = round(10000 * 0.44771525017 / 2) = 2239, e = round(6000 * ...) = 1343.
    EXPECT_EQ(curve->Points(), (TPointArray{{5000, 0}, {7761, 0}, {10000, 1343}, {10000, 3000}, {10000, 4657},
                                            {7761, 6000}, {5000, 6000}, {2239, 6000}, {0, 4657}, {0, 3000},
                                            {0, 1343}, {2239, 0}}));
    EXPECT_EQ(curve->Types(), (TPointTypeArray{N, C, C, N, C, C, N, C, C, ptEndNodeClose, C, C}));
    EXPECT_EQ(curve->GetDocRect(), e->GetDocRect());
    curve->Destroy();
    e->Destroy();
  }
  {
    SCOPED_TRACE("arc from 300 to 30 degrees");
    auto* e = panel.Add<TVektArc>("Arc", Rect(0, 0, 10000, 10000));
    e->SetBeginAngle(300000);
    e->SetEndAngle(30000);
    ASSERT_EQ(e->GetDocRect(), Rect(7500, 2500, 10000, 9330));
    auto* curve = static_cast<TVektCurve*>(e->CreateCurveControl());
    // Two pieces, 300..360 and 0..30 degrees, open (the brush is clear).
    ASSERT_EQ(curve->Types(), (TPointTypeArray{N, C, C, N, C, C, ptEndNode}));
    EXPECT_EQ(curve->Points()[0], Point(0, 6830));
    EXPECT_EQ(curve->Points()[1], Point(1547, 5937));
    EXPECT_EQ(curve->Points()[3], Point(2500, 2500));
    EXPECT_EQ(curve->Points()[6], Point(1830, 0));
    EXPECT_EQ(curve->GetDocRect(), e->GetDocRect());
    curve->Destroy();
    // Filled: the centre closes the pie.
    e->BrushProp()->SetColor(clRed);
    curve = static_cast<TVektCurve*>(e->CreateCurveControl());
    EXPECT_EQ(curve->Types(), (TPointTypeArray{N, C, C, N, C, C, N, ptEndNodeClose}));
    curve->Destroy();
  }
}

}  // namespace
