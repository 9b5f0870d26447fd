#include "LineCaps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "PathFixtures.h"
#include "PathGeometry.h"
#include "TestGuiApp.h"
#include "VektCanvas.h"

namespace {

// Caps of size 12 at Q = (100, 50) on a line arriving from the left.
const TPoint kTip{100, 50};
const TPoint kFromLeft{0, 50};
const TPoint kFromAbove{100, -50};

struct TCapCase {
  int32_t style;
  TPathFixture cap;
};

std::vector<TCapCase> HorizontalCaps() {
  return {
      {-1, MakePath({{100, 50, 'N'}, {94, 44, 'E'}, {100, 50, 'N'}, {94, 56, 'E'}})},
      {-2, MakePath({{100, 50, 'N'}, {94, 44, 'E'}, {100, 50, 'N'}, {94, 56, 'E'},
                     {94, 50, 'N'}, {88, 44, 'E'}, {94, 50, 'N'}, {88, 56, 'E'}})},
      {-3, MakePath({{100, 50, 'N'}, {106, 56, 'E'}, {100, 50, 'N'}, {106, 44, 'E'}})},
      {-4, MakePath({{100, 50, 'N'}, {106, 56, 'E'}, {100, 50, 'N'}, {106, 44, 'E'},
                     {94, 50, 'N'}, {100, 56, 'E'}, {94, 50, 'N'}, {100, 44, 'E'}})},
      {-5, MakePath({{100, 50, 'N'}, {88, 44, 'E'}, {100, 50, 'N'}, {88, 56, 'E'}})},
      {-6, MakePath({{100, 50, 'N'}, {88, 44, 'E'}, {100, 50, 'N'}, {88, 56, 'E'},
                     {92, 50, 'N'}, {80, 44, 'E'}, {92, 50, 'N'}, {80, 56, 'E'}})},
      {-7, MakePath({{100, 50, 'N'}, {112, 56, 'E'}, {100, 50, 'N'}, {112, 44, 'E'}})},
      {-8, MakePath({{100, 50, 'N'}, {112, 56, 'E'}, {100, 50, 'N'}, {112, 44, 'E'},
                     {92, 50, 'N'}, {104, 56, 'E'}, {92, 50, 'N'}, {104, 44, 'E'}})},
      {-9, MakePath({{100, 50, 'N'}, {88, 44, 'N'}, {89, 45, 'C'}, {89, 48, 'C'},
                     {89, 50, 'N'}, {89, 52, 'C'}, {89, 55, 'C'}, {88, 56, 'X'}})},
      {-10, MakePath({{100, 50, 'N'}, {88, 44, 'N'}, {88, 56, 'X'}})},
      {-11, MakePath({{100, 50, 'N'}, {94, 44, 'N'}, {94, 56, 'X'}, {94, 50, 'N'}, {88, 44, 'N'}, {88, 56, 'X'}})},
      {-12, MakePath({{88, 50, 'N'}, {100, 56, 'N'}, {100, 44, 'X'}})},
      {-13, MakePath({{94, 50, 'N'}, {100, 56, 'N'}, {100, 44, 'X'}, {88, 50, 'N'}, {94, 56, 'N'}, {94, 44, 'X'}})},
      {-14, MakePath({{94, 44, 'N'}, {106, 44, 'N'}, {106, 56, 'N'}, {94, 56, 'X'}})},
      {-15, MakePath({{106, 50, 'N'}, {106, 47, 'C'}, {103, 44, 'C'}, {100, 44, 'N'}, {97, 44, 'C'}, {94, 47, 'C'},
                      {94, 50, 'N'}, {94, 53, 'C'}, {97, 56, 'C'}, {100, 56, 'X'}, {103, 56, 'C'}, {106, 53, 'C'}})},
      {-16, MakePath({{103, 50, 'N'}, {103, 48, 'C'}, {102, 47, 'C'}, {100, 47, 'N'}, {98, 47, 'C'}, {97, 48, 'C'},
                      {97, 50, 'N'}, {97, 52, 'C'}, {98, 53, 'C'}, {100, 53, 'X'}, {102, 53, 'C'}, {103, 52, 'C'}})},
      {-17, MakePath({{94, 50, 'N'}, {100, 44, 'N'}, {106, 50, 'N'}, {100, 56, 'X'}})},
      {-18, MakePath({{96, 44, 'N'}, {100, 44, 'N'}, {100, 56, 'N'}, {96, 56, 'E'}})},
  };
}

TPathFixture Built(int32_t style, TPoint from, TPoint tip, int32_t size) {
  TLineCapData data;
  EXPECT_TRUE(BuildLineCap(style, from, tip, size, data));
  return TPathFixture{data.Points, data.Types};
}

}  // namespace

