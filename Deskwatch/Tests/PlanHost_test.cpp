// The plan in the main window: wheel zoom steps, cancel arming by double
// click, alarm buttons, the jump to a control in alarm, and which alarm
// addresses open the page window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "DeskwatchTestKit.h"
#include "Main.h"
#include "PlanContainer.h"
#include "PlanFit.h"
#include "PlanHost.h"
#include "PlanTestKit.h"
#include "VektLinkProp.h"
#include "VektParadox.h"
#include "VektValueProps.h"
#include "ZelkorVektPanel.h"

namespace {

using namespace plantest;

TEST(PlanHostWheel, ZoomSteps) {
  struct Case {
    int32_t scale;
    bool up;
    int32_t expected;
  };
  for (Case c : {Case{1800, true, 2000}, Case{22, false, 20}, Case{100, true, 116}, Case{100, false, 86},
                 Case{2000, true, 2000}, Case{20, false, 20}})
    EXPECT_EQ(TPlanHost::WheelScale(c.scale, c.up), c.expected) << c.scale << (c.up ? " up" : " down");
}

class PlanHostTest : public ::testing::Test {
 protected:
  bool app_ = [] {
    dwtest::App();
    return true;
  }();
  dwtest::TXdgHome home;
  QWidget window;
  TClientList clients;
  bool online = true;
  std::vector<std::string> alarms;
  std::vector<int32_t> disarmed;
  std::vector<std::string> asked;
  bool answer = true;
  int hidden = 0;
  std::unique_ptr<TPlanHost> host;

  void SetUp() override {
    TPlanHost::THooks h;
    h.Clients = &clients;
    h.Online = [this] { return online; };
    h.LoadClients = [this] {
      clients.Load(SiteStream());
      clients.ApplyObjectStatus(10, PanelStatus(5));
    };
    h.TriggerAlarm = [this](const std::string& t) { alarms.push_back(t); };
    h.ConfirmDisarm = [this](const std::string& name) {
      asked.push_back(name);
      return answer;
    };
    h.DisarmPartition = [this](int32_t id) { disarmed.push_back(id); };
    h.HideMainWindow = [this] { ++hidden; };
    host = std::make_unique<TPlanHost>(&window, home.root + "/cache/Deskwatch/bg_cache", h);
    window.resize(800, 600);
    host->View().resize(800, 600);
    host->View().SetOnline(true);
    const std::string doc = SitePlan();
    host->LoadBackground(MakePlanContainer(PlanBlock(0, doc)));
    ASSERT_TRUE(host->Loader().PlanLoaded());
    // The hidden window's view has no real size to fit to.
    host->View().SetScale(100);
    host->View().SetOrigin(Point(0, 0));
  }

