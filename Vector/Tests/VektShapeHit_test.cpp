// Hit tests of every shape class, as one table of client points: filled
// and clear shapes, outline bands, SelectAsFilled, arcs, pictures, curves,
// polygons, and coordinates near 2^31 at the largest scale.

#include <gtest/gtest.h>

#include <functional>

#include "PictureFixtures.h"
#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektBox.h"
#include "VektCurve.h"
#include "VektEllipse.h"
#include "VektPicture.h"
#include "VektPictureControl.h"
#include "VektRegularPolygon.h"
#include "VektStyleProps.h"
#include "VektText.h"

namespace {

using TMake = std::function<TVektControl*(TShapePanel&)>;

TMake Box(TRect r, TColor brush, int32_t roundness = 0) {
  return [=](TShapePanel& p) {
    auto* b = p.Add<TVektBox>("Box", r);
    b->BrushProp()->SetColor(brush);
    b->SetRoundness(roundness);
    return b;
  };
}

TMake Ellipse(TRect r, TColor brush, int32_t begin = 0, int32_t end = 0) {
  return [=](TShapePanel& p) {
    auto* e = p.Add<TVektEllipse>("Ellipse", r);
    e->BrushProp()->SetColor(brush);
    e->SetBeginAngle(begin);
    e->SetEndAngle(end);
    return e;
  };
}

TMake Curve(TPointArray points, TPointTypeArray types, TColor brush) {
  return [=](TShapePanel& p) {
    auto* c = TVektControl::New<TVektCurve>(&p, p.ActiveScheme(), p.ActiveLayer());
    c->SetPointsInfo(points, types);
    c->BrushProp()->SetColor(brush);
    return c;
  };
}

TMake Polygon(TRect r, int32_t sides, TColor brush) {
  return [=](TShapePanel& p) {
    auto* g = p.Add<TVektRegularPolygon>("Polygon", r);
    g->SetSides(sides);
    g->SetDocRect(r);
    g->BrushProp()->SetColor(brush);
    return g;
  };
}

struct Case {
  const char* name;
  TMake make;
  int32_t x, y;
  bool hit;
  int32_t scale = 100;
  bool selectAsFilled = false;
};

TEST(ShapeHitTest, EveryClass) {
  EnsureGuiApp();
  const TRect r = Rect(10000, 10000, 50000, 30000);  // client (10, 10, 50, 30) at 100 %
  const TMake text = [r](TShapePanel& p) { return p.Add<TVektText>("Text", r); };
  const TMake picture = [r](TShapePanel& p) {
    auto* c = p.Add<TVektPicture>("Picture", r);
    c->PictureProp()->SetData(PictureData("TBitmap", MakeBmp()));
    return c;
  };
  const TMake emptyPicture = [r](TShapePanel& p) { return p.Add<TVektPicture>("Picture", r); };
  const TPointArray line{{10000, 10000}, {50000, 10000}};
  const TPointArray square{{10000, 10000}, {50000, 10000}, {50000, 30000}, {10000, 30000}};
  const TPointTypeArray open{ptNode, ptEndNode}, closed{ptNode, ptNode, ptNode, ptEndNodeClose};
  // A box reaching a thousand million pixels at 50000 %.
  const TRect huge = Rect(0, 0, 2000000000, 2000000000);
  const Case cases[] = {
      {"filled box, inside", Box(r, clRed), 30, 20, true},
      {"filled box, right edge is outside", Box(r, clRed), 50, 20, false},
      {"filled box, left edge", Box(r, clRed), 10, 20, true},
      {"clear box, centre", Box(r, clNone), 30, 20, false},
      {"clear box, on the outline", Box(r, clNone), 10, 20, true},
      {"clear box, within the band", Box(r, clNone), 12, 20, true},
      {"clear box, just inside the band", Box(r, clNone), 13, 20, false},
      {"clear box, beyond the band", Box(r, clNone), 16, 20, false},
      {"clear box, selected as filled", Box(r, clNone), 30, 20, true, 100, true},
      {"text box: clear, hit as filled", text, 30, 20, true},
      {"rounded box, centre", Box(r, clRed, 10000), 30, 20, true},
      {"rounded box, corner", Box(r, clRed, 10000), 9, 9, false},
      {"rounded box, within the rounding", Box(r, clRed, 10000), 12, 12, true},
      {"filled ellipse, centre", Ellipse(r, clRed), 30, 20, true},
      {"filled ellipse, corner", Ellipse(r, clRed), 11, 11, false},
      {"clear ellipse, centre", Ellipse(r, clNone), 30, 20, false},
      {"clear ellipse, top of the outline", Ellipse(r, clNone), 30, 10, true},
      {"clear ellipse, selected as filled", Ellipse(r, clNone), 30, 20, true, 100, true},
      {"arc, on the quadrant's outline", Ellipse(r, clNone, 0, 90000), 46, 14, true},
      {"arc, left of its control", Ellipse(r, clNone, 0, 90000), 15, 18, false},
      {"picture", picture, 30, 20, true},
      {"picture without a graphic", emptyPicture, 30, 20, false},
      {"line, on it", Curve(line, open, clNone), 30, 10, true},
      {"line, three pixels off", Curve(line, open, clNone), 30, 13, true},
      {"line, six pixels off", Curve(line, open, clNone), 30, 16, false},
      {"closed curve, filled, inside", Curve(square, closed, clRed), 30, 20, true},
      {"closed curve, clear, inside", Curve(square, closed, clNone), 30, 20, false},
      {"diamond, filled, centre", Polygon(r, 4, clRed), 30, 20, true},
      {"diamond, filled, box corner", Polygon(r, 4, clRed), 11, 11, false},
      {"diamond, clear, centre", Polygon(r, 4, clNone), 30, 20, false},
      {"diamond, clear, top vertex", Polygon(r, 4, clNone), 30, 10, true},
      {"diamond, clear, selected as filled", Polygon(r, 4, clNone), 30, 20, true, 100, true},
      {"huge clear box, right outline", Box(huge, clNone), 999999999, 500000000, true, 50000},
      {"huge clear box, centre", Box(huge, clNone), 500000000, 500000000, false, 50000},
      {"huge rounded box, inside", Box(huge, clRed, 1000000000), 999999000, 500000000, true, 50000},
      {"huge rounded box, corner", Box(huge, clRed, 1000000000), 1000, 1000, false, 50000},
      {"huge filled ellipse, inside", Ellipse(huge, clRed), 999999000, 500000000, true, 50000},
      {"huge filled ellipse, corner", Ellipse(huge, clRed), 999999000, 999999000, false, 50000},
      {"huge line, on it", Curve({{0, 0}, {2000000000, 0}}, open, clNone), 999999000, 0, true, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TShapePanel panel;
    panel.ScalePercent = c.scale;
    panel.SelectFilled = c.selectAsFilled;
    TVektControl* control = c.make(panel);
    EXPECT_EQ(control->IsPointInside(c.x, c.y), c.hit);
  }
}

}  // namespace