TEST(LineCapsTest, BoundsPerStyle) {
  struct Case {
    int32_t style;
    TRect bounds;
  } cases[] = {
      {-1, {-6, -6, 0, 6}},   {-2, {-12, -6, 0, 6}},  {-3, {0, -6, 6, 6}},    {-4, {-6, -6, 6, 6}},
      {-5, {-12, -6, 0, 6}},  {-6, {-21, -6, 0, 6}},  {-7, {0, -6, 12, 6}},   {-8, {-9, -6, 12, 6}},
      {-9, {-12, -6, 0, 6}},  {-10, {-12, -6, 0, 6}}, {-11, {-12, -6, 0, 6}}, {-12, {-12, -6, 0, 6}},
      {-13, {-12, -6, 0, 6}}, {-14, {-6, -6, 6, 6}},  {-15, {-6, -6, 6, 6}},  {-16, {-3, -3, 3, 3}},
      {-17, {-6, -6, 6, 6}},  {-18, {-12, -6, 0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    TLineCapData data;
    ASSERT_TRUE(GetLineCapInfo(c.style, data, 12));
    EXPECT_EQ(data.Size, 12);
    EXPECT_EQ(data.Bounds, c.bounds);
  }
  for (int32_t style : {0, 1, 5, -19, -1000}) {
    TLineCapData data;
    EXPECT_FALSE(GetLineCapInfo(style, data, 12)) << style;
    EXPECT_FALSE(BuildLineCap(style, kFromLeft, kTip, 12, data)) << style;
  }
}

TEST(LineCapsTest, PointsOnAHorizontalLine) {
  for (const TCapCase& c : HorizontalCaps()) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(Built(c.style, kFromLeft, kTip, 12), c.cap);
  }
}

TEST(LineCapsTest, PointsOnALineTurnedBy90Degrees) {
  // Arriving from above, every point turns about the tip with the line:
  // (dx, dy) becomes (-dy, dx).
  EXPECT_EQ(Built(-1, kFromAbove, kTip, 12),
            MakePath({{100, 50, 'N'}, {106, 44, 'E'}, {100, 50, 'N'}, {94, 44, 'E'}}));
  EXPECT_EQ(Built(-9, kFromAbove, kTip, 12), MakePath({{100, 50, 'N'}, {106, 38, 'N'}, {105, 39, 'C'}, {102, 39, 'C'},
                                                       {100, 39, 'N'}, {98, 39, 'C'}, {95, 39, 'C'}, {94, 38, 'X'}}));
  for (const TCapCase& c : HorizontalCaps()) {
    SCOPED_TRACE(c.style);
    TPathFixture turned = c.cap;
    for (TPoint& p : turned.Points) p = TPoint{kTip.X - (p.Y - kTip.Y), kTip.Y + (p.X - kTip.X)};
    EXPECT_EQ(Built(c.style, kFromAbove, kTip, 12), turned);
  }
}

TEST(LineCapsTest, EveryBuiltPointLiesInsideTheReportedBounds) {
  // Built points are whole units, and the normals come from rounded points:
  // up to three units of rounding.
  const long double slack = 3;
  const TPoint directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {3, 4}, {-5, 12}, {7, -24}, {1, 1}, {-40, -9}};
  for (int32_t style = -18; style <= -1; ++style) {
    for (int32_t size : {1, 2, 7, 8, 12, 25, 40, 101, 1000}) {
      for (const TPoint& d : directions) {
        SCOPED_TRACE(testing::Message() << "style " << style << " size " << size << " direction " << d);
        const TPoint tip{500, 400};
        const TPoint from{tip.X - d.X * 100, tip.Y - d.Y * 100};
        TLineCapData data;
        ASSERT_TRUE(BuildLineCap(style, from, tip, size, data));
        TPathInfo info;
        CalcPathInfo(data.Points, data.Types, info);
        EXPECT_TRUE(info.IsValid) << CheckPathTypes(data.Types);
        const long double len = std::hypot(static_cast<long double>(d.X), static_cast<long double>(d.Y));
        const long double ux = d.X / len, uy = d.Y / len;
        for (const TPoint& p : data.Points) {
          const long double rx = p.X - tip.X, ry = p.Y - tip.Y;
          const long double along = rx * ux + ry * uy;
          const long double across = rx * uy - ry * ux;
          EXPECT_GE(along, data.Bounds.Left - slack) << p;
          EXPECT_LE(along, data.Bounds.Right + slack) << p;
          EXPECT_GE(across, data.Bounds.Top - slack) << p;
          EXPECT_LE(across, data.Bounds.Bottom + slack) << p;
        }
      }
    }
  }
}

TEST(LineCapsTest, ALineOfZeroLengthCollapsesOntoTheTip) {
  for (int32_t style = -18; style <= -1; ++style) {
    SCOPED_TRACE(style);
    const TPathFixture cap = Built(style, kTip, kTip, 12);
    ASSERT_FALSE(cap.Points.empty());
    for (const TPoint& p : cap.Points) EXPECT_EQ(p, kTip);
  }
}

