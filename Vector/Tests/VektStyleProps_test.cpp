#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "PictureFixtures.h"
#include "PropTestControl.h"
#include "TestGuiApp.h"
#include "TestImages.h"
#include "VektFontMap.h"

namespace {

struct StylePropsTest : ::testing::Test {
  TPropTestControl c;
  void SetUp() override { EnsureGuiApp(); }
};

int CountColumn(const QImage& img, int x, TColor color) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y) n += At(img, x, y) == color;
  return n;
}

TEST_F(StylePropsTest, HatchBrushesPaintTheirDirections) {
  struct Case {
    TBrushStyle style;
    std::vector<TPoint> red, white;
  } cases[] = {
      {bsHorizontal, {{0, 3}, {5, 3}, {2, 11}}, {{0, 2}, {0, 4}}},
      {bsVertical, {{4, 0}, {4, 6}, {12, 1}}, {{3, 0}, {5, 0}}},
      {bsFDiagonal, {{0, 0}, {1, 1}, {7, 7}}, {{1, 0}, {0, 1}}},
      {bsBDiagonal, {{7, 0}, {6, 1}, {0, 7}}, {{0, 0}, {6, 0}}},
      {bsCross, {{4, 0}, {0, 3}, {4, 3}}, {{0, 0}, {5, 5}}},
      {bsDiagCross, {{0, 0}, {7, 0}, {3, 3}}, {{1, 0}, {4, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.style);
    c.Brush->SetColor(clRed);
    c.Brush->SetStyle(k.style);
    QImage img = White(16, 16);
    {
      TVektCanvas canvas(img);
      c.Brush->Setup(canvas, 100);
      canvas.FillRect(Rect(0, 0, 16, 16));
    }
    for (TPoint p : k.red) EXPECT_EQ(At(img, p.X, p.Y), clRed) << p.X << "," << p.Y;
    for (TPoint p : k.white) EXPECT_EQ(At(img, p.X, p.Y), clWhite) << p.X << "," << p.Y;
  }
}

TEST_F(StylePropsTest, GradientBrushPaintsItselfOverAClearCanvasBrush) {
  c.Brush->SetColor(clLime);
  c.Brush->SetMethod(bmGradient);
  c.Brush->SetGradBeginColor(clRed);
  c.Brush->SetGradEndColor(clBlue);
  EXPECT_FALSE(c.Brush->IsClear());
  EXPECT_TRUE(c.Brush->IsPaintAlternate());
  QImage img = White(100, 10);
  {
    TVektCanvas canvas(img);
    c.Brush->Setup(canvas, 100);
    EXPECT_EQ(canvas.Brush.Style, bsClear);
    c.Brush->PaintAlternate(canvas, Rect(0, 0, 100, 10), false, 100, Rect(0, 0, 100, 10));
  }
  TColor left = At(img, 0, 5), right = At(img, 99, 5), middle = At(img, 50, 5);
  EXPECT_GT(GetRValue(left), 240);
  EXPECT_GT(GetBValue(right), 240);
  EXPECT_NEAR(GetRValue(middle), GetBValue(middle), 8);
}

TEST_F(StylePropsTest, GradientsTurnAndMirrorWithTheirControl) {
  struct Case {
    TGradientStyle from;
    int angle;
    bool mirror;
    TGradientStyle to;
    bool swapped;
  } cases[] = {
      {gsTopLeft, 90, false, gsBottomLeft, false}, {gsTopLeft, -90, false, gsTopRight, false},
      {gsTopLeft, 0, true, gsTopRight, false},     {gsHorizontal, 90, false, gsVertical, true},
      {gsHorizontal, 0, true, gsHorizontal, true}, {gsHorizontal, 270, false, gsVertical, false},
      {gsVertical, 180, false, gsVertical, true},  {gsVertical, 0, true, gsVertical, false},
      {gsElliptic, 90, true, gsElliptic, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from) + " " + std::to_string(k.angle));
    TPropTestControl d;
    d.Brush->SetMethod(bmGradient);
    d.Brush->SetGradStyle(k.from);
    d.Brush->SetGradBeginColor(clRed);
    d.Brush->SetGradEndColor(clBlue);
    d.Brush->Transform(k.angle, k.mirror);
    EXPECT_EQ(d.Brush->GradStyle(), k.to);
    EXPECT_EQ(d.Brush->GradBeginColor(), k.swapped ? clBlue : clRed);
  }
}

TEST_F(StylePropsTest, PenWidthFollowsTheScale) {
  struct Case {
    int32_t width;
    int scale;
    int pixels;
  } cases[] = {{3000, 100, 3}, {3000, 200, 6}, {3000, 50, 2}, {3000, 10, 1}, {1, 100, 1}, {1000, 400, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " at " + std::to_string(k.scale));
    TPropTestControl d;
    d.Pen->SetColor(clRed);
    d.Pen->SetWidth(k.width);
    d.Pen->SetSolidAsInside(false);
    QImage img = White(40, 40);
    {
      TVektCanvas canvas(img);
      d.Pen->Setup(canvas, k.scale);
      canvas.MoveTo(5, 20);
      canvas.LineTo(35, 20);
    }
    EXPECT_EQ(CountColumn(img, 20, clRed), k.pixels);
  }
}

TEST_F(StylePropsTest, InsideFramePensStayInTheirShape) {
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside);
    TPropTestControl d;
    d.Pen->SetColor(clRed);
    d.Pen->SetWidth(5000);
    d.Pen->SetSolidAsInside(inside);
    QImage img = White(40, 40);
    {
      TVektCanvas canvas(img);
      d.Pen->Setup(canvas, 100);
      canvas.Brush.Style = bsClear;
      canvas.Rectangle(10, 10, 30, 30);
    }
    EXPECT_EQ(At(img, 10, 20), clRed);
    EXPECT_EQ(At(img, 8, 20), inside ? clWhite : clRed);
  }
}

