// Rotating and mirroring shapes: arcs turn their angles with their axes,
// polygons and texts their Angle, curves their points.

#include <gtest/gtest.h>

#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektCurve.h"
#include "VektEllipse.h"
#include "VektRegularPolygon.h"
#include "VektText.h"

namespace {

struct ShapeTransformTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  TShapePanel panel;
};

TEST_F(ShapeTransformTest, ArcsTurnTheirAnglesAndAxes) {
  struct Case {
    const char* name;
    TVektTransformParams params;
    int32_t begin, end;
    TRect rect;
  };
  const TPoint centre = Point(10000, 10000);
  const Case cases[] = {
      // The first quadrant turned a quarter counter-clockwise is the second.
      {"turned 90", {centre, 90, false}, 90000, 180000, Rect(0, 0, 10000, 10000)},
      {"turned 270", {centre, 270, false}, 270000, 0, Rect(10000, 10000, 20000, 20000)},
      // Mirrored left to right: 180 - a, the ends swapped.
      {"mirrored", {centre, 0, true}, 90000, 180000, Rect(0, 0, 10000, 10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* e = panel.Add<TVektEllipse>("Arc", Rect(0, 0, 20000, 20000));
    e->SetEndAngle(90000);
    ASSERT_EQ(e->GetDocRect(), Rect(10000, 0, 20000, 10000));
    e->Transform(c.params);
    EXPECT_EQ(e->GetBeginAngle(), c.begin);
    EXPECT_EQ(e->GetEndAngle(), c.end);
    EXPECT_EQ(e->GetDocRect(), c.rect);
    std::string axes;
    e->GetArcAxesText(axes);
    EXPECT_EQ(axes.substr(0, axes.find(';', axes.find(';', axes.find(';', axes.find(';') + 1) + 1) + 1)),
              "0;0;20000;20000");
    e->Destroy();
  }
}

TEST_F(ShapeTransformTest, PolygonsAndTextsTurnTheirAngle) {
  struct Case {
    int32_t angle;
    TVektTransformParams params;
    int32_t polygon, text;
  };
  const Case cases[] = {
      {0, {Point(0, 0), 90, false}, 90, 90},
      {270, {Point(0, 0), 180, false}, 90, 90},
      // Mirroring turns a polygon the other way; a text keeps reading forward.
      {30, {Point(0, 0), 0, true}, 330, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    auto* p = panel.Add<TVektRegularPolygon>("Polygon", Rect(0, 0, 10000, 10000));
    auto* t = panel.Add<TVektText>("Text", Rect(0, 0, 10000, 10000));
    p->SetAngle(c.angle);
    t->SetAngle(c.angle);
    p->Transform(c.params);
    t->Transform(c.params);
    EXPECT_EQ(p->GetAngle(), c.polygon);
    EXPECT_EQ(t->GetAngle(), c.text);
    p->Destroy();
    t->Destroy();
  }
}

TEST_F(ShapeTransformTest, CurvesTurnTheirPoints) {
  auto* c = TVektControl::New<TVektCurve>(&panel, panel.ActiveScheme(), panel.ActiveLayer());
  c->SetPointsInfo({{10000, 10000}, {30000, 10000}, {30000, 20000}}, {ptNode, ptNode, ptEndNode});
  c->Transform({Point(10000, 10000), 90, false});
  // Counter-clockwise on screen: right becomes up.
  EXPECT_EQ(c->GetDocRect(), Rect(10000, -10000, 20000, 10000));
  EXPECT_EQ(c->Points(), (TPointArray{{0, 20000}, {0, 0}, {10000, 0}}));
}

}  // namespace
