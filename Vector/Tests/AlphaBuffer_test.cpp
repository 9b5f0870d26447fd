#include "AlphaBuffer.h"

#include <gtest/gtest.h>

#include "TestImages.h"

TEST(AlphaBufferTest, RedOverWhiteAtThreeTransparencies) {
  struct Case { int transparency; TColor inside; };
  const Case cases[] = {{0, RGB(255, 0, 0)}, {50, RGB(255, 128, 128)}, {100, clWhite}};
  for (const Case& c : cases) {
    QImage img = White(40, 40);
    TVektCanvas target(img);
    TAlphaBuffer buffer;
    ASSERT_TRUE(buffer.BeginPaint(&target, Rect(10, 10, 30, 30)));
    EXPECT_FALSE(buffer.BeginPaint(&target, Rect(10, 10, 30, 30))) << "a paint is open";
    buffer.Canvas()->Pen.Style = psClear;
    buffer.Canvas()->Brush.Color = clRed;
    buffer.Canvas()->Rectangle(12, 12, 21, 21);  // client pixels 12 .. 19
    EXPECT_TRUE(buffer.EndPaint(c.transparency));
    EXPECT_EQ(At(img, 12, 12), c.inside) << c.transparency;
    EXPECT_EQ(At(img, 19, 19), c.inside) << c.transparency;
    EXPECT_EQ(At(img, 11, 12), clWhite) << "untouched pixels stay";
    EXPECT_EQ(At(img, 20, 20), clWhite);
    EXPECT_FALSE(buffer.EndPaint(0)) << "closed";
  }
}

TEST(AlphaBufferTest, OpeningNeedsATargetAndArea) {
  QImage img = White(10, 10);
  TVektCanvas target(img);
  TAlphaBuffer buffer;
  EXPECT_FALSE(buffer.BeginPaint(nullptr, Rect(0, 0, 5, 5)));
  EXPECT_FALSE(buffer.BeginPaint(&target, Rect(3, 3, 3, 8)));
  EXPECT_TRUE(buffer.BeginPaint(&target, Rect(0, 0, 5, 5)));
  EXPECT_FALSE(buffer.Prepare(&img)) << "not while a paint is open";
  buffer.EndPaint(0);
  // The image is kept and only grows.
  EXPECT_TRUE(buffer.BeginPaint(&target, Rect(0, 0, 3, 3)));
  buffer.EndPaint(0);
  EXPECT_EQ(buffer.BufferWidth(), 5);
}

TEST(AlphaBufferTest, BlendingIntoAParentAndZeroCoverage) {
  QImage img = White(20, 20);
  TVektCanvas target(img);
  TAlphaBuffer parent, child(&parent);
  TRect area = Rect(0, 0, 10, 10);
  ASSERT_TRUE(parent.BeginPaint(&target, area));
  ASSERT_TRUE(child.BeginPaint(&target, area));
  child.Canvas()->Pen.Style = psClear;
  child.Canvas()->Brush.Color = clBlue;
  child.Canvas()->Rectangle(0, 0, 5, 5);
  // A barely covered pixel: at 50 % its coverage drops to 0 over a parent
  // pixel nothing was drawn on.
  child.Image().setPixel(8, 8, qRgba(1, 0, 0, 1));
  ASSERT_TRUE(child.EndPaint(50));
  EXPECT_EQ(parent.Image().pixel(8, 8), 0u) << "left as it was";
  // Half-covered blue in the parent, its coverage 127.
  QRgb p = parent.Image().pixel(1, 1);
  EXPECT_EQ(qAlpha(p), 127);
  EXPECT_EQ(qBlue(p), 255);
  ASSERT_TRUE(parent.EndPaint(0));
  EXPECT_EQ(At(img, 1, 1), RGB(128, 128, 255));
  EXPECT_EQ(At(img, 8, 8), clWhite);

  // The same pixel straight over the opaque target: nothing happens either.
  TAlphaBuffer single;
  ASSERT_TRUE(single.BeginPaint(&target, area));
  single.Image().setPixel(8, 8, qRgba(1, 0, 0, 1));
  ASSERT_TRUE(single.EndPaint(50));
  EXPECT_EQ(At(img, 8, 8), clWhite);
}

TEST(AlphaBufferTest, BlendPixelTable) {
  struct Case { QRgb src; int coverage; QRgb dst; QRgb want; };
  const Case cases[] = {
      {qRgba(255, 0, 0, 255), 255, qRgba(255, 255, 255, 255), qRgba(255, 0, 0, 255)},
      {qRgba(255, 0, 0, 255), 255, qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255)},  // copied whole
      {qRgba(255, 0, 0, 255), 0, qRgba(9, 9, 9, 0), qRgba(9, 9, 9, 0)},        // no coverage
      {qRgba(0, 0, 0, 255), 127, qRgba(255, 255, 255, 255), qRgba(128, 128, 128, 255)},
      {qRgba(200, 100, 0, 255), 127, qRgba(0, 0, 0, 0), qRgba(200, 100, 0, 127)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlendAlphaPixel(c.src, c.coverage, c.dst), c.want) << std::hex << c.src << " " << c.coverage << " " << c.dst;
}

TEST(AlphaBufferTest, PaintToSamplesWithinTheBuffer) {
  QImage graphic(4, 2, QImage::Format_RGB32);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) graphic.setPixel(x, y, qRgb(60 * x, 100 * y, 0));
  TAlphaBuffer source;
  ASSERT_TRUE(source.Prepare(&graphic));
  ASSERT_TRUE(source.Prepared());

  QImage img = White(30, 30);
  TVektCanvas target(img);
  TAlphaBuffer dest;
  ASSERT_TRUE(dest.BeginPaint(&target, Rect(10, 10, 20, 20)));
  // Destination wider than the target buffer on both sides, source squeezed.
  source.PaintTo(&dest, Rect(5, 10, 25, 12), Rect(0, 0, 4, 2));
  QImage& px = dest.Image();
  // Client column x takes source column (x - 5) * 4 / 20; row y (y - 10).
  EXPECT_EQ(FromQRgb(px.pixel(0, 0)), RGB(60, 0, 0));
  EXPECT_EQ(FromQRgb(px.pixel(9, 0)), RGB(120, 0, 0));
  EXPECT_EQ(FromQRgb(px.pixel(0, 1)), RGB(60, 100, 0));
  EXPECT_EQ(qAlpha(px.pixel(0, 2)), 0) << "rows outside DestRect untouched";
  // A source rectangle outside the buffer does nothing.
  source.PaintTo(&dest, Rect(10, 15, 20, 16), Rect(0, 0, 5, 2));
  EXPECT_EQ(qAlpha(px.pixel(0, 5)), 0);
  dest.EndPaint(0);
}