  TVektControl* Find(const std::string& name) {
    TZelkorVektPanel& v = host->View();
    for (int i = 0; i < v.Schemes()->Count(); ++i)
      if (TVektControl* c = v.Schemes()->GetScheme(i)->FindChildByName(name)) return c;
    return nullptr;
  }
  QPoint CentreOf(TVektControl* c) {
    TRect r = c->GetClientRect();
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
};

TEST_F(PlanHostTest, DoubleClickCancelsArmingAfterTheQuestion) {
  TVektControl* hall = Find("Hall");
  ASSERT_NE(hall, nullptr);
  // Inside its first box (the group's centre lies between the boxes).
  const QPoint at(hall->GetClientRect().Left + 25, hall->GetClientRect().Top + 25);
  // Not arming: nothing asked.
  host->DoubleClick(at);
  EXPECT_TRUE(asked.empty());
  clients.ApplyObjectStatus(11, PartitionStatus(0, 0x02));
  answer = false;
  host->DoubleClick(at);
  EXPECT_EQ(asked, std::vector<std::string>{"Hall"});
  EXPECT_TRUE(disarmed.empty());
  answer = true;
  host->DoubleClick(at);
  EXPECT_EQ(disarmed, std::vector<int32_t>{11});
  EXPECT_EQ(hidden, 1);
  // Offline: nothing.
  online = false;
  host->DoubleClick(at);
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(PlanHostTest, AlarmButtonRaisesItsAlarmOnlyOnline) {
  auto* button = dynamic_cast<IClickPlanObject*>(Find("Button1"));
  ASSERT_NE(button, nullptr);
  button->PlanClick();
  EXPECT_EQ(alarms, std::vector<std::string>{"Fire=http://example.test/fire?a=1"});
  online = false;
  button->PlanClick();
  EXPECT_EQ(alarms.size(), 1u);
}

TEST_F(PlanHostTest, ZoneInAlarmTakesTheViewToItWhenThePlanSaysSo) {
  auto* data = host->View().Schemes()->FindPropAs<TUserDataProp>("UserData");
  data->SetNamedValue("ParadoxAFM", "Zone");
  host->View().SetActiveScheme(host->View().Schemes()->GetScheme(1));
  clients.ApplyObjectStatus(12, ZoneStatus(0x40));
  EXPECT_EQ(host->View().ActiveScheme(), Find("Door")->GetParentScheme());
  EXPECT_EQ(host->View().Scale(), 100);
  EXPECT_EQ(host->View().HighlightedControl(), Find("Door"));
}

TEST_F(PlanHostTest, SameVersionRelinksToTheNewObjects) {
  auto* zone = dynamic_cast<TVektZone*>(Find("Door"));
  ASSERT_NE(zone, nullptr);
  host->CheckDrawingVersion(-1);  // the same version: objects only
  EXPECT_EQ(zone, Find("Door"));
  EXPECT_EQ(zone->Link()->LinkedObject(), clients.FindClientObject(12));
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(PlanHostTest, DragMovesThePlanBothButtonsFitRightButtonShowsTheMenu) {
  int menus = 0;
  TPlanHost::THooks h;
  h.ShowPopupMenu = [&](QPoint) { ++menus; };
  TPlanHost other(&window, home.root + "/cache/other", h);
  QWidget* vp = other.View().viewport();
  other.View().SetDocWidth(4000000);
  other.View().SetDocHeight(4000000);
  other.View().SetOrigin(Point(500, 500));
  const TPoint before = other.View().Origin();
  ASSERT_EQ(before.X, 500);
  Mouse(vp, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseMove, {90, 95}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(other.Panning());
  Mouse(vp, QEvent::MouseButtonRelease, {90, 95}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(other.Panning());
  EXPECT_EQ(other.View().Origin().X, 510);
  EXPECT_EQ(other.View().Origin().Y, 505);
  Mouse(vp, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton);
  Mouse(vp, QEvent::MouseButtonRelease, {50, 50}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(menus, 1);
  // Both buttons fit the plan and show no menu.
  Mouse(vp, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  Mouse(vp, QEvent::MouseButtonRelease, {50, 50}, Qt::RightButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(other.View().DocWidth(), kDefaultPlanWidth);
}

// A plan that arrives while the window is hidden: the view has no real size
// yet, so it is fitted again when the window shows it, and whenever its size
// changes until the operator zooms or pans.
class PlanHostFitTest : public ::testing::Test {
 protected:
  // One red box of 400 x 300 pixels: 500 x 400 with the plan's margins.
  static constexpr int kPlanW = 500, kPlanH = 400, kMargin = 50;
  bool app_ = [] {
    dwtest::App();
    return true;
  }();
  dwtest::TXdgHome home;
  QWidget window;
  std::unique_ptr<TPlanHost> host;

  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    host = std::make_unique<TPlanHost>(&window, home.root + "/cache/Deskwatch/bg_cache", TPlanHost::THooks{});
    layout->addWidget(&host->View());
    window.resize(1024, 640);
    host->LoadBackground(MakePlanContainer(
        PlanBlock(0, Document(Box("Hall", 10, 0, 0, 400000, 300000, clRed), "TAreaScheme"))));
    ASSERT_TRUE(host->Loader().PlanLoaded());
    window.show();
    ASSERT_TRUE(dwtest::WaitQt([&] { return ViewSize() == QSize(1024, 640); }));
  }
  void TearDown() override { host.reset(); }

  QSize ViewSize() { return host->View().viewport()->size(); }
  void ResizeTo(QSize size) {
    window.resize(size);
    ASSERT_TRUE(dwtest::WaitQt([&] { return ViewSize() == size; })) << size.width() << " x " << size.height();
  }
  // The zoom that shows the whole plan in a view of Size.
  static int FittedScale(QSize size) {
    return std::min((size.width() - 50) * 100 / kPlanW, (size.height() - 50) * 100 / kPlanH);
  }
  // The box as the fitted, centred plan shows it in a view of Size.
  static QRect FittedBox(QSize size) {
    const int scale = FittedScale(size);
    const int left = (size.width() - kPlanW * scale / 100) / 2, top = (size.height() - kPlanH * scale / 100) / 2;
    return QRect(QPoint(left + kMargin * scale / 100, top + kMargin * scale / 100),
                 QPoint(left + (kPlanW - kMargin) * scale / 100, top + (kPlanH - kMargin) * scale / 100));
  }
  // Red just inside every edge of the box, white just outside.
  void ExpectFilledAsFitted() {
    const QSize size = ViewSize();
    EXPECT_EQ(host->View().Scale(), FittedScale(size));
    const QImage image = host->View().viewport()->grab().toImage();
    const QRect box = FittedBox(size);
    const QPoint c = box.center();
    struct Probe {
      QPoint at;
      TColor colour;
    };
    for (Probe p : {Probe{c, clRed}, Probe{{box.left() + 4, c.y()}, clRed}, Probe{{box.right() - 4, c.y()}, clRed},
                    Probe{{c.x(), box.top() + 4}, clRed}, Probe{{c.x(), box.bottom() - 4}, clRed},
                    Probe{{box.left() - 4, c.y()}, clWhite}, Probe{{box.right() + 4, c.y()}, clWhite},
                    Probe{{c.x(), box.top() - 4}, clWhite}, Probe{{c.x(), box.bottom() + 4}, clWhite}})
      EXPECT_EQ(FromQRgb(image.pixel(p.at)), p.colour)
          << "at " << p.at.x() << ", " << p.at.y() << " in " << size.width() << " x " << size.height();
  }
};

TEST_F(PlanHostFitTest, PlanLoadedHiddenFillsTheViewWhenShownAndAResizeRefitsUntilAZoom) {
  ExpectFilledAsFitted();
  ResizeTo({800, 600});
  ExpectFilledAsFitted();
  host->Wheel(QPoint(400, 300), true);
  const int zoomed = host->View().Scale();
  ASSERT_NE(zoomed, FittedScale({800, 600}));
  ResizeTo({1024, 640});
  EXPECT_EQ(host->View().Scale(), zoomed);
  // Both buttons fit again, and the fit holds through the next resize.
  QWidget* vp = host->View().viewport();
  Mouse(vp, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  Mouse(vp, QEvent::MouseButtonRelease, {50, 50}, Qt::RightButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
  ResizeTo({900, 700});
  ExpectFilledAsFitted();
}

TEST_F(PlanHostFitTest, AResizeAfterPanningKeepsTheZoom) {
  QWidget* vp = host->View().viewport();
  Mouse(vp, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseMove, {120, 110}, Qt::NoButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseButtonRelease, {120, 110}, Qt::LeftButton, Qt::NoButton);
  const int fitted = host->View().Scale();
  ASSERT_EQ(fitted, FittedScale({1024, 640}));
  ResizeTo({800, 600});
  EXPECT_EQ(host->View().Scale(), fitted);
}

// Only an alarm whose address is http or https opens the page, with the
// alarm's caption.
TEST(PlanHostMain, AlarmPageOpensOnlyForHttpAndHttps) {
  dwtest::App();
  dwtest::TXdgHome home;
  std::vector<std::string> pages;
  {
    TMain main(home.Updater());
    main.ShowPage = [&](const std::string& caption, const std::string& url) { pages.push_back(caption + "|" + url); };
    main.SetOnline(true);
    const struct {
      const char* text;
      bool opens;
    } cases[] = {
        {"Fire=http://example.test/fire?a=1", true},
        {"Smoke=https://example.test/smoke", true},
        {"Fire=file:///etc/passwd", false},
        {"Fire=javascript:alert(1)", false},
        {"Fire=HTTP://example.test/", false},
        {"Just fire", false},
        {"http://example.test/whole", true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      main.SetAlarm(true, c.text, false);
      EXPECT_EQ(main.HasAlarmUrl(), c.opens);
      main.SetAlarm(false, "", false);
    }
    main.AllowClose = true;
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"Fire|http://example.test/fire?a=1", "Smoke|https://example.test/smoke",
                                             "http://example.test/whole|http://example.test/whole"}));
}

}  // namespace

