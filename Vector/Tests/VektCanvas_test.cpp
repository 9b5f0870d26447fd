#include "VektCanvas.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <set>

#include "TestGuiApp.h"
#include "TestImages.h"

namespace {

// The columns of row Y whose colour is C.
std::vector<int> ColumnsOf(const QImage& img, int y, TColor c) {
  std::vector<int> xs;
  for (int x = 0; x < img.width(); ++x)
    if (At(img, x, y) == c) xs.push_back(x);
  return xs;
}

}  // namespace

TEST(VektCanvasTest, RectangleExcludesRightAndBottomEdges) {
  QImage img = White();
  {
    TVektCanvas c(img);
    c.Brush.Color = clBlue;
    c.Rectangle(5, 5, 15, 15);
  }
  // Border at 5 and 14, interior from 6 to 13, nothing at 15.
  std::vector<int> border = {5, 14};
  EXPECT_EQ(ColumnsOf(img, 10, clBlack), border);
  EXPECT_EQ(ColumnsOf(img, 5, clBlack).size(), 10u);
  EXPECT_EQ(ColumnsOf(img, 14, clBlack).size(), 10u);
  EXPECT_EQ(ColumnsOf(img, 15, clBlack).size(), 0u);
  EXPECT_EQ(ColumnsOf(img, 10, clBlue).size(), 8u);
  EXPECT_EQ(At(img, 6, 6), clBlue);
}

