// The curve: reading and writing its points, the rectangle following the
// path, creation by dragging, IsSolid, locked layers, deleting points,
// insertion tolerance and caps.

#include <gtest/gtest.h>

#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektCurve.h"
#include "VektLayers.h"
#include "VektStyleProps.h"

namespace {

struct CurveTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  TVektCurve* Line(TPoint a, TPoint b) {
    auto* c = TVektControl::New<TVektCurve>(&panel, panel.ActiveScheme(), panel.ActiveLayer());
    c->SetName("Curve");
    c->SetPointsInfo({a, b}, {ptNode, ptEndNode});
    return c;
  }
  static std::string Le32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return s;
  }
  TShapePanel panel;
};

TEST_F(CurveTest, PathPointsAreWrittenAndReadBack) {
  TVektCurve* c = Line(Point(1000, 2000), Point(5000, 2000));
  const std::string bytes = c->FindProp("PathPoints")->GetPropValue("").Bytes;
  // n, then the points relative to the control, then one type byte each.
  EXPECT_EQ(bytes, Le32(2) + Le32(0) + Le32(0) + Le32(4000) + Le32(0) + std::string("\x00\x01", 2));
  TVektCurve* d = Line(Point(0, 0), Point(1, 1));
  d->FindProp("PathPoints")->SetPropValue("", TVektValue::Raw(bytes));
  EXPECT_EQ(d->Points(), c->Points());
  EXPECT_EQ(d->Types(), c->Types());
}

