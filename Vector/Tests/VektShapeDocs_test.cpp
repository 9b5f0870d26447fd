// Documents of every shape class, written by hand: each read and written
// back byte for byte in both forms, alone and all in one document; older
// curve points written back as PathPoints; malformed values as one table.

#include <gtest/gtest.h>

#include "PictureFixtures.h"
#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektBox.h"
#include "VektCurve.h"
#include "VektEllipse.h"
#include "VektPicture.h"
#include "VektPictureControl.h"
#include "VektRegularPolygon.h"
#include "VektText.h"
#include "VektValue.h"

namespace {

using TLines = std::vector<std::string>;

std::string Join(const TLines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A document of one layer and one scheme holding Blocks.
std::string Document(const std::vector<TLines>& blocks) {
  TLines lines{"document Document", "  Height = 0", "  ID = 1", "  Version = 170", "  Width = 0",
               "  object Layer1: TVektLayer", "    ID = 3", "  end", "  object Scheme1: TVektScheme",
               "    Default = True", "    ID = 2"};
  for (const TLines& b : blocks)
    for (const std::string& l : b) lines.push_back("    " + l);
  lines.insert(lines.end(), {"  end", "end"});
  return Join(lines);
}

// A picture object of the given graphic class and file.
TLines PictureBlock(const std::string& name, int id, const std::string& cls, const std::string& file, TLines extra) {
  TLines b{"object " + name + ": TVektPicture"};
  for (const std::string& l : extra) b.push_back(l);
  b.insert(b.end(), {"  Height = 2000", "  ID = " + std::to_string(id), "  Layer = Layer1", "  Left = 0",
                     "  property Picture"});
  for (const std::string& l : RenderValueLines("    ", "Graphic", TVektValue::Raw(PictureData(cls, file))))
    b.push_back(l);
  b.insert(b.end(), {"  end", "  Top = 40000", "  Width = 4000", "end"});
  return b;
}

struct Golden {
  const char* className;
  TLines block;
};

std::vector<Golden> Goldens() {
  return {
      {"TVektBox",
       {"object Box1: TVektBox", "  property Brush", "    Color = 255", "  end", "  Height = 20000", "  ID = 4",
        "  Layer = Layer1", "  Left = 1000", "  property Pen", "    Width = 2000", "  end", "  Roundness = 6000",
        "  Top = 2000", "  Width = 30000", "end"}},
      {"TVektEllipse",
       {"object Ellipse1: TVektEllipse", "  property Brush", "    Color = 65280", "  end", "  Height = 10000",
        "  ID = 5", "  Layer = Layer1", "  Left = 40000", "  Top = 2000", "  Width = 16000", "end"}},
      // Axes 0,0 - 20000,20000 from 300 to 30 degrees: the arc spans x from
      // cos 300 (15000) to the right edge, y from sin 30 (5000) to -sin 300.
      {"TVektArc",
       {"object Arc1: TVektArc", "  ArcAxes = 0;0;20000;20000;300000;30000", "  BeginAngle = 300000",
        "  EndAngle = 30000", "  Height = 13660", "  ID = 6", "  Layer = Layer1", "  Left = 15000", "  Top = 5000",
        "  Width = 5000", "end"}},
      // A filled pie keeps its axes centre inside its rectangle.
      {"TVektEllipse",
       {"object Pie1: TVektEllipse", "  ArcAxes = 60000;0;80000;20000;0;90000", "  property Brush",
        "    Color = 255", "  end", "  EndAngle = 90000", "  Height = 10000", "  ID = 7", "  Layer = Layer1",
        "  Left = 70000", "  Top = 0", "  Width = 10000", "end"}},
      {"TVektPicture", PictureBlock("Bitmap1", 8, "TBitmap", MakeBmp(), {"  AutoSize = True"})},
      {"TVektPicture", PictureBlock("Jpeg1", 9, "TJPEGImage", MakeJpeg(clRed), {"  FrameIndex = 1"})},
      {"TVektPicture", PictureBlock("Wmf1", 10, "TMetafile", MakeWmf(clLime), {})},
      {"TVektPicture", PictureBlock("Emf1", 11, "TMetafile", MakeEmf(clBlue), {})},
      {"TVektPicture", PictureBlock("Icon1", 12, "TIcon", MakeIco(), {})},
      // One cubic segment (0,0) .. (8000,0) through (0,8000) and (8000,8000):
      // its bounds are 8000 x 6000.
      {"TVektCurve",
       {"object Curve1: TVektCurve", "  property BeginCap", "    CapStyle = -15", "  end", "  property EndCap",
        "    CapStyle = -1", "    FixedSize = True", "    Size = 12000", "  end", "  Height = 6000", "  ID = 13",
        "  Layer = Layer1", "  Left = 0", "  PathPoints = {",
        "    04000000000000000000000000000000401F0000401F0000401F0000401F0000", "    0000000000030301 }",
        "  property Pen", "    Width = 2000", "  end", "  Top = 60000", "  Width = 8000", "end"}},
      // Two figures, the last one closed and filled.
      {"TVektCurve",
       {"object Curve2: TVektCurve", "  property Brush", "    Color = 16776960", "  end", "  Height = 5000",
        "  ID = 14", "  IsSolid = True", "  Layer = Layer1", "  Left = 20000", "  PathPoints = {",
        "    0500000000000000000000008813000000000000000000000000000088130000",
        "    8813000088130000000000000001000002 }", "  Top = 60000", "  Width = 5000", "end"}},
      {"TVektText",
       {"object Text1: TVektText", "  Alignment = Center", "  Angle = 90", "  AutoScaleFontSize = True",
        "  property Font", "    Name = 'Times New Roman'", "    Size = 12000", "  end", "  Grayed = True",
        "  Height = 12000", "  ID = 15", "  Layer = Layer1", "  Layout = Bottom", "  Left = 0",
        "  MaxFontSize = 20000", "  property Pen", "    Style = psSolid", "  end", "  Precise = True",
        "  PreciseJustify = True", "  Text = (", "    'Hello'", "    'world' )", "  Top = 80000", "  Width = 40000",
        "  WordWrap = True", "end"}},
      {"TVektText",
       // Sized to its two lines of 11 pixel Liberation Sans (for Arial).
       {"object Text2: TVektText", "  AutoSize = True", "  property Font", "    Size = 8250", "  end",
        "  Height = 24000", "  ID = 16", "  Layer = Layer1", "  Layout = Center", "  Left = 50000", "  Text = (",
        "    'Zone 12'", "    '' )", "  Top = 80000", "  Width = 40000", "end"}},
      {"TVektRegularPolygon",
       {"object Poly1: TVektRegularPolygon", "  Angle = 15", "  property Brush", "    Color = 16711680", "  end",
        "  Height = 11547", "  ID = 17", "  Layer = Layer1", "  Left = 50000", "  Sides = 6", "  Top = 30000",
        "  Width = 10000", "end"}},
  };
}

struct ShapeDocsTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  // Text and its binary form read and written back byte for byte; the
  // document codec agrees that the two forms are one document.
  void RoundTrip(const std::string& text) {
    panel.LoadDocument(text);
    EXPECT_EQ(panel.SaveDocument(false), text);
    const std::string binary = panel.SaveDocument(true);
    EXPECT_EQ(CopyDocument(binary, false), text);
    panel.LoadDocument(binary);
    EXPECT_EQ(panel.SaveDocument(false), text);
    EXPECT_TRUE(panel.SaveDocument(true) == binary);
  }
  TVektControl* Find(const std::string& name) { return panel.Schemes()->Children(0)->FindChildByName(name); }
  TShapePanel panel;
};

TEST_F(ShapeDocsTest, EachClassAloneAndAllTogether) {
  std::vector<TLines> all;
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.block[0]);
    RoundTrip(Document({g.block}));
    std::string name = g.block[0].substr(7, g.block[0].find(':') - 7);
    TVektControl* c = Find(name);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->ClassName(), g.className);
    all.push_back(g.block);
  }
  RoundTrip(Document(all));
  // What was read.
  auto* arc = static_cast<TVektEllipse*>(Find("Arc1"));
  EXPECT_TRUE(arc->ArcAxesMode());
  EXPECT_EQ(arc->AxesRect(), Rect(-15000, -5000, 5000, 15000));
  auto* bitmap = static_cast<TVektPicture*>(Find("Bitmap1"));
  EXPECT_TRUE(bitmap->WidthProp()->HasFlag(pfReadOnly));  // AutoSize locks the size once loaded
  EXPECT_EQ(static_cast<TVektPicture*>(Find("Icon1"))->PictureProp()->GraphicClass(), "TIcon");
  auto* curve2 = static_cast<TVektCurve*>(Find("Curve2"));
  EXPECT_EQ(curve2->Types(), (TPointTypeArray{ptNode, ptEndNode, ptNode, ptNode, ptEndNodeClose}));
  auto* text = static_cast<TVektText*>(Find("Text1"));
  EXPECT_EQ(text->GetLayout(), tlBottom);
  EXPECT_EQ(text->GetAlignment(), taCenter);
  EXPECT_EQ(static_cast<TVektRegularPolygon*>(Find("Poly1"))->Vertices().size(), 6u);
}

