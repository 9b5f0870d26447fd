// The panel's painting: frame, shadow, space fill, grid, the window's
// buffered paint and its invalidation, hints; the grid's snapping and the
// paint list's nesting.

#include <QPaintEvent>
#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "VektGrid.h"
#include "VektLinkProps.h"
#include "VektSchemes.h"
#include "VektClone.h"
#include "VektGroup.h"
#include "VektDocTest.h"

namespace {

constexpr TColor kPanel = 0x00FF00, kSpace = 0x0000FF;

// Paints the panel's document at Scale into an image of W x H with the
// document's top-left at pixel (Inset, Inset), as a printout would.
QImage Paint(TVektPanel& panel, int32_t scale, int w = 400, int h = 300, int inset = 20) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  TVektCanvas canvas(image);
  panel.PaintTo(canvas, Rect(0, 0, w, h), Point(-inset, -inset), scale, nullptr, false, false, false, false, false,
                false);
  return image;
}

TColor At(const QImage& image, int x, int y) { return FromQRgb(image.pixel(x, y)); }

}  // namespace

TEST(PanelPaintTest, FrameShadowSpaceFillAroundTheDocument) {
  auto panel = MakePanel();
  panel->Color = kPanel;
  QImage plain = Paint(*panel, 100);
  // Document 320 x 240 at (20, 20).
  EXPECT_EQ(At(plain, 30, 30), clWhite) << "scheme background";
  EXPECT_EQ(At(plain, 19, 100), clBlack) << "frame";
  EXPECT_EQ(At(plain, 340, 100), clBlack) << "frame";
  EXPECT_EQ(At(plain, 343, 100), 0x808080u) << "shadow right";
  EXPECT_EQ(At(plain, 100, 263), 0x808080u) << "shadow below";
  EXPECT_EQ(At(plain, 343, 22), kPanel) << "the shadow starts 5 pixels down";
  EXPECT_EQ(At(plain, 5, 5), kPanel) << "panel colour";

  panel->SetDocSpaceFill(true);
  TVektBrush space;
  space.Color = kSpace;
  panel->SetDocSpaceBrush(space);
  QImage filled = Paint(*panel, 100);
  EXPECT_EQ(At(filled, 5, 5), kSpace);
  EXPECT_EQ(At(filled, 380, 100), kSpace);
  EXPECT_EQ(At(filled, 100, 290), kSpace);
  EXPECT_EQ(At(filled, 30, 30), clWhite);

  panel->SetDocFrameColor(clNone);
  panel->SetDocShadowColor(clNone);
  panel->SetDocSpaceFill(false);
  QImage bare = Paint(*panel, 100);
  EXPECT_EQ(At(bare, 19, 100), kPanel);
  EXPECT_EQ(At(bare, 343, 100), kPanel);
}

TEST(PanelPaintTest, ExportPaintsNeitherBackgroundNorFrame) {
  auto panel = MakePanel();
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::black);
  TVektCanvas canvas(image);
  panel->PaintTo(canvas, Rect(0, 0, 400, 300), Point(-20, -20), 100, nullptr, false, false, false, true, false, true);
  EXPECT_EQ(At(image, 5, 5), clBlack);
  EXPECT_EQ(At(image, 343, 100), clBlack);
  EXPECT_EQ(At(image, 30, 30), clWhite) << "the document itself is painted";
}

TEST(PanelPaintTest, GridDotsAndPixelGridFromFourHundredPercent) {
  auto panel = MakePanel();
  panel->SetShowGrid(true);
  QImage dots = Paint(*panel, 100);
  EXPECT_EQ(At(dots, 20 + 10, 20 + 10), 0x808080u) << "a dot every 10000 units";
  EXPECT_EQ(At(dots, 20 + 15, 20 + 10), clWhite);

  panel->Grid()->SetShowPixGrid(true);
  panel->Grid()->SetColor(clNone);
  struct Case {
    int32_t scale;
    TColor lineAt4, between;
  } cases[] = {{400, 0xC0C0C0, clWhite}, {399, clWhite, clWhite}, {800, 0xC0C0C0, clWhite}};
  for (const Case& c : cases) {
    QImage image = Paint(*panel, c.scale);
    int step = c.scale / 100;
    EXPECT_EQ(At(image, 20 + step, 20 + 3), c.lineAt4) << c.scale;
    EXPECT_EQ(At(image, 20 + step + 1, 20 + 3 + (step == 4 ? 0 : 2)), c.between) << c.scale;
  }
}