TEST_F(StylePropsTest, PenParameters) {
  struct Case {
    TColor color;
    int32_t width;
    TPenStyle style;
    int pixels;
    TPenStyle drawn;
    bool geometric;
    int32_t actual;
  } cases[] = {
      {clRed, 0, psSolid, 0, psClear, false, 1000},  {clNone, 3000, psSolid, 0, psClear, false, 0},
      {clRed, 1, psSolid, 1, psSolid, false, 1000},  {clRed, 3000, psSolid, 3, psInsideFrame, true, 3000},
      {clRed, 3000, psDash, 3, psDash, true, 3000},  {clRed, 1000, psDot, 0, psDot, false, 1000},
      {clRed, 3000, psClear, 0, psClear, false, 0},
  };
  for (const Case& k : cases) {
    TPropTestControl d;
    d.Pen->SetColor(k.color);
    d.Pen->SetWidth(k.width);
    d.Pen->SetStyle(k.style);
    int32_t w;
    TPenStyle s;
    bool g;
    d.Pen->GetPenParams(w, s, 100, g);
    EXPECT_EQ(w, k.pixels) << k.width;
    EXPECT_EQ(s, k.drawn) << k.width;
    EXPECT_EQ(g, k.geometric) << k.width;
    EXPECT_EQ(d.Pen->GetActualWidth(), k.actual) << k.width;
  }
}

// The lengths of the runs of Color and of other colours along row Y from X0
// to X1, without the run before the line and the two at its end (the last
// dash may be cut short).
void Runs(const QImage& img, int y, int x0, int x1, TColor color, std::vector<int>& on, std::vector<int>& off) {
  std::vector<std::pair<bool, int>> runs;
  for (int x = x0; x < x1; ++x) {
    bool is = At(img, x, y) == color;
    if (runs.empty() || runs.back().first != is) runs.emplace_back(is, 0);
    ++runs.back().second;
  }
  for (size_t i = 1; i + 2 < runs.size(); ++i) (runs[i].first ? on : off).push_back(runs[i].second);
}

// A red pen of Style, Width and Cap drawn at 100 % along row 20 from x 10
// to 210 of a white 220 x 40 image; Geometric: whether it was geometric.
QImage StyledLine(TPenStyle style, int32_t width, TPenEndCap cap, bool& geometric) {
  TPropTestControl d;
  d.Pen->SetColor(clRed);
  d.Pen->SetWidth(width);
  d.Pen->SetStyle(style);
  d.Pen->SetEndCap(cap);
  QImage img = White(220, 40);
  {
    TVektCanvas canvas(img);
    d.Pen->Setup(canvas, 100);
    geometric = canvas.Pen.Geometric;
    canvas.MoveTo(10, 20);
    canvas.LineTo(210, 20);
  }
  return img;
}

