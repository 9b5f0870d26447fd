// The text box and its precise formatter: line breaking (wrap, overflow,
// hyphens, every kind of line break), alignment and layout, justified
// lines, breaks that hold at every scale, rotation, automatic size and
// automatic font size. Fonts: Liberation Sans (for Arial).

#include <gtest/gtest.h>

#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "TextFormator.h"
#include "VektStyleProps.h"
#include "VektText.h"

namespace {

// The ink (non-white pixels) of an image region: its bounding box, empty
// when there is none.
TRect Ink(const QImage& img, TRect r) {
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (At(img, x, y) != clWhite) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box.Left == INT32_MAX ? TRect{} : box;
}

// Rows of ink separated by blank rows: one per drawn line.
std::vector<TRect> InkLines(const QImage& img, TRect r) {
  std::vector<TRect> lines;
  int start = -1;
  for (int y = r.Top; y <= r.Bottom; ++y) {
    bool ink = y < r.Bottom && Ink(img, Rect(r.Left, y, r.Right, y + 1)).Right > 0;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      lines.push_back(Ink(img, Rect(r.Left, start, r.Right, y)));
      start = -1;
    }
  }
  return lines;
}

struct TextTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  TVektText* AddText(const std::string& text, TRect r, int32_t fontHeight = -20000) {
    auto* t = panel.Add<TVektText>("Text", r);
    t->SetText(text);
    t->FontProp()->SetHeight(fontHeight);
    return t;
  }
  // A formatter set up for Liberation Sans of Height pixels.
  TTextFormator& Formator(double height = 20) {
    canvas.Font.Name = "Liberation Sans";
    canvas.Font.Height = -static_cast<int>(height);
    EXPECT_TRUE(formator.Setup(canvas, height, true));
    return formator;
  }
  std::vector<std::string> Lines(const std::string& text, int32_t maxWidth, bool wrap) {
    std::vector<std::string> out;
    size_t pos = 0, a = 0, b = 0;
    while (formator.GetNextLine(text, pos, maxWidth, wrap, a, b)) out.push_back(text.substr(a, b - a));
    return out;
  }
  TShapePanel panel;
  QImage scratch = White(4, 4);
  TVektCanvas canvas{scratch};
  TTextFormator formator;
};

TEST_F(TextTest, LineBreaks) {
  TTextFormator& f = Formator();
  const int32_t word = f.MeasurePiece("word", 0, 4);
  struct Case {
    const char* name;
    std::string text;
    int32_t maxWidth;  // in widths of "word"
    bool wrap;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF is one break", "ab\r\ncd", 100, false, {"ab", "cd"}},
      {"LF CR is one break", "ab\n\rcd", 100, false, {"ab", "cd"}},
      {"CR CR is two", "ab\r\rcd", 100, false, {"ab", "", "cd"}},
      {"wrapped, CR LF and LF CR", "ab\r\ncd\n\ref", 100, true, {"ab", "cd", "ef"}},
      {"words wrap at the width", "word word word word", 2, true, {"word", "word", "word", "word"}},
      {"two words fit", "word word word word", 3, true, {"word word", "word word"}},
      {"an overflowing word stays whole", "a wordwordwordword b", 2, true, {"a", "wordwordwordword", "b"}},
      {"after a hyphen", "wordword-word", 3, true, {"wordword-", "word"}},
      {"spaces before a break are dropped", "word   \r\nword", 3, true, {"word", "word"}},
      {"blank lines stay", "word\r\n\r\nword", 3, true, {"word", "", "word"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.text, c.maxWidth * word, c.wrap), c.lines);
  }
  // An empty text is one line high.
  int32_t w, h;
  f.Measure("", 1000, true, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, f.LineHeight());
}

TEST_F(TextTest, UnderOnePixelNothingIsMeasuredOrDrawn) {
  canvas.Font.Name = "Liberation Sans";
  EXPECT_FALSE(formator.Setup(canvas, 0.4, true));
  auto* t = AddText("Hello", Rect(0, 0, 60000, 20000), -1000);
  t->PreciseProp()->SetValue(true);
  panel.ScalePercent = 25;  // a quarter of a pixel high
  EXPECT_EQ(Ink(panel.Render(20, 10), Rect(0, 0, 20, 10)), TRect{});
  TPoint size;
  panel.ScalePercent = 100;
  t->FontProp()->SetHeight(0);
  t->MeasureText(size);
  EXPECT_EQ(size, Point(0, 0));
}