TEST(PanelPaintTest, GridOfAHugePlanWalksOnlyThePaintRectangle) {
  // Two billion units square: every dot of the document would be 4 x 10^10.
  auto panel = MakePanel();
  panel->SetDocWidth(2000000000);
  panel->SetDocHeight(2000000000);
  panel->SetShowGrid(true);
  QImage image(200, 100, QImage::Format_RGB32);
  TVektCanvas canvas(image);
  panel->PaintTo(canvas, Rect(0, 0, 200, 100), Point(1000003, 500007), 100, nullptr, false, false, false, false, false,
                 false);
  // Dots where the document x and y are multiples of 10 pixels.
  EXPECT_EQ(At(image, 7, 3), 0x808080u);
  EXPECT_EQ(At(image, 197, 93), 0x808080u);
  EXPECT_EQ(At(image, 8, 3), clWhite);
  EXPECT_EQ(At(image, 7, 4), clWhite);
}

TEST(PanelPaintTest, AGridOfTenUnitsAtTenPercentIsDrawnEveryFourPixels) {
  auto panel = MakePanel();
  panel->SetShowGrid(true);
  panel->Grid()->SetStyle(gsLines);
  panel->Grid()->SetHorzSize(10000);
  QImage image = Paint(*panel, 10);
  EXPECT_EQ(At(image, 20 + 4, 21), 0x808080u);
  EXPECT_EQ(At(image, 20 + 2, 21), clWhite);
  panel->Grid()->SetHorzSize(1);
  QImage none = Paint(*panel, 10);
  EXPECT_EQ(At(none, 20 + 4, 21), clWhite) << "a grid size below 2 draws nothing";
}

TEST(PanelPaintTest, WindowPaintsThroughOneGrowingBufferAndRepaintsOnlyTheInvalidatedControl) {
  auto panel = MakePanel(400, 300);
  TTestBox* a = PanelBox(*panel, "A", Rect(10000, 10000, 30000, 30000), clRed);
  TTestBox* b = PanelBox(*panel, "B", Rect(200000, 100000, 250000, 150000), clBlue);
  panel->viewport()->repaint();
  EXPECT_EQ(panel->BufferSize(), QSize(400, 300));
  QImage shown = panel->viewport()->grab().toImage();
  TPoint p{20000, 20000};
  panel->DocToClient(p);
  EXPECT_EQ(At(shown, p.X, p.Y), clRed);

  int aPaints = a->PaintCount, bPaints = b->PaintCount;
  a->Color = clLime;
  a->Invalidate();
  TRect refresh = a->GetRefreshRect(10000, 10000);
  panel->DocToClient(refresh);
  QRect expected(refresh.Left, refresh.Top, refresh.Width(), refresh.Height());
  EXPECT_EQ(panel->PendingUpdate(), expected);
  panel->viewport()->repaint(panel->PendingUpdate());
  EXPECT_EQ(panel->LastPaintRect(), expected);
  EXPECT_EQ(a->PaintCount, aPaints + 1);
  EXPECT_EQ(b->PaintCount, bPaints) << "outside the update";
  EXPECT_EQ(panel->BufferSize(), QSize(400, 300)) << "the buffer never shrinks";
  EXPECT_TRUE(panel->PendingUpdate().isEmpty());
}