TEST_F(StylePropsTest, StyledPensDrawDashedAtEveryWidthWithTheirCaps) {
  // Pattern lengths in pen widths: dashes three, dots and gaps one; a
  // one-pixel pen keeps its own pixel pattern.
  struct Case {
    TPenStyle style;
    std::vector<int> on;  // the dash lengths met along the line, in pen widths
  } cases[] = {{psDash, {3}}, {psDot, {1}}, {psDashDot, {3, 1}}, {psDashDotDot, {3, 1}}};
  for (const Case& k : cases) {
    for (int32_t width : {3000, 5000}) {
      for (TPenEndCap cap : {pecFlat, pecSquare, pecRound}) {
        SCOPED_TRACE(::testing::Message() << "style " << k.style << " width " << width << " cap " << cap);
        bool geometric = false;
        QImage img = StyledLine(k.style, width, cap, geometric);
        EXPECT_TRUE(geometric);
        const int w = width / 1000;
        std::vector<int> on, off;
        Runs(img, 20, 0, 220, clRed, on, off);
        ASSERT_GE(on.size(), 4u) << "gaps along the line";
        for (int n : off) EXPECT_NEAR(n, w, 1) << "gap";
        std::set<int> lengths;
        for (int n : on) {
          bool known = false;
          for (int l : k.on) known |= std::abs(n - l * w) <= 1;
          EXPECT_TRUE(known) << "dash of " << n;
          for (int l : k.on)
            if (std::abs(n - l * w) <= 1) lengths.insert(l);
        }
        EXPECT_EQ(lengths, std::set<int>(k.on.begin(), k.on.end()));
        // As wide as the pen: a column through the first dash.
        int x = 0;
        while (x < 220 && At(img, x, 20) != clRed) ++x;
        EXPECT_EQ(CountColumn(img, x + 1, clRed), w);
      }
    }
  }
  // A one-pixel styled pen: 18 on, 6 off.
  bool geometric = true;
  QImage img = StyledLine(psDash, 1, pecSquare, geometric);
  EXPECT_FALSE(geometric);
  std::vector<int> on, off;
  Runs(img, 20, 0, 220, clRed, on, off);
  ASSERT_GE(on.size(), 4u);
  for (int n : on) EXPECT_EQ(n, 18);
  for (int n : off) EXPECT_EQ(n, 6);
  EXPECT_EQ(CountColumn(img, 12, clRed), 1);
}

TEST_F(StylePropsTest, LineCapSizes) {
  struct Case {
    bool fixed;
    int32_t size, penWidth, scale, expected;
  } cases[] = {{true, 12000, 0, 1000, 12000}, {true, 12000, 0, 500, 6000}, {false, 0, 1000, 1000, 8000}, {false, 0, 3000, 1000, 12000}};
  for (const Case& k : cases) {
    TPropTestControl d;
    d.BeginCap->SetPropValue("FixedSize", TVektValue(Variant(k.fixed)));
    d.BeginCap->SetPropValue("Size", TVektValue(Variant(k.size)));
    EXPECT_EQ(d.BeginCap->GetActualSize(k.penWidth, k.scale), k.expected);
  }
  c.BeginCap->SetPropValue("FixedOutlineColor", TVektValue(Variant(true)));
  c.BeginCap->SetPropValue("OutlineColor", TVektValue(Variant("255")));
  TLineCapPaint paint = c.BeginCap->GetPaint(clBlue, 1000, 1000);
  EXPECT_EQ(paint.OutlineColor, clRed);
  EXPECT_EQ(paint.FillColor, clBlue);
  EXPECT_EQ(paint.Size, 8);
}