// The one-pixel outline of a filled rectangle covers exactly the pixels of
// Qt's own stroke of it: inside the image, shifted, cut by the image's edge,
// clipped, in another pen mode, at the smallest sizes.
TEST(VektCanvasTest, OnePixelOutlineIsTheStrokedOutline) {
  struct Case {
    int l, t, r, b;
    TPoint origin;
    bool clip;
    TPenMode mode;
  };
  const Case cases[] = {
      {5, 5, 15, 15, {0, 0}, false, pmCopy},   {5, 5, 8, 8, {0, 0}, false, pmCopy},
      {5, 5, 7, 9, {0, 0}, false, pmCopy},     {2, 3, 40, 12, {0, 0}, false, pmCopy},
      {12, 14, 30, 35, {7, 9}, false, pmCopy}, {-6, -4, 10, 10, {0, 0}, false, pmCopy},
      {30, 30, 50, 46, {0, 0}, false, pmCopy}, {20, 20, 60, 60, {25, 25}, false, pmCopy},
      {5, 5, 25, 25, {0, 0}, true, pmCopy},    {5, 5, 25, 25, {0, 0}, false, pmNotCopy},
  };
  for (const Case& k : cases) {
    QImage img = White();
    {
      TVektCanvas c(img, k.origin);
      if (k.clip) c.SetClipRegion(QRegion(k.origin.X + 10, k.origin.Y + 10, 100, 100));
      c.Pen.Mode = k.mode;
      // Not-copy draws the inverted colour: black again.
      if (k.mode == pmNotCopy) c.Pen.Color = clWhite;
      c.Brush.Color = clBlue;
      c.Rectangle(k.l, k.t, k.r, k.b);
    }
    QImage ref = White();
    {
      QPainter p(&ref);
      p.translate(-k.origin.X, -k.origin.Y);
      if (k.clip) p.setClipRegion(QRegion(k.origin.X + 10, k.origin.Y + 10, 100, 100));
      p.setPen(QPen(Qt::black, 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      p.drawRect(QRect(k.l, k.t, k.r - k.l - 1, k.b - k.t - 1));
    }
    const TColor pen = clBlack;
    int differing = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((At(img, x, y) == pen) != (At(ref, x, y) == pen)) ++differing;
    EXPECT_EQ(differing, 0) << k.l << "," << k.t << "," << k.r << "," << k.b << " origin " << k.origin.X << ","
                            << k.origin.Y;
  }
}

TEST(VektCanvasTest, ShapesWithoutPenAreOnePixelSmaller) {
  QImage img = White();
  {
    TVektCanvas c(img);
    c.Pen.Style = psClear;
    c.Brush.Color = clRed;
    c.Rectangle(5, 5, 15, 15);
    c.Pen.Style = psSolid;
    c.Pen.Color = clNone;  // no colour means no pen as well
    c.Rectangle(20, 20, 30, 30);
  }
  EXPECT_EQ(ColumnsOf(img, 10, clRed).front(), 5);
  EXPECT_EQ(ColumnsOf(img, 10, clRed).back(), 13);
  EXPECT_EQ(ColumnsOf(img, 13, clRed).size(), 9u);
  EXPECT_EQ(ColumnsOf(img, 14, clRed).size(), 0u);
  EXPECT_EQ(ColumnsOf(img, 25, clRed).front(), 20);
  EXPECT_EQ(ColumnsOf(img, 25, clRed).back(), 28);
}

TEST(VektCanvasTest, LinesLeaveOutTheirLastPixel) {
  QImage img = White();
  {
    TVektCanvas c(img);
    c.MoveTo(2, 3);
    c.LineTo(12, 3);
    EXPECT_EQ(c.PenPos, Point(12, 3));
    TPoint pts[] = {{2, 10}, {12, 10}, {12, 20}};
    c.Polyline(pts, 3);
    c.MoveTo(30, 22);
    c.LineTo(30, 32);
  }
  EXPECT_EQ(ColumnsOf(img, 3, clBlack), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(ColumnsOf(img, 10, clBlack).back(), 12);  // the corner is drawn
  EXPECT_EQ(At(img, 12, 19), clBlack);
  EXPECT_EQ(At(img, 12, 20), clWhite);
  EXPECT_EQ(At(img, 30, 31), clBlack);
  EXPECT_EQ(At(img, 30, 32), clWhite);
}

TEST(VektCanvasTest, InsideFramePenStaysWithinBounds) {
  QImage img = White();
  {
    TVektCanvas c(img);
    c.Pen.Width = 3;
    c.Pen.Style = psInsideFrame;
    c.Brush.Color = clLime;
    c.Rectangle(10, 10, 30, 30);
  }
  EXPECT_EQ(ColumnsOf(img, 20, clBlack), (std::vector<int>{10, 11, 12, 27, 28, 29}));
  EXPECT_EQ(ColumnsOf(img, 20, clLime).front(), 13);
  EXPECT_EQ(ColumnsOf(img, 20, clLime).back(), 26);
  EXPECT_EQ(ColumnsOf(img, 30, clBlack).size(), 0u);
  EXPECT_EQ(ColumnsOf(img, 9, clBlack).size(), 0u);
}

TEST(VektCanvasTest, WidePenIsCentredWithRoundCaps) {
  QImage img = White();
  {
    TVektCanvas c(img);
    c.Pen.Width = 5;
    c.MoveTo(10, 20);
    c.LineTo(30, 20);
  }
  for (int y = 18; y <= 22; ++y) EXPECT_EQ(At(img, 20, y), clBlack) << y;
  EXPECT_EQ(At(img, 20, 17), clWhite);
  EXPECT_EQ(At(img, 20, 23), clWhite);
  // The round cap reaches past both ends on the centre line, not at the corners.
  EXPECT_EQ(At(img, 8, 20), clBlack);
  EXPECT_EQ(At(img, 32, 20), clBlack);
  EXPECT_EQ(At(img, 8, 18), clWhite);
  EXPECT_EQ(At(img, 32, 22), clWhite);
}

TEST(VektCanvasTest, HatchBrushesArePatternsOverTheBackground) {
  struct Case { TBrushStyle style; std::set<std::pair<int, int>> marked; };
  const Case cases[] = {
      {bsHorizontal, {{0, 3}, {5, 3}, {7, 3}}},
      {bsVertical, {{4, 0}, {4, 5}, {4, 7}}},
      {bsCross, {{4, 0}, {0, 3}, {4, 3}}},
      {bsFDiagonal, {{0, 0}, {3, 3}, {7, 7}}},
      {bsBDiagonal, {{7, 0}, {0, 7}, {4, 3}}},
  };
  for (const Case& k : cases) {
    QImage img = White(16, 16);
    {
      TVektCanvas c(img);
      c.Pen.Style = psClear;
      c.Brush.Style = k.style;
      c.Brush.Color = clRed;
      c.FillRect(Rect(0, 0, 16, 16));
    }
    int red = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool isRed = At(img, x, y) == clRed;
        red += isRed;
        EXPECT_EQ(isRed, At(img, x + 8, y + 8) == clRed) << k.style << " repeats every 8 pixels";
        if (!isRed) {
          EXPECT_EQ(At(img, x, y), clWhite);
        }
      }
    for (auto [x, y] : k.marked) EXPECT_EQ(At(img, x, y), clRed) << k.style << " at " << x << "," << y;
    EXPECT_GT(red, 0);
    EXPECT_LT(red, 64) << k.style;
  }
}

TEST(VektCanvasTest, PenModesAreRasterOperations) {
  struct Case { TPenMode mode; TColor pen; TColor before; TColor after; };
  const Case cases[] = {
      {pmCopy, 0x123456, 0xFFFFFF, 0x123456},
      {pmXor, 0x0000FF, 0x00FFFF, 0x00FF00},
      {pmNot, 0x0000FF, 0x00FF00, 0xFF00FF},
      {pmNop, 0x0000FF, 0x00FF00, 0x00FF00},
      {pmBlack, 0x0000FF, 0x00FF00, 0x000000},
      {pmWhite, 0x0000FF, 0x00FF00, 0xFFFFFF},
      {pmNotCopy, 0x0000FF, 0x00FF00, 0xFFFF00},
      {pmMask, 0x00FFFF, 0xFF00FF, 0x0000FF},
      {pmMerge, 0x0000FF, 0x00FF00, 0x00FFFF},
      {pmNotXor, 0x0000FF, 0x00FFFF, 0xFF00FF},
  };
  for (const Case& k : cases) {
    QImage img(10, 10, QImage::Format_RGB32);
    img.fill(ToQColor(k.before));
    {
      TVektCanvas c(img);
      c.Pen.Mode = k.mode;
      c.Pen.Color = k.pen;
      c.Brush.Color = k.pen;
      c.Rectangle(2, 2, 8, 8);
      c.MoveTo(0, 9);
      c.LineTo(9, 9);
    }
    EXPECT_EQ(At(img, 2, 2), k.after) << "border, mode " << k.mode;
    EXPECT_EQ(At(img, 4, 4), k.after) << "fill, mode " << k.mode;
    EXPECT_EQ(At(img, 3, 9), k.after) << "line, mode " << k.mode;
    EXPECT_EQ(At(img, 0, 0), k.before);
  }
}

TEST(VektCanvasTest, XorTwiceRestoresTheImage) {
  QImage img = White();
  {
    TVektCanvas c(img);
    c.Brush.Color = clRed;
    c.Ellipse(3, 3, 37, 37);
  }
  QImage before = img.copy();
  {
    TVektCanvas c(img);
    c.Pen.Mode = pmXor;
    c.Pen.Color = 0x00FF00;
    c.Brush.Style = bsClear;
    c.Rectangle(1, 1, 39, 30);
    c.Rectangle(1, 1, 39, 30);
  }
  EXPECT_EQ(img, before);
}

TEST(VektCanvasTest, NoAntialiasing) {
  EnsureGuiApp();
  QImage img = White();
  {
    TVektCanvas c(img);
    c.Brush.Color = clRed;
    c.Pen.Width = 3;
    c.Ellipse(2, 2, 38, 30);
    c.Pen.Width = 1;
    c.MoveTo(0, 39);
    c.LineTo(39, 31);
    c.Font.Height = -14;
    c.Brush.Style = bsClear;
    c.TextOut(5, 8, "Ag");
  }
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      TColor p = At(img, x, y);
      EXPECT_TRUE(p == clWhite || p == clBlack || p == clRed) << x << "," << y << " " << std::hex << p;
    }
}

TEST(VektCanvasTest, EllipseStaysWithinBounds) {
  // With a pen the ellipse spans 5..24 by 5..14; without one a pixel less.
  struct Case { TPenStyle pen; int maxX, maxY; } cases[] = {{psSolid, 24, 14}, {psClear, 23, 13}};
  for (const Case& k : cases) {
    QImage img = White();
    {
      TVektCanvas c(img);
      c.Pen.Style = k.pen;
      c.Brush.Color = clRed;
      c.Ellipse(5, 5, 25, 15);
    }
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (At(img, x, y) != clWhite) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    EXPECT_EQ(minX, 5);
    EXPECT_EQ(maxX, k.maxX);
    EXPECT_EQ(minY, 5);
    EXPECT_EQ(maxY, k.maxY);
    EXPECT_EQ(At(img, 15, 10), clRed);
  }
}

TEST(VektCanvasTest, ArcsRunCounterClockwiseFromTheFirstRay) {
  // From the ray towards the east to the ray towards the north: the
  // top-right quarter of the circle.
  struct Case { const char* kind; int x, y; bool filled; };
  const Case cases[] = {
      {"pie", 14, 5, true}, {"pie", 5, 14, false}, {"pie", 5, 5, false}, {"pie", 14, 14, false},
      {"chord", 16, 4, true}, {"chord", 12, 8, false},
  };
  for (const Case& k : cases) {
    QImage img = White(24, 24);
    {
      TVektCanvas c(img);
      c.Brush.Color = clRed;
      c.Pen.Style = psClear;
      if (std::string(k.kind) == "pie")
        c.Pie(0, 0, 21, 21, 20, 10, 10, 0);
      else
        c.Chord(0, 0, 21, 21, 20, 10, 10, 0);
    }
    EXPECT_EQ(At(img, k.x, k.y) == clRed, k.filled) << k.kind << " at " << k.x << "," << k.y;
  }
}

TEST(VektCanvasTest, TextFillsItsBackgroundUnlessTheBrushIsClear) {
  EnsureGuiApp();
  QImage img = White(60, 30);
  QSize size;
  {
    TVektCanvas c(img);
    c.Brush.Color = clLime;
    c.Font.Height = -12;
    size = c.TextExtent("Hi");
    c.TextOut(2, 2, "Hi");
  }
  ASSERT_GT(size.width(), 0);
  EXPECT_EQ(At(img, 2, 2), clLime);
  EXPECT_EQ(At(img, 2 + size.width() - 1, 2 + size.height() - 1), clLime);
  EXPECT_EQ(At(img, 2 + size.width(), 2), clWhite);
  EXPECT_FALSE(ColumnsOf(img, 2 + size.height() / 2, clBlack).empty());
}

TEST(VektCanvasTest, DrawTextBreaksAlignsAndMeasures) {
  EnsureGuiApp();
  QImage img = White(200, 100);
  TVektCanvas c(img);
  c.Font.Height = -12;
  c.Brush.Style = bsClear;
  int line = c.TextHeight("Ag");
  int word = c.TextWidth("alarm");
  // Word break into a rectangle two words wide: four words, two lines.
  TRect calc = Rect(0, 0, c.TextWidth("alarm zone") + 2, 0);
  EXPECT_EQ(c.DrawText("alarm zone alarm zone", calc, dtWordBreak | dtCalcRect), 2 * line);
  EXPECT_EQ(calc.Bottom, 2 * line);
  EXPECT_EQ(calc.Right, c.TextWidth("alarm zone"));
  TRect lines = Rect(0, 0, 1000, 0);
  c.DrawText("one\r\ntwo\nthree", lines, dtCalcRect);
  EXPECT_EQ(lines.Bottom, 3 * line);
  TRect single = Rect(0, 0, 1000, 0);
  c.DrawText("one\r\ntwo", single, dtCalcRect | dtSingleLine);
  EXPECT_EQ(single.Bottom, line);

  struct Case { unsigned flags; int firstInk, lastInk; };
  const Case cases[] = {
      {dtLeft, 10, 10 + word}, {dtRight, 190 - word, 190}, {dtCenter, 100 - word / 2 - 1, 100 + word / 2 + 1},
  };
  for (const Case& k : cases) {
    img.fill(Qt::white);
    TRect r = Rect(10, 10, 190, 10 + line);
    c.DrawText("alarm", r, k.flags);
    int first = 999, last = -1;
    for (int y = 10; y < 10 + line; ++y)
      for (int x = 0; x < 200; ++x)
        if (At(img, x, y) != clWhite) first = std::min(first, x), last = std::max(last, x);
    EXPECT_GE(first, k.firstInk) << k.flags;
    EXPECT_LE(last, k.lastInk) << k.flags;
    EXPECT_LT(last - first, word + 1) << k.flags;
  }
  // Clipped to the rectangle unless told otherwise.
  img.fill(Qt::white);
  TRect narrow = Rect(10, 10, 14, 10 + line);
  c.DrawText("alarm", narrow, dtLeft);
  for (int y = 0; y < 100; ++y) EXPECT_EQ(At(img, 20, y), clWhite);
}

TEST(VektCanvasTest, ExtTextOutPlacesEachCharacter) {
  EnsureGuiApp();
  QImage img = White(200, 40);
  {
    TVektCanvas c(img);
    c.Font.Height = -12;
    c.Brush.Style = bsClear;
    c.ExtTextOut(5, 5, "II", {60, 0});  // the second I sixty pixels on
  }
  auto inkIn = [&](int from, int to) {
    for (int y = 0; y < 40; ++y)
      for (int x = from; x < to; ++x)
        if (At(img, x, y) != clWhite) return true;
    return false;
  };
  EXPECT_TRUE(inkIn(5, 20));
  EXPECT_FALSE(inkIn(25, 60));
  EXPECT_TRUE(inkIn(65, 80));
}

TEST(VektCanvasTest, SystemColoursAndClipping) {
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  EXPECT_EQ(ColorToRGB(clSystemColor + 200), clBlack);
  EXPECT_EQ(ColorToRGB(0x00123456), 0x123456u);
  QImage img = White();
  {
    TVektCanvas c(img);
    EXPECT_FALSE(c.ClipRegion());
    c.SetClipRegion(QRegion(0, 0, 10, 40));
    c.Brush.Color = clRed;
    c.FillRect(Rect(0, 0, 40, 40));
    EXPECT_TRUE(c.ClipRegion());
    c.SetClipRegion(std::nullopt);
    EXPECT_FALSE(c.ClipRegion());
  }
  EXPECT_EQ(At(img, 9, 5), clRed);
  EXPECT_EQ(At(img, 10, 5), clWhite);
}