TEST(PanelPaintTest, HintsShowPlanTextLiterally) {
  auto panel = MakePanel();
  TTestBox* box = PanelBox(*panel, "Zone", Rect(10000, 10000, 60000, 60000));
  box->HintProp()->SetText("<b>Door</b> & \"gate\"");
  panel->SetOrigin(Point(0, 0));
  TVektControl* found = panel->HintControlAt(20, 20);
  ASSERT_EQ(found, box);
  QString text = panel->HintTextOf(found);
  EXPECT_FALSE(text.contains("<b>"));
  EXPECT_TRUE(text.contains("&lt;b&gt;Door&lt;/b&gt; &amp;")) << text.toStdString();

  // Off the controls the scheme gives the hint; ShowHint off gives none.
  EXPECT_EQ(panel->HintControlAt(200, 200), panel->ActiveScheme());
  box->FindPropAs<TBoolProp>("ShowHint")->SetValue(false);
  EXPECT_EQ(panel->HintControlAt(20, 20), nullptr);
  panel->OnNeedHint = [](TVektPanel*, bool& need) { need = false; };
  EXPECT_EQ(panel->HintControlAt(200, 200), nullptr);
}

TEST(GridSnapTest, MovesAndResizesLandOnTheGrid) {
  auto panel = MakePanel();
  TVektGrid* grid = panel->Grid();
  struct Case {
    const char* name;
    TRect rect;
    TPoint delta;
    int handle;
    TVektSnaps style;
    TPoint expected;
  } cases[] = {
      {"left edge to 20000", Rect(12000, 3000, 17000, 8000), {6500, 0}, 0, snLeft | snTop, {8000, -3000}},
      {"centre nearer than the edges", Rect(2500, 0, 17500, 10000), {1000, 0}, 0, snAll, {0, 0}},
      {"right handle, centre doubles", Rect(0, 0, 16000, 20000), {0, 0}, 5, snCenter, {4000, 0}},
      {"right handle without centre", Rect(0, 0, 16000, 10000), {1000, 0}, 5, snRight, {4000, 0}},
      {"top-left handle", Rect(1000, 1000, 50000, 50000), {0, 0}, 1, snLeft | snTop, {-1000, -1000}},
  };
  for (const Case& c : cases) {
    TPoint d = c.delta;
    grid->Snap(c.rect, d, 10000, 10000, 0, 0, c.handle, c.style);
    EXPECT_EQ(d, c.expected) << c.name;
  }
  TPoint d{0, 0};
  grid->Snap(Rect(1000, 1000, 2000, 2000), d, 0, 10000, 0, 0, 0, snLeft | snTop);
  EXPECT_EQ(d, Point(0, -1000)) << "a size of 0 skips its axis";
}

TEST(PaintListTest, NestedPaintsUseOneRecordPerLevelAndKeepTheFirst) {
  TVektPaintList list;
  TVektPaintContext current;
  current.Scale = 100;
  TVektPaintContext* outer = list.Save(current);
  EXPECT_TRUE(outer->Outermost);
  current.Scale = 200;
  TVektPaintContext* inner = list.Save(current);
  EXPECT_FALSE(inner->Outermost);
  EXPECT_EQ(list.Count(), 2);
  current.Scale = 300;
  list.Restore(inner, current);
  EXPECT_EQ(current.Scale, 200);
  list.Restore(outer, current);
  EXPECT_EQ(current.Scale, 100);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(list.FirstInUse());
  EXPECT_EQ(list.Save(current), outer) << "the first record is reused";
}

TEST(PanelPaintTest, PaintingRestoresTheViewItInterrupted) {
  auto panel = MakePanel();
  panel->SetScale(110);  // the document still fits: the origin is free
  panel->SetOrigin(Point(-7, -9));
  Paint(*panel, 400);
  EXPECT_EQ(panel->Scale(), 110);
  EXPECT_EQ(panel->Origin(), Point(-7, -9));
  EXPECT_EQ(panel->PaintList().Count(), 1);
  EXPECT_FALSE(panel->PaintList().FirstInUse());
}