namespace {

QImage WhiteImage() {
  QImage img(200, 120, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

int CountColor(const QImage& img, TColor c, int l, int t, int r, int b) {
  int n = 0;
  for (int y = std::max(t, 0); y < std::min(b, img.height()); ++y)
    for (int x = std::max(l, 0); x < std::min(r, img.width()); ++x) n += FromQRgb(img.pixel(x, y)) == c;
  return n;
}

TLineCapPaint Paint(int32_t style, TColor color) { return TLineCapPaint{style, color, color, 12}; }

}  // namespace

TEST(LineCapsTest, CapsOnlyAtTheEndsOfOpenFiguresOfTwoNodesOrMore) {
  EnsureGuiApp();
  // An open line, a closed square and an open figure of one node.
  const TPathFixture path = MakePath({{20, 20, 'N'},
                                      {80, 20, 'E'},
                                      {120, 20, 'N'},
                                      {180, 20, 'N'},
                                      {180, 80, 'N'},
                                      {120, 80, 'X'},
                                      {50, 90, 'E'}});
  TPathInfo info;
  CalcPathInfo(path.Points, path.Types, info);
  QImage img = WhiteImage();
  {
    TVektCanvas canvas(img);
    canvas.Pen.Color = clBlue;
    canvas.Brush.Color = clLime;
    DrawPathCaps(canvas, 1, Paint(-10, clRed), info, path.Types, path.Points, Paint(-14, clRed));
    // The canvas gets its own pen and brush back.
    EXPECT_EQ(canvas.Pen.Color, clBlue);
    EXPECT_EQ(canvas.Pen.Style, psSolid);
    EXPECT_EQ(canvas.Brush.Color, clLime);
  }
  EXPECT_GT(CountColor(img, clRed, 14, 12, 34, 28), 20);   // begin cap: a filled arrow
  EXPECT_GT(CountColor(img, clRed, 72, 12, 88, 28), 100);  // end cap: a filled square
  EXPECT_EQ(CountColor(img, clRed, 100, 0, 200, 120), 0);  // closed figure
  EXPECT_EQ(CountColor(img, clRed, 30, 70, 70, 110), 0);   // one node
  EXPECT_EQ(CountColor(img, clRed, 0, 0, 200, 120), CountColor(img, clRed, 0, 0, 100, 40));
}

TEST(LineCapsTest, CapsOfACurveFollowItsTangent) {
  EnsureGuiApp();
  // The curve leaves its first node downwards, toward its first control point.
  const TPathFixture path = MakePath({{20, 50, 'N'}, {20, 90, 'C'}, {60, 90, 'C'}, {60, 50, 'E'}});
  TPathInfo info;
  CalcPathInfo(path.Points, path.Types, info);
  QImage img = WhiteImage();
  {
    TVektCanvas canvas(img);
    DrawPathCaps(canvas, 1, Paint(-1, clRed), info, path.Types, path.Points, TLineCapPaint{});
  }
  // The arms of the open arrow run down from the tip to (14, 56) and (26, 56).
  EXPECT_EQ(FromQRgb(img.pixel(17, 53)), clRed);
  EXPECT_EQ(FromQRgb(img.pixel(23, 53)), clRed);
  EXPECT_EQ(CountColor(img, clRed, 0, 0, 200, 49), 0);
  EXPECT_EQ(CountColor(img, clRed, 40, 0, 200, 120), 0);
}

TEST(LineCapsTest, DrawLineCap) {
  EnsureGuiApp();
  struct Case {
    const char* what;
    int32_t style;
    TPoint inside;   // red
    TPoint outside;  // white
  } cases[] = {
      {"circle", -15, {100, 50}, {108, 50}},
      {"small circle", -16, {100, 50}, {100, 55}},
      {"filled triangle", -10, {92, 50}, {86, 50}},
      // Stroking and filling at once closes open figures, as the device does.
      {"bracket", -18, {98, 50}, {94, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage img = WhiteImage();
    {
      TVektCanvas canvas(img);
      canvas.Pen.Color = clRed;
      canvas.Brush.Color = clRed;
      DrawLineCap(canvas, c.style, kFromLeft, 12, kTip);
    }
    EXPECT_EQ(FromQRgb(img.pixel(c.inside.X, c.inside.Y)), clRed);
    EXPECT_EQ(FromQRgb(img.pixel(c.outside.X, c.outside.Y)), clWhite);
  }
  for (int32_t style : {0, 3, -19}) {
    QImage img = WhiteImage();
    {
      TVektCanvas canvas(img);
      canvas.Pen.Color = clRed;
      DrawLineCap(canvas, style, kFromLeft, 12, kTip);
    }
    EXPECT_EQ(CountColor(img, clRed, 0, 0, 200, 120), 0) << style;
  }
}