TEST_F(TextTest, AlignmentAndLayoutInAFixedBox) {
  struct Case {
    TTextAlignment alignment;
    TTextLayout layout;
  };
  const TRect box = Rect(10, 10, 110, 70);  // the text's rectangle: the box less a pixel right and down
  for (bool precise : {false, true}) {
    for (TTextAlignment a : {taLeftJustify, taCenter, taRightJustify}) {
      for (TTextLayout l : {tlTop, tlCenter, tlBottom}) {
        SCOPED_TRACE(::testing::Message() << (precise ? "precise " : "ordinary ") << a << " " << l);
        auto* t = AddText("Mid", Rect(10000, 10000, 111000, 71000));
        t->PenProp()->SetStyle(psClear);
        t->PreciseProp()->SetValue(precise);
        t->SetAlignment(a);
        t->SetLayout(l);
        TRect ink = Ink(panel.Render(120, 80), Rect(0, 0, 120, 80));
        ASSERT_GT(ink.Right, 0);
        const int left = ink.Left - box.Left, right = box.Right - ink.Right;
        const int top = ink.Top - box.Top, bottom = box.Bottom - ink.Bottom;
        // Glyphs keep a little side bearing and the line its ascent and descent.
        if (a == taLeftJustify) { EXPECT_LE(left, 3); }
        if (a == taRightJustify) { EXPECT_LE(right, 3); }
        if (a == taCenter) { EXPECT_NEAR(left, right, 3); }
        if (a != taLeftJustify) { EXPECT_GT(left, 20); }
        if (a != taRightJustify) { EXPECT_GT(right, 20); }
        if (l == tlTop) { EXPECT_LE(top, 6); }
        if (l == tlBottom) { EXPECT_LE(bottom, 7); }
        if (l == tlCenter) { EXPECT_NEAR(top, bottom, 4); }
        if (l != tlTop) { EXPECT_GT(top, 20); }
        if (l != tlBottom) { EXPECT_GT(bottom, 20); }
        t->Destroy();
      }
    }
  }
}

TEST_F(TextTest, WrapKeepsAnOverflowingWordWhole) {
  auto* t = AddText("a overflowingword b", Rect(0, 0, 60000, 100000));
  t->WordWrapProp()->SetValue(true);
  t->PenProp()->SetStyle(psClear);
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    t->PreciseProp()->SetValue(precise);
    std::vector<TRect> lines = InkLines(panel.Render(200, 100), Rect(0, 0, 200, 100));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_LT(lines[0].Right, 20);      // "a"
    EXPECT_GE(lines[1].Right, 58);      // the long word reaches the clip
    EXPECT_LT(lines[2].Right, 20);      // "b"
  }
}

TEST_F(TextTest, JustifiedLinesEndAtTheWrapWidth) {
  auto* t = AddText("one two three four five six seven eight nine ten", Rect(0, 0, 150000, 100000));
  t->PenProp()->SetStyle(psClear);
  t->WordWrapProp()->SetValue(true);
  t->PreciseProp()->SetValue(true);
  t->PreciseJustifyProp()->SetValue(true);
  std::vector<TRect> lines = InkLines(panel.Render(200, 100), Rect(0, 0, 200, 100));
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(lines[i].Left, 2);
    // Every line of two or more words ends at the wrap width (less the last
    // glyph's bearing); a last line of one word stays on the left.
    if (i + 1 == lines.size() && lines[i].Right < 60) continue;
    EXPECT_GE(lines[i].Right, 146);
    EXPECT_LE(lines[i].Right, 149);
  }
}