TEST_F(CurveTest, MalformedPointValuesLeaveThePathAsItWas) {
  struct Case {
    const char* name;
    const char* prop;
    TVektValue value;
  };
  const std::string twoPoints = Le32(0) + Le32(0) + Le32(10) + Le32(10);
  const Case cases[] = {
      {"not bytes", "PathPoints", TVektValue(Variant(std::string("1,2")))},
      {"shorter than the count", "PathPoints", TVektValue::Raw("\x01\x00\x00")},
      {"count of three for two points", "PathPoints", TVektValue::Raw(Le32(3) + twoPoints + std::string(2, '\0'))},
      // 9 x 954437177 + 4 wraps to 5 in 32 bits.
      {"count wrapping to the length", "PathPoints", TVektValue::Raw(Le32(954437177) + "x")},
      {"negative count", "PathPoints", TVektValue::Raw(Le32(-1) + std::string(5, '\0'))},
      {"unknown type", "PathPoints", TVektValue::Raw(Le32(2) + twoPoints + std::string("\x00\x07", 2))},
      {"control point first", "PathPoints", TVektValue::Raw(Le32(2) + twoPoints + std::string("\x03\x01", 2))},
      {"old points, not whole", "Points", TVektValue::Raw(twoPoints.substr(0, 12))},
      {"old points, not bytes", "Points", TVektValue(Variant(int32_t{5}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVektCurve* curve = Line(Point(1000, 1000), Point(4000, 3000));
    const TRect rect = curve->GetDocRect();
    const TPointArray points = curve->Points();
    curve->FindProp(c.prop)->SetPropValue("", c.value);
    EXPECT_EQ(curve->Points(), points);
    EXPECT_EQ(curve->GetDocRect(), rect);
    curve->Destroy();
  }
  // An empty value (n = 0) empties the path.
  TVektCurve* curve = Line(Point(1000, 1000), Point(4000, 3000));
  curve->FindProp("PathPoints")->SetPropValue("", TVektValue::Raw(Le32(0)));
  EXPECT_EQ(curve->GetPointCount(), 0);
}

TEST_F(CurveTest, OldPointsTakeTheirEndFromIsSolid) {
  TVektCurve* c = Line(Point(0, 0), Point(1, 1));
  const std::string three = Le32(0) + Le32(0) + Le32(100) + Le32(0) + Le32(100) + Le32(100);
  c->SetIsSolid(true);
  c->FindProp("Points")->SetPropValue("", TVektValue::Raw(three));
  EXPECT_EQ(c->Types(), (TPointTypeArray{ptNode, ptNode, ptEndNodeClose}));
  c->SetIsSolid(false);
  c->FindProp("Points")->SetPropValue("", TVektValue::Raw(three));
  EXPECT_EQ(c->Types(), (TPointTypeArray{ptNode, ptNode, ptEndNode}));
}

TEST_F(CurveTest, TheRectangleFollowsThePath) {
  // A horizontal line gets height 1, not 0; the points move to the origin.
  TVektCurve* c = Line(Point(3000, 7000), Point(10000, 7000));
  EXPECT_EQ(c->GetDocRect(), Rect(3000, 7000, 10000, 7001));
  EXPECT_EQ(c->Points(), (TPointArray{{0, 0}, {7000, 0}}));
  // Resizing the control scales the points.
  c->SetWidth(14000);
  EXPECT_EQ(c->Points(), (TPointArray{{0, 0}, {14000, 0}}));
  // A curve segment counts through its curve, not its control points.
  c->SetPointsInfo({{0, 0}, {0, 8000}, {8000, 8000}, {8000, 0}}, {ptNode, ptControl, ptControl, ptEndNode});
  EXPECT_EQ(c->GetDocRect(), Rect(3000, 7000, 11000, 13000));
  // The last point removed: 0 x 0.
  c->SetPointsInfo({{0, 0}, {5000, 5000}}, {ptNode, ptEndNode});
  c->DeletePoint(1);
  c->DeletePoint(0);
  EXPECT_EQ(c->GetPointCount(), 0);
  EXPECT_EQ(c->GetWidth(), 0);
  EXPECT_EQ(c->GetHeight(), 0);
}

TEST_F(CurveTest, ANewCurveDraggedOutRunsCornerToCorner) {
  auto* c = TVektControl::New<TVektCurve>(&panel, panel.ActiveScheme(), panel.ActiveLayer());
  c->SetDocRect(Rect(20000, 10000, 120000, 60000));
  EXPECT_EQ(c->Points(), (TPointArray{{0, 0}, {100000, 50000}}));
  EXPECT_EQ(c->GetDocRect(), Rect(20000, 10000, 120000, 60000));
}

TEST_F(CurveTest, ALoadedCurveIsNoLongerBeingCreated) {
  // Saved with an empty path, so it loads with the two points it is
  // created with; resizing it later scales them and drags nothing.
  panel.LoadDocument(
      "document D\r\n  object Layer1: TVektLayer\r\n  end\r\n  object S: TVektScheme\r\n"
      "    object C: TVektCurve\r\n      Height = 5000\r\n      Width = 5000\r\n    end\r\n  end\r\nend\r\n");
  auto* c = static_cast<TVektCurve*>(panel.Schemes()->Children(0)->Children(0));
  c->SetDocRect(Rect(0, 0, 8000, 8000));
  EXPECT_EQ(c->Points(), (TPointArray{{0, 0}, {0, 0}}));
}

TEST_F(CurveTest, IsSolidClosesAndOpensTheLastFigure) {
  TVektCurve* c = Line(Point(0, 0), Point(5000, 5000));
  c->SetIsSolid(true);
  EXPECT_EQ(c->Types().back(), ptEndNodeClose);
  c->SetIsSolid(false);
  EXPECT_EQ(c->Types().back(), ptEndNode);
}

TEST_F(CurveTest, ALayerThatIsNotMoveableLocksThePoints) {
  TVektCurve* c = Line(Point(0, 0), Point(5000, 5000));
  panel.ActiveLayer()->SetMoveable(false);
  c->SetPoint(1, Point(9000, 9000));
  c->SetPointType(1, ptEndNodeClose);
  EXPECT_EQ(c->Points(), (TPointArray{{0, 0}, {5000, 5000}}));
  EXPECT_EQ(c->Types(), (TPointTypeArray{ptNode, ptEndNode}));
}

TEST_F(CurveTest, DeletingANodeBetweenCurvesMergesThem) {
  TVektCurve* c = Line(Point(0, 0), Point(1, 1));
  // Two curve segments: 0 -> 3 -> 6.
  c->SetPointsInfo({{0, 0}, {0, 1000}, {1000, 2000}, {2000, 2000}, {3000, 2000}, {4000, 1000}, {4000, 0}},
                   {ptNode, ptControl, ptControl, ptNode, ptControl, ptControl, ptEndNode});
  c->DeletePoint(3);
  // The first segment keeps its first control point and takes the second
  // segment's second one.
  EXPECT_EQ(c->Points(), (TPointArray{{0, 0}, {0, 1000}, {4000, 1000}, {4000, 0}}));
  EXPECT_EQ(c->Types(), (TPointTypeArray{ptNode, ptControl, ptControl, ptEndNode}));
  c->DeletePoint(1);  // a control point: nothing
  EXPECT_EQ(c->GetPointCount(), 4);
}

TEST_F(CurveTest, InsertedNodesSnapWithinFourPixelsAtEveryScale) {
  for (int32_t scale : {100, 400}) {
    SCOPED_TRACE(scale);
    panel.ScalePercent = scale;
    TVektCurve* c = Line(Point(0, 0), Point(100000, 0));
    // Half a pixel off the line at 400 %, a pixel and a half at 100 %.
    const int32_t off = scale == 100 ? 1500 : 125;
    EXPECT_EQ(c->InsertNearestPoint(Point(50000, off)), 1);
    EXPECT_EQ(c->Points()[1], Point(50000, 0));
    c->Destroy();
  }
}

TEST_F(CurveTest, PaintWithCaps) {
  TVektCurve* c = Line(Point(2000, 10000), Point(20000, 10000));
  QImage plain = panel.Render(24, 20);
  c->EndCapProp()->SetCapStyle(-1);
  QImage capped = panel.Render(24, 20);
  int plainOff = 0, cappedOff = 0, onLine = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) {
      if (y == 10) onLine += At(capped, x, y) == clBlack;
      else {
        plainOff += At(plain, x, y) != clWhite;
        cappedOff += At(capped, x, y) != clWhite;
      }
    }
  EXPECT_EQ(plainOff, 0);
  EXPECT_GE(onLine, 17);
  EXPECT_GT(cappedOff, 4);  // the arrowhead's sides leave the line
  // Off the line only near its end.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 10; ++x) {
      if (y != 10) {
        EXPECT_EQ(At(capped, x, y), clWhite) << x << "," << y;
      }
    }
  }
}

}  // namespace
