// Painting a scheme on a QImage: clipping to the paint rectangle, hidden
// layers, transparency through the alpha buffer, and clones.

#include <gtest/gtest.h>

#include <QImage>

#include "ControlTestPanel.h"
#include "TestGuiApp.h"
#include "VektClone.h"
#include "VektGroup.h"

namespace {

// The image starts red, so pixels the panel never paints stand out; the scheme paints a white
// background and boxes paint black.
struct PaintTest : ::testing::Test {
  void SetUp() override {
    EnsureGuiApp();
    panel.NewDocument();
    scheme = panel.ActiveScheme();
    layer = panel.ActiveLayer();
    image = QImage(120, 80, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
  }
  void Paint(TRect clip = Rect(0, 0, 120, 80)) { panel.PaintScheme(image, clip); }
  // Black blended over white keeps red, green and blue equal, so green alone measures the blend.
  int Gray(int x, int y) const { return qGreen(image.pixel(x, y)); }
  TTestPanel panel;
  TVektCustomScheme* scheme = nullptr;
  TVektLayer* layer = nullptr;
  QImage image;
};

// A box from 10000 to 30000 fills pixels 10 to 29, so 1000 document units make a pixel. The 60 by
// 40 clip leaves out the box at pixel 80, and the box on the hidden layer, at pixels 40 to 50, is
// not painted.
TEST_F(PaintTest, ControlsOutsideThePaintRectOrOnHiddenLayersAreSkipped) {
  TVektLayer* hidden = panel.Layers()->NewLayer();
  TTestBox* shown = AddBox(panel, scheme, layer, "Shown", Rect(10000, 10000, 30000, 20000));
  TTestBox* outside = AddBox(panel, scheme, layer, "Outside", Rect(80000, 50000, 100000, 70000));
  TTestBox* onHidden = AddBox(panel, scheme, hidden, "OnHidden", Rect(40000, 10000, 50000, 20000));
  hidden->SetVisible(false);
  Paint(Rect(0, 0, 60, 40));
  EXPECT_EQ(shown->PaintCount, 1);
  EXPECT_EQ(outside->PaintCount, 0);
  EXPECT_EQ(onHidden->PaintCount, 0);
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));  // the scheme's white background
  EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(29, 19), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(30, 19), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(45, 15), qRgb(255, 255, 255));
  // A hidden control paints nothing, nor do its children.
  shown->SetVisible(false);
  // With the whole image as clip, Outside now paints, while the hidden Shown does not.
  Paint();
  EXPECT_EQ(shown->PaintCount, 1);
  EXPECT_EQ(outside->PaintCount, 1);
}

TEST_F(PaintTest, TransparencyBlendsOverWhite) {
  struct Case {
    int control, layer;
    int gray;  // expected green channel of black over white
  };
  // The control's and the layer's transparency combine: 50 alone gives 255*0.5, about 128, both at
  // 50 leave a quarter of the black, 255*0.75 = 191, and 100 shows pure white.
  for (Case c : {Case{0, 0, 0}, Case{50, 0, 128}, Case{0, 50, 128}, Case{50, 50, 191}, Case{100, 0, 255}}) {
    TTestBox* box = AddBox(panel, scheme, layer, "Box", Rect(10000, 10000, 30000, 30000));
    box->SetTransparency(c.control);
    layer->SetTransparency(c.layer);
    image.fill(qRgb(255, 0, 0));
    Paint();
    SCOPED_TRACE(::testing::Message() << c.control << " on " << c.layer);
    EXPECT_NEAR(Gray(20, 20), c.gray, 1);
    EXPECT_EQ(qRed(image.pixel(20, 20)), qGreen(image.pixel(20, 20)));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
    // Each case destroys its box, so the next one paints a fresh red image with only its own box.
    box->Destroy();
  }
}

TEST_F(PaintTest, ClonesPaintTheirSourceInPlaceOrStretched) {
  TTestBox* source = AddBox(panel, scheme, layer, "Source", Rect(0, 0, 10000, 10000));
  auto* clone = TVektControl::New<TVektClone>(&panel, scheme, layer);
  clone->SourceProp()->SetLinkedControl(source);
  EXPECT_EQ(clone->GetWidth(), 10000);  // AutoSize follows the source
  source->SetHeight(5000);
  EXPECT_EQ(clone->GetHeight(), 5000);
  clone->SetLeft(50000);
  clone->SetTop(20000);
  // The 10000 by 5000 clone at (50000,20000) covers pixels 50 to 59 across and 20 to 24 down.
  Paint();
  EXPECT_EQ(image.pixel(55, 22), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(61, 22), qRgb(255, 255, 255));
  // Stretched to twice the size.
  clone->SetAutoSize(false);
  clone->SetWidth(20000);
  clone->SetHeight(10000);
  image.fill(qRgb(255, 0, 0));
  Paint();
  // Stretched to 20000 by 10000, the copy reaches pixel 69 across and 29 down.
  EXPECT_EQ(image.pixel(69, 29), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(71, 29), qRgb(255, 255, 255));
  // Without a source, in edit mode, a dashed frame.
  clone->SourceProp()->SetLinkedControl(nullptr);
  panel.EditModeOn = true;
  image.fill(qRgb(255, 0, 0));
  Paint();
  // The frame's corner pixel is black while the inside stays white.
  EXPECT_EQ(image.pixel(50, 20), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(60, 25), qRgb(255, 255, 255));
}

TEST_F(PaintTest, AClonePutIntoItsOwnSourceStillPaintsOnce) {
  auto* group = TVektControl::New<TVektGroup>(&panel, scheme, layer);
  TTestBox* box = AddBox(panel, group, layer, "Box", Rect(0, 0, 10000, 10000));
  auto* clone = TVektControl::New<TVektClone>(&panel, scheme, layer);
  clone->SourceProp()->SetLinkedControl(group);
  ASSERT_EQ(clone->Source(), group);
  // Moved inside afterwards: painting and refresh meet the loop and stop.
  clone->SetParent(group);
  clone->SetLeft(20000);
  (void)clone->GetRefreshRect(0, 0);
  Paint();
  // Once moved into the group it copies, the clone meets itself while painting and stops, so the
  // box paints once directly and once in the copy at pixel 20.
  EXPECT_EQ(box->PaintCount, 2);  // the group's own, and the clone's copy
  EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(25, 5), qRgb(0, 0, 0));
}

}  // namespace