TEST_F(TextTest, PreciseBreaksHoldAtEveryScale) {
  // No descenders, so that the lines stay apart at 25 %.
  const std::string text = "the cat ate a bit more than one lean hen at noon";
  auto* t = AddText(text, Rect(0, 0, 200000, 200000), -60000);
  t->PenProp()->SetStyle(psClear);
  t->WordWrapProp()->SetValue(true);
  t->PreciseProp()->SetValue(true);
  std::vector<size_t> counts;
  std::vector<double> widths;
  for (int32_t scale : {25, 100, 400}) {
    SCOPED_TRACE(scale);
    panel.ScalePercent = scale;
    const int size = 200 * scale / 100 + 4;
    std::vector<TRect> lines = InkLines(panel.Render(size, size), Rect(0, 0, size, size));
    counts.push_back(lines.size());
    ASSERT_FALSE(lines.empty());
    widths.push_back(lines[0].Right * 100.0 / scale);
  }
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_EQ(counts[2], counts[1]);
  EXPECT_GE(counts[1], 3u);
  // The first line's width scales with the view (within a pixel and a half
  // at 25 %).
  EXPECT_NEAR(widths[0], widths[1], 6);
  EXPECT_NEAR(widths[2], widths[1], 1);
}

TEST_F(TextTest, Rotation) {
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    auto* t = AddText("Rotated", Rect(10000, 10000, 110000, 110000));
    t->PenProp()->SetStyle(psClear);
    t->PreciseProp()->SetValue(precise);
    TRect flat = Ink(panel.Render(120, 120), Rect(0, 0, 120, 120));
    t->SetAngle(90);
    TRect up = Ink(panel.Render(120, 120), Rect(0, 0, 120, 120));
    EXPECT_GT(flat.Width(), 2 * flat.Height());
    EXPECT_GT(up.Height(), 2 * up.Width());
    EXPECT_NEAR(up.Height(), flat.Width(), 4);
    // A transform turns the text with its box.
    t->Transform(TVektTransformParams{Point(60000, 60000), 270, false});
    EXPECT_EQ(t->GetAngle(), 0);
    t->Destroy();
  }
}

TEST_F(TextTest, AutoSize) {
  auto* t = AddText("Some words to wrap", Rect(0, 0, 50000, 10000));
  t->PenProp()->SetStyle(psClear);
  t->WordWrapProp()->SetValue(true);
  t->AutoSizeProp()->SetValue(true);
  // With word wrap only the height follows the text.
  EXPECT_EQ(t->GetWidth(), 50000);
  EXPECT_GT(t->GetHeight(), 40000);
  EXPECT_FALSE(t->WidthProp()->HasFlag(pfReadOnly));
  EXPECT_TRUE(t->HeightProp()->HasFlag(pfReadOnly));
  // Without it the box takes the single line.
  t->WordWrapProp()->SetValue(false);
  EXPECT_GT(t->GetWidth(), 100000);
  EXPECT_LT(t->GetHeight(), 30000);
  EXPECT_TRUE(t->WidthProp()->HasFlag(pfReadOnly));
  t->AutoSizeProp()->SetValue(false);
  EXPECT_FALSE(t->WidthProp()->HasFlag(pfReadOnly));
}

TEST_F(TextTest, AutomaticFontSize) {
  struct Case {
    const char* name;
    int tool;
    int32_t maxFontSize;
    int32_t newHeight, fontHeight;
  };
  const Case cases[] = {
      // Height doubled: the character height doubles; a negative height is
      // never capped.
      {"scaled", 0, 5000, 40000, -40000},
      // Resizing from the corner with font scaling: the box's height becomes
      // the font's cell height, capped by MaxFontSize.
      {"corner, capped", 8, 30000, 40000, -30000},
      {"corner, below the cap", 8, 50000, 40000, 40000},
      {"corner, no cap", 8, 0, 40000, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* t = AddText("Auto", Rect(0, 0, 80000, 20000), -20000);
    t->MaxFontSizeProp()->SetValue(c.maxFontSize);
    t->AutoScaleFontSizeProp()->SetValue(true);
    panel.Tool = c.tool;
    t->SetHeight(c.newHeight);
    EXPECT_EQ(t->FontProp()->Height(), c.fontHeight);
    panel.Tool = 0;
    t->Destroy();
  }
}

}  // namespace