TEST_F(ShapeDocsTest, OldPointsAreWrittenBackAsPathPoints) {
  const TLines head{"object Old1: TVektCurve", "  Height = 5000", "  ID = 4", "  IsSolid = True", "  Layer = Layer1",
                    "  Left = 1000"};
  TLines old = head, now = head;
  old.insert(old.end(), {"  Points = {", "    0000000000000000881300000000000088130000881300000000000088130000 }",
                         "  Top = 1000", "  Width = 5000", "end"});
  now.insert(now.end(), {"  PathPoints = {", "    0400000000000000000000008813000000000000881300008813000000000000",
                         "    8813000000000002 }", "  Top = 1000", "  Width = 5000", "end"});
  panel.LoadDocument(Document({old}));
  EXPECT_EQ(panel.SaveDocument(false), Document({now}));
}

TEST_F(ShapeDocsTest, MalformedValues) {
  struct Case {
    const char* name;
    TLines in, out;  // the lines between "object" and "end"
    std::string cls;
  };
  const TLines curveRect{"  Height = 5000", "  ID = 4", "  Layer = Layer1", "  Left = 0"};
  const TLines curveTail{"  Top = 0", "  Width = 5000"};
  auto curve = [&](const TLines& value) {
    TLines l = curveRect;
    l.insert(l.end(), value.begin(), value.end());
    l.insert(l.end(), curveTail.begin(), curveTail.end());
    return l;
  };
  // The path a curve is created with: two nodes at its origin.
  const TLines created{"  PathPoints = {", "    02000000000000000000000000000000000000000001 }"};
  const TLines arcRect{"  Height = 20000", "  ID = 4", "  Layer = Layer1", "  Left = 0", "  Top = 0", "  Width = 20000"};
  auto arc = [&](const TLines& first, const TLines& angles) {
    TLines l = first;
    l.insert(l.end(), angles.begin(), angles.end());
    l.insert(l.end(), arcRect.begin(), arcRect.end());
    return l;
  };
  const TLines angles{"  BeginAngle = 300000", "  EndAngle = 30000"};
  const Case cases[] = {
      {"PathPoints counting three of two points",
       curve({"  PathPoints = {", "    03000000000000000000000088130000881300000001 }"}), curve(created), "TVektCurve"},
      {"PathPoints whose count wraps to its length in 32 bits", curve({"  PathPoints = {", "    398EE33800 }"}),
       curve(created), "TVektCurve"},
      {"PathPoints starting with a control point",
       curve({"  PathPoints = {", "    02000000000000000000000088130000881300000301 }"}), curve(created), "TVektCurve"},
      {"PathPoints as text", curve({"  PathPoints = 12"}), curve(created), "TVektCurve"},
      // The stored rectangle stands as the axes; no ArcAxes is written back.
      {"ArcAxes of five values", arc({"  ArcAxes = 0;0;20000;20000;300000"}, angles), arc({}, angles), "TVektArc"},
      {"ArcAxes with a word", arc({"  ArcAxes = 0;0;x;20000;300000;30000"}, angles), arc({}, angles), "TVektArc"},
      {"angles outside a turn", arc({}, {"  BeginAngle = -90000", "  EndAngle = 720001"}),
       arc({}, {"  BeginAngle = 270000", "  EndAngle = 1"}), "TVektArc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLines in{"object X: " + c.cls}, out{"object X: " + c.cls};
    in.insert(in.end(), c.in.begin(), c.in.end());
    out.insert(out.end(), c.out.begin(), c.out.end());
    in.push_back("end");
    out.push_back("end");
    panel.LoadDocument(Document({in}));
    EXPECT_EQ(panel.SaveDocument(false), Document({out}));
  }
}

TEST_F(ShapeDocsTest, UnregisteredClassesAreSkippedWithTheirBlock) {
  panel.LoadDocument(Document({{"object Nothing1: TVektNothing", "  Height = 5", "  object Inner: TVektBox", "  end",
                                "end"},
                               {"object Arc1: TVektArc", "  ID = 4", "  Layer = Layer1", "end"}}));
  EXPECT_EQ(Find("Nothing1"), nullptr);
  EXPECT_EQ(Find("Inner"), nullptr);
  ASSERT_NE(Find("Arc1"), nullptr);
  EXPECT_STREQ(Find("Arc1")->ClassName(), "TVektArc");
}

}  // namespace
