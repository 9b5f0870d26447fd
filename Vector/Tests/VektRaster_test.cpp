#include "VektRaster.h"

#include <gtest/gtest.h>

#include "TestImages.h"

#include <set>

namespace {

int DistinctInRow(const QImage& img, int y, int from, int to) {
  std::set<TColor> colors;
  for (int x = from; x < to; ++x) colors.insert(At(img, x, y));
  return static_cast<int>(colors.size());
}

}  // namespace

TEST(VektRasterTest, HorizontalGradientStripes) {
  struct Case { int width; TColor from, to; int stripes; };
  const Case cases[] = {
      {100, clBlack, clWhite, 100},
      {50, clBlack, clWhite, 50},
      {100, 0x000000, 0x000010, 16},  // limited by the colour difference
      {100, clRed, clRed, 1},
  };
  for (const Case& c : cases) {
    QImage img = White(120, 20);
    {
      TVektCanvas canvas(img);
      GradientFill(canvas, Rect(10, 5, 10 + c.width, 15), gsHorizontal, pmCopy, c.from, c.to);
      EXPECT_EQ(canvas.Pen.Mode, pmCopy);
    }
    EXPECT_EQ(DistinctInRow(img, 10, 10, 10 + c.width), c.stripes) << c.width;
    EXPECT_EQ(At(img, 10, 10), c.from);
    EXPECT_EQ(At(img, 10 + c.width - 1, 10), c.to);
    // Exactly the rectangle: nothing left of it, right of it or below it.
    EXPECT_EQ(At(img, 9, 10), clWhite);
    EXPECT_EQ(At(img, 10 + c.width, 10), clWhite);
    EXPECT_EQ(At(img, 20, 15), clWhite);
    EXPECT_EQ(At(img, 20, 14), At(img, 20, 5));
  }
}

TEST(VektRasterTest, GradientCornerColours) {
  struct Case { TGradientStyle style; int x, y; TColor want; };
  // Begin blue, end red: corner styles show the begin colour at their corner.
  const Case cases[] = {
      {gsTopLeft, 0, 0, clBlue},      {gsTopLeft, 39, 39, clRed},
      {gsTopRight, 39, 0, clBlue},    {gsTopRight, 0, 39, clRed},
      {gsBottomLeft, 0, 39, clBlue},  {gsBottomRight, 39, 39, clBlue},
      {gsVertical, 20, 0, clBlue},    {gsVertical, 20, 39, clRed},
      {gsSquare, 0, 0, clBlue},       {gsSquare, 20, 20, clRed},
      {gsElliptic, 19, 19, clRed},     {gsElliptic, 0, 0, clBlue},
  };
  for (const Case& c : cases) {
    QImage img = White(40, 40);
    {
      TVektCanvas canvas(img);
      GradientFill(canvas, Rect(0, 0, 40, 40), c.style, pmCopy, clBlue, clRed);
    }
    EXPECT_EQ(At(img, c.x, c.y), c.want) << "style " << c.style << " at " << c.x << "," << c.y;
  }
}

TEST(VektRasterTest, TransparentRegionScalesAndPlaces) {
  QImage img(4, 2, QImage::Format_RGB32);
  img.fill(Qt::white);
  img.setPixel(1, 0, qRgb(255, 0, 0));
  img.setPixel(2, 0, qRgb(255, 0, 0));
  img.setPixel(3, 1, qRgb(0, 0, 255));
  auto same = TransparentRegion(img, 4, 2, clWhite, Rect(10, 20, 14, 22));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, QRegion(11, 20, 2, 1) + QRegion(13, 21, 1, 1));
  auto doubled = TransparentRegion(img, 4, 2, clWhite, Rect(0, 0, 8, 4));
  ASSERT_TRUE(doubled);
  EXPECT_EQ(*doubled, QRegion(2, 0, 4, 2) + QRegion(6, 2, 2, 2));
  QImage blank(3, 3, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_FALSE(TransparentRegion(blank, 3, 3, clWhite, Rect(0, 0, 3, 3)));
}

TEST(VektRasterTest, TiledBitmapsAreAnchoredAtTheRectangle) {
  // A 10 by 10 tile whose column c has red = 10 * c, row r has green = 10 * r.
  TVektBitmap tile;
  tile.Image = QImage(10, 10, QImage::Format_RGB32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) tile.Image.setPixel(x, y, qRgb(10 * x, 10 * y, 200));
  TBitmapCache cache;
  for (int pass = 0; pass < 2; ++pass) {
    QImage img = White(100, 60);
    {
      TVektCanvas canvas(img);
      // Drawing starts 15 pixels right of Rect's left edge: tile column 5.
      DrawBitmap(canvas, Rect(10, 10, 90, 50), Rect(25, 0, 100, 100), false, 100, &cache, bdTile, &tile);
    }
    EXPECT_EQ(At(img, 24, 20), clWhite);
    EXPECT_EQ(At(img, 25, 10), RGB(50, 0, 200));
    EXPECT_EQ(At(img, 34, 21), RGB(40, 10, 200));
    EXPECT_EQ(At(img, 89, 49), RGB(90, 90, 200));
    EXPECT_EQ(At(img, 90, 49), clWhite);
    EXPECT_EQ(At(img, 50, 50), clWhite);
    EXPECT_FALSE(cache.Tile.isNull()) << "kept for the next paint";
  }
}

TEST(VektRasterTest, TransparentBitmapsLeaveTheirTransparentColour) {
  TVektBitmap bmp;
  bmp.Image = QImage(4, 4, QImage::Format_RGB32);
  bmp.Image.fill(qRgb(0, 255, 0));
  bmp.Image.setPixel(1, 1, qRgb(255, 0, 0));
  bmp.Transparent = true;  // bottom-left pixel: green
  for (TBitmapDisplay display : {bdTile, bdStretch, bdCenter})
    for (bool useMask : {false, true}) {
      QImage img = White(20, 20);
      {
        TVektCanvas canvas(img);
        DrawBitmap(canvas, Rect(0, 0, 8, 8), Rect(0, 0, 20, 20), useMask, 200, nullptr, display, &bmp);
      }
      std::set<TColor> seen;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) seen.insert(At(img, x, y));
      EXPECT_EQ(seen, (std::set<TColor>{clWhite, clRed})) << display << " " << useMask;
    }
}

TEST(VektRasterTest, ClipToRegionNarrowsAndRestores) {
  QImage img = White(20, 20);
  TVektCanvas canvas(img);
  EXPECT_FALSE(ClipToRegion(canvas, QRegion(0, 0, 10, 20)));
  auto saved = ClipToRegion(canvas, QRegion(5, 0, 10, 20));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, QRegion(0, 0, 10, 20));
  canvas.Brush.Color = clRed;
  canvas.FillRect(Rect(0, 0, 20, 20));
  canvas.SetClipRegion(saved);
  EXPECT_EQ(canvas.Pixel(4, 5), clWhite);
  EXPECT_EQ(canvas.Pixel(5, 5), clRed);
  EXPECT_EQ(canvas.Pixel(9, 5), clRed);
  EXPECT_EQ(canvas.Pixel(10, 5), clWhite);
  QPainterPath tri;
  tri.addRect(QRectF(12, 12, 4, 4));
  canvas.SetClipRegion(std::nullopt);
  EXPECT_FALSE(ClipToPath(canvas, tri));
  canvas.FillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(canvas.Pixel(12, 12), clRed);
  EXPECT_EQ(canvas.Pixel(16, 16), clWhite);
  EXPECT_EQ(canvas.Pixel(11, 12), clWhite);
}
