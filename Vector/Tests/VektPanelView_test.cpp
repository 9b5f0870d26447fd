// The panel's coordinates, scale, zoom and scrolling.

#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "VektUtils.h"

namespace {

int CountOf(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// A plan much larger than the window at every scale used here.
std::unique_ptr<TVektPanel> BigPlanPanel() {
  auto panel = MakePanel(400, 300);
  panel->SetDocWidth(40000000);
  panel->SetDocHeight(30000000);
  return panel;
}

}  // namespace

TEST(PanelViewTest, ClientToDocToClientIsExactAtEveryScale) {
  auto panel = BigPlanPanel();
  for (int32_t scale : {1, 3, 7, 33, 99, 100, 101, 150, 399, 400, 1234, 50000}) {
    panel->SetScale(scale);
    panel->SetOrigin(Point(37, 11));
    for (TPoint p : {Point(0, 0), Point(1, 2), Point(199, 151), Point(399, 299), Point(-5, 7)}) {
      TPoint q = p;
      panel->ClientToDoc(q);
      panel->DocToClient(q);
      EXPECT_EQ(q, p) << "scale " << scale << " at " << p.X << "," << p.Y;
    }
  }
}

TEST(PanelViewTest, DocToClientToDocIsWithinTheRoundingOfOnePixel) {
  auto panel = BigPlanPanel();
  for (int32_t scale : {1, 33, 100, 150, 400, 50000}) {
    panel->SetScale(scale);
    // Half a pixel in document units, rounded up.
    int32_t tolerance = (100000 / scale + 1) / 2 + 1;
    for (int32_t d : {0, 999, 1000, 1499, 1500, 123457, 9999999}) {
      TPoint p{d, d / 2};
      panel->DocToClient(p);
      panel->ClientToDoc(p);
      EXPECT_LE(std::abs(p.X - d), tolerance) << "scale " << scale << " doc " << d;
    }
  }
  // At 100 % a value comes back exactly only when it is a whole pixel.
  panel->SetScale(100);
  panel->SetOrigin(Point(0, 0));
  TPoint whole{123000, 5000}, part{1499, 1500};
  panel->DocToClient(whole);
  panel->ClientToDoc(whole);
  panel->DocToClient(part);
  panel->ClientToDoc(part);
  EXPECT_EQ(whole, Point(123000, 5000));
  EXPECT_EQ(part, Point(1000, 2000));
}

TEST(PanelViewTest, SetScaleClampsAndAnnouncesOnlyChanges) {
  std::vector<std::string> log;  // outlives the panel, which reports its end
  auto panel = MakePanel();
  LogNotifications(*panel, log);
  struct Case {
    int32_t value, expected;
  } cases[] = {{0, 1}, {-5, 1}, {60000, 50000}, {50000, 50000}, {250, 250}, {1, 1}};
  for (const Case& c : cases) {
    panel->SetScale(c.value);
    EXPECT_EQ(panel->Scale(), c.expected) << c.value;
  }
  // 0 -> 1, 60000 -> 50000, 250, 1: the repeats sent nothing.
  EXPECT_EQ(CountOf(log, "panel fnScale"), 4);
}

TEST(PanelViewTest, AutoZoomFitsTheDocumentIntoTheWindow) {
  auto panel = MakePanel(640, 480);
  panel->SetAutoZoom(true);
  EXPECT_EQ(panel->Scale(), 200);
  panel->SetScale(500);  // replaced by the automatic value
  EXPECT_EQ(panel->Scale(), 200);
  panel->resize(320, 480);
  QApplication::processEvents();
  EXPECT_EQ(panel->Scale(), 100);
}

TEST(PanelViewTest, ZoomAtKeepsTheCentreUnderItsPixel) {
  struct Case {
    const char* name;
    int32_t from, value, expectedScale;
  } cases[] = {
      {"in", 100, 200, 200},
      {"out", 400, 100, 100},
      {"clamped above", 100, 60000, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = BigPlanPanel();
    panel->SetScale(c.from);
    panel->SetOrigin(Point(ScaleValue(1000000, c.from), ScaleValue(800000, c.from)));
    TRect r = Rect(1100000, 900000, 1300000, 1100000);  // centre (1200000, 1000000)
    TPoint before{1200000, 1000000};
    panel->DocToClient(before);
    panel->ZoomAt(c.value, &r);
    EXPECT_EQ(panel->Scale(), c.expectedScale);
    TPoint after{1200000, 1000000};
    panel->DocToClient(after);
    EXPECT_EQ(after, before);
  }
}

TEST(PanelViewTest, ZoomAtUsesTheScaleAutoZoomKeeps) {
  auto panel = MakePanel(640, 480);
  panel->SetAutoZoom(true);
  TPoint origin = panel->Origin();
  panel->ZoomAt(300);
  EXPECT_EQ(panel->Scale(), 200);
  EXPECT_EQ(panel->Origin(), origin);
}

TEST(PanelViewTest, ZoomingAndScrollingThereAndBackReturnToTheSameOrigin) {
  auto panel = BigPlanPanel();
  panel->SetOrigin(Point(1234, 567));
  const TPoint start = panel->Origin();
  panel->ZoomAt(200);
  EXPECT_NE(panel->Origin(), start);
  panel->ZoomAt(100);
  EXPECT_EQ(panel->Origin(), start);

  QScrollBar* h = panel->horizontalScrollBar();
  QScrollBar* v = panel->verticalScrollBar();
  h->setValue(h->value() + 250);
  v->setValue(v->value() - 100);
  EXPECT_EQ(panel->Origin(), Point(start.X + 250, start.Y - 100));
  h->setValue(h->value() - 250);
  v->setValue(v->value() + 100);
  EXPECT_EQ(panel->Origin(), start);
}

TEST(PanelViewTest, ScrollingStopsAtTheDocumentAndItsExtraSpace) {
  auto panel = BigPlanPanel();
  panel->SetHorzExtraSpace(20);
  panel->SetOrigin(Point(-500, -500));
  EXPECT_EQ(panel->Origin(), Point(-20, 0));
  panel->SetOrigin(Point(1 << 30, 1 << 30));
  EXPECT_EQ(panel->Origin(), Point(40000 + 20 - 400, 30000 - 300));
}

TEST(PanelViewTest, AWindowLargerThanTheDocumentCentresItWithANegativeOrigin) {
  auto panel = MakePanel(400, 300);
  EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(panel->verticalScrollBar()->maximum(), 0);
  panel->CenterDocument();
  EXPECT_EQ(panel->Origin(), Point(-40, -30));
}

TEST(PanelViewTest, PanningAnnouncesTheVisibleDocumentRectangle) {
  std::vector<std::string> log;
  auto panel = BigPlanPanel();
  LogNotifications(*panel, log);
  panel->SetOrigin(Point(100, 50));
  EXPECT_EQ(panel->VisibleDocRect(), Rect(100000, 50000, 500000, 350000));
  EXPECT_EQ(CountOf(log, "panel fnPan"), 1);
}