TEST_F(StylePropsTest, FontSetupMapsFacesAndDecodesTheCodePage) {
  EXPECT_EQ(VektCodePage(), "WINDOWS-1250");
  c.Font->SetSize(12000);
  c.Font->SetStyleMask(fsBold);
  QImage img = White(60, 30);
  auto canvas = std::make_unique<TVektCanvas>(img);
  c.Font->Setup(*canvas, 200);
  EXPECT_EQ(canvas->Font.Name, "Liberation Sans");
  EXPECT_EQ(canvas->Font.Height, -32);
  EXPECT_TRUE(canvas->Font.Bold);
  // 0x8A is S with caron in Windows-1250.
  EXPECT_EQ(DecodeVektText("\x8A"), QString(QChar(0x0160)));
  EXPECT_EQ(MapFontFace("courier new"), "Liberation Mono");
  EXPECT_EQ(MapFontFace("Unknown Face"), "Unknown Face");
  EXPECT_THROW(SetVektCodePage("NO-SUCH-PAGE"), Exception);
  canvas->TextOut(2, 2, "\x8A");
  canvas.reset();
  bool inked = false;
  for (int y = 0; y < 30 && !inked; ++y)
    for (int x = 0; x < 60 && !inked; ++x) inked = At(img, x, y) == clBlack;
  EXPECT_TRUE(inked);
}

TEST_F(StylePropsTest, BackgroundPlacesThePicture) {
  c.Picture->SetData(PictureData("TBitmap", MakeBmp(4, 2)));
  struct Case {
    int options, scale;
    TRect expected;
  } cases[] = {
      {bpScaledSize | bpCenterHoriz | bpCenterVert, 200, {56, 68, 64, 72}},
      {0, 100, {10, 20, 14, 22}},
      {bpStretchHoriz | bpStretchVert, 300, {10, 20, 110, 120}},
      {bpAlignRight | bpAlignBottom | bpOffsetLeft | bpNewWidth, 100, {108, 118, 112, 120}},
  };
  for (const Case& k : cases) {
    TPropTestControl d;
    d.Background->SetPictureOptions(k.options);
    d.Background->SetPropValue("Left", TVektValue(Variant(2000)));
    d.Background->SetPropValue("Width", TVektValue(Variant(4000)));
    TRect r;
    d.Background->GetPictureRect(c.Picture, Rect(10, 20, 110, 120), r, k.scale);
    EXPECT_EQ(r, k.expected) << k.options;
  }
  // Painted: the brush fills the rectangle, the picture lands on it.
  c.Brush->SetColor(clLime);
  QImage img = White(120, 130);
  {
    TVektCanvas canvas(img);
    c.Background->Paint(canvas, Rect(10, 20, 110, 120), false, Rect(0, 0, 120, 130), 200, c.Brush, c.Picture);
  }
  EXPECT_EQ(At(img, 12, 22), clLime);
  EXPECT_EQ(At(img, 57, 69), clRed);
  EXPECT_EQ(At(img, 62, 69), clBlue);
  EXPECT_EQ(At(img, 5, 5), clWhite);
}

TEST_F(StylePropsTest, BrushBitmapsKeepTheirBytesAndLinks) {
  std::string bmp = MakeBmp();
  c.Brush->SetPropValue("bitmap", TVektValue::Raw(bmp));
  ASSERT_NE(c.Brush->Bitmap(), nullptr);
  EXPECT_EQ(c.Brush->GetPropValue("Bitmap").Bytes, bmp);
  c.Brush->SetMethod(bmBitmap);
  EXPECT_FALSE(c.Brush->IsClear());
  EXPECT_THROW(c.Brush->SetPropValue("Bitmap", TVektValue::Raw("BMnot a bitmap")), Exception);
  // A read-only brush keeps its bitmap and the bytes it came in.
  c.Brush->SetPropValue("Bitmap", TVektValue::Raw(bmp));
  c.Brush->SetFlags(c.Brush->Flags() | pfReadOnly);
  c.Brush->SetPropValue("Bitmap", TVektValue::Raw(MakeBmp(2, 2)));
  EXPECT_EQ(c.Brush->GetPropValue("Bitmap").Bytes, bmp);
  c.Brush->SetFlags(c.Brush->Flags() & ~pfReadOnly);
  // A link to a missing file leaves neither bitmap nor name.
  c.Brush->SetBitmapLinkName("no-such-file.bmp");
  EXPECT_EQ(c.Brush->Bitmap(), nullptr);
  EXPECT_EQ(c.Brush->BitmapLinkName(), "");
  EXPECT_TRUE(c.Brush->IsClear());
}

}  // namespace