TEST(PanelPaintTest, AClickInViewModeFollowsAReference) {
  auto panel = MakePanel();
  TVektCustomScheme* first = panel->ActiveScheme();
  auto* second = TVektControl::New<TVektScheme>(panel.get(), panel->Schemes());
  TTestBox* door = PanelBox(*panel, "Door", Rect(10000, 10000, 60000, 60000));
  door->ReferenceProp()->SetPropValue("", TVektValue(Variant::LongWord(second->GetID())));
  panel->SetOrigin(Point(0, 0));
  int clicks = 0;
  panel->OnClick = [&](TVektPanel*) { ++clicks; };
  panel->HintControlAt(20, 20);
  panel->SetEditMode(true);
  panel->Click();
  EXPECT_EQ(panel->ActiveScheme(), first) << "editing: an ordinary click";
  EXPECT_EQ(clicks, 1);
  panel->SetEditMode(false);
  panel->Click();
  EXPECT_EQ(panel->ActiveScheme(), second);
  EXPECT_EQ(clicks, 1);
}

TEST(PanelPaintTest, HugeGroupsAndTheirStretchedClonesPaintAtEveryScale) {
  // A group reaching past the last document unit, a clone stretching it
  // into a small box and one following its size: painted at every scale
  // the monitor uses, without wrapping sums or giant intermediate images.
  struct Case {
    const char *left, *top, *width, *height;
  };
  for (Case c : {Case{"100000", "10000", "2147483647", "20000"}, Case{"100000", "10000", "2147483647", "2147483647"},
                 Case{"-2147483648", "-2147483648", "2147483647", "2147483647"},
                 Case{"2147483647", "2147483647", "2147483647", "2147483647"}}) {
    SCOPED_TRACE(std::string(c.left) + " " + c.width);
    const std::string doc = std::string("document D\r\n") +
                            "  object L: TVektLayer\r\n  end\r\n"
                            "  object S: TVektScheme\r\n"
                            "    object G: TVektGroup\r\n"
                            "      Height = " + c.height + "\r\n      ID = 5\r\n      Layer = L\r\n"
                            "      Left = " + c.left + "\r\n      Top = " + c.top + "\r\n      Width = " + c.width + "\r\n"
                            "      object B: TTestBox\r\n"
                            "        Height = 10000\r\n        Layer = L\r\n        Width = 10000\r\n"
                            "      end\r\n"
                            "    end\r\n"
                            "    object C: TVektClone\r\n"
                            "      AutoSize = False\r\n      Height = 30000\r\n      Layer = L\r\n      Left = 10000\r\n"
                            "      Source = \\5:G\r\n      Top = 50000\r\n      Width = 100000\r\n"
                            "    end\r\n"
                            "    object Follows: TVektClone\r\n"
                            "      Layer = L\r\n      Source = \\5:G\r\n"
                            "    end\r\n"
                            "  end\r\n"
                            "end\r\n";
    auto panel = MakePanel();
    QByteArray bytes = Bytes(doc);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    ASSERT_TRUE(panel->LoadFromStream(&in, 0));
    TVektControl* g = panel->ActiveScheme()->FindChildByName("G");
    auto* clone = static_cast<TVektClone*>(panel->ActiveScheme()->FindChildByName("C"));
    ASSERT_TRUE(g && clone);
    ASSERT_EQ(clone->Source(), g);
    EXPECT_EQ(g->GetWidth(), 2147483647);
    // A rectangle past the last unit ends there instead of wrapping round.
    TRect r = g->GetDocRect();
    EXPECT_LE(r.Left, r.Right);
    EXPECT_LE(r.Top, r.Bottom);
    for (int32_t scale : {10, 100, 400}) {
      QImage image = Paint(*panel, scale);
      if (std::string(c.left) == "100000" && scale == 100) {
        EXPECT_EQ(At(image, 125, 35), clBlack) << "the group's box";
        EXPECT_EQ(At(image, 95, 35), clWhite);
      }
    }
    for (bool binary : {false, true}) {
      panel->SaveAsBinary = binary;
      QByteArray saved;
      QBuffer out(&saved);
      out.open(QIODevice::WriteOnly);
      panel->SaveToFiler(*panel->CreateFiler(&out, ppSave, binary), 0);
      auto again = MakePanel();
      QBuffer back(&saved);
      back.open(QIODevice::ReadOnly);
      ASSERT_TRUE(again->LoadFromStream(&back, 0));
      EXPECT_EQ(again->ActiveScheme()->FindChildByName("G")->GetWidth(), 2147483647);
    }
  }
}
