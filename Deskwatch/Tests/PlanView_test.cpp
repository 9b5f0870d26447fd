// The plan view with the fixture site: each plan object painted in the
// colours of its object's state (blink steps included), offline and edit
// mode, the highlight's steps, the control under the mouse, and reloads of
// plan and client objects while controls blink, hover and highlight.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include "Blinker.h"
#include "Clock.h"
#include "DeskwatchTestKit.h"
#include "PlanTestKit.h"
#include "VektLightClient.h"
#include "VektLinkProp.h"
#include "VektPanicButton.h"
#include "VektParadox.h"

namespace {

using namespace plantest;

constexpr TColor kGrey = 0xC0C0C0, kGreen = 0x8000, kRed = 0xFF, kYellow = 0xFFFF, kMagenta = 0xFF00FF,
                 kNavy = 0x800000, kPurple = 0x800080;

class PlanViewTest : public ::testing::Test {
 protected:
  bool app_ = [] {
    dwtest::App();
    return true;
  }();
  TClientList clients;
  TZelkorVektPanel view;

  void SetUp() override {
    view.FindClientObject = [this](int32_t id) { return clients.FindClientObject(id); };
    view.SetOnline(true);
    clients.Load(SiteStream());
    clients.ApplyObjectStatus(10, PanelStatus(5));
    LoadPlan();
  }

  void LoadPlan() {
    const std::string doc = SitePlan();
    QByteArray data(doc.data(), static_cast<qsizetype>(doc.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    view.EmptyDocument();
    ASSERT_TRUE(view.LoadFromStream(&buffer, 0));
    ASSERT_NE(Find("Door"), nullptr);
    view.SetActiveScheme(Find("Door")->GetParentScheme());
  }

  TVektControl* Find(const std::string& name) {
    for (int i = 0; i < view.Schemes()->Count(); ++i)
      if (TVektControl* c = view.Schemes()->GetScheme(i)->FindChildByName(name)) return c;
    return nullptr;
  }
  TVektZone* Zone() { return dynamic_cast<TVektZone*>(Find("Door")); }
  TVektPartition* Partition() { return dynamic_cast<TVektPartition*>(Find("Hall")); }
  TVektLightClient* Station() { return dynamic_cast<TVektLightClient*>(Find("Desk 1")); }
  std::string Hint(TVektControl* c) {
    std::string s;
    c->HintProp()->GetText(s);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // One blink step: every entry due once more.
  void BlinkStep(uint64_t& now, uint32_t period) {
    now += period + 1;
    TBlinker::Get().RunDue(now);
  }
};

TEST_F(PlanViewTest, LinkedControlsTakeTheirObjectsNames) {
  ASSERT_NE(Zone(), nullptr);
  ASSERT_NE(Partition(), nullptr);
  ASSERT_NE(Station(), nullptr);
  EXPECT_EQ(Zone()->Link()->LinkedObject(), clients.FindClientObject(12));
  EXPECT_EQ(view.LinkRegistry().size(), 3u);
  EXPECT_EQ(view.FindLinkedControl(11, true), Partition());
}

TEST_F(PlanViewTest, ZoneColoursFollowTheZoneStatus) {
  struct Case {
    const char* name;
    uint16_t status;
    int32_t state;
    TColor colour;
    const char* hint;
  };
  const Case cases[] = {
      {"closed", 0x00, 3, kGreen, "Door (Closed)"},
      {"open", 0x100, 1, kRed, "Door (Open)"},
      {"bypassed with alarm in memory", 0x88, 4, kYellow, "Door (Alarm in memory)"},
      {"alarm in memory alone", 0x80, 3, kMagenta, "Door (Alarm in memory)"},
      {"alarm and bypass", 0x48, 5, kRed, "Door (Alarm)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clients.ApplyObjectStatus(12, ZoneStatus(c.status));
    EXPECT_EQ(Zone()->State(), c.state);
    EXPECT_EQ(Hint(Zone()), c.hint);
    EXPECT_EQ(At(PaintPlan(view), kZone), c.colour);
  }
  // Alarm blinks red and green, 350 ms apart.
  uint64_t now = plat::Clock::Milliseconds();
  BlinkStep(now, 350);
  EXPECT_EQ(At(PaintPlan(view), kZone), kGreen);
  BlinkStep(now, 350);
  EXPECT_EQ(At(PaintPlan(view), kZone), kRed);
  // A main thread busy for a second runs the step once, not three times.
  now += 1000;
  TBlinker::Get().RunDue(now);
  EXPECT_EQ(Zone()->FrameIndex(), 3);
  clients.ApplyObjectStatus(12, ZoneStatus(0));
  EXPECT_FALSE(TBlinker::Get().IsRegistered(Zone()));
}

TEST_F(PlanViewTest, PanelWithoutFlag2ShowsZonesUnknownButPartitions) {
  clients.Load(SiteStream(false));
  clients.ApplyObjectStatus(10, PanelStatus(5));
  view.RelinkAll();
  clients.ApplyObjectStatus(12, ZoneStatus(0x40));
  clients.ApplyObjectStatus(11, PartitionStatus(0x01, 0));
  const QImage image = PaintPlan(view);
  EXPECT_EQ(At(image, kZone), kGrey);
  EXPECT_EQ(Hint(Zone()), "Door (Unknown)");
  EXPECT_EQ(At(image, kBoxA), kNavy);
}

TEST_F(PlanViewTest, PartitionColoursFollowItsStatusBytes) {
  struct Case {
    const char* name;
    uint8_t a, b;
    int32_t state;
    TColor colour;
  };
  const Case cases[] = {
      {"alarm", 0x21, 0, 8, kRed},          {"armed, alarm in memory (designer's)", 0x11, 0, 6, kYellow},
      {"armed", 0x01, 0, 5, kNavy},         {"exit delay", 0, 0x03, 4, kPurple},
      {"entry delay", 0x01, 0x04, 7, kPurple}, {"ready", 0, 0x01, 2, kGreen},
      {"not ready", 0, 0, 1, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clients.ApplyObjectStatus(11, PartitionStatus(c.a, c.b));
    EXPECT_EQ(Partition()->State(), c.state);
    const QImage image = PaintPlan(view);
    EXPECT_EQ(At(image, kBoxA), c.colour);
    EXPECT_EQ(At(image, kBoxB), c.colour);
    EXPECT_EQ(Hint(Partition()), std::string("Hall (") + PartitionStateName(c.state) + ")");
  }
  // Not ready: a red outline two pixels wide.
  const QImage image = PaintPlan(view);
  EXPECT_EQ(At(image, {201, 120}), kRed);
  EXPECT_EQ(At(image, {204, 120}), kGreen);
}

TEST_F(PlanViewTest, PartitionBlinks) {
  // In alarm while armed: alarm and armed colours, 250 ms apart.
  clients.ApplyObjectStatus(11, PartitionStatus(0x21, 0));
  uint64_t now = plat::Clock::Milliseconds();  // not before the blink began
  BlinkStep(now, 250);
  EXPECT_EQ(At(PaintPlan(view), kBoxA), kNavy);
  BlinkStep(now, 250);
  EXPECT_EQ(At(PaintPlan(view), kBoxA), kRed);
  // In alarm while not armed: alarm and ready colours.
  clients.ApplyObjectStatus(11, PartitionStatus(0x20, 0));
  BlinkStep(now, 250);
  EXPECT_EQ(Partition()->BlinkState(), 2);
  EXPECT_EQ(At(PaintPlan(view), kBoxA), kGreen);
  // Exit delay: between ready and exit delay, 500 ms apart.
  clients.ApplyObjectStatus(11, PartitionStatus(0, 0x02));
  BlinkStep(now, 500);
  EXPECT_EQ(Partition()->BlinkState(), 2);
  BlinkStep(now, 500);
  EXPECT_EQ(Partition()->BlinkState(), 4);
  EXPECT_EQ(At(PaintPlan(view), kBoxA), kPurple);
  clients.ApplyObjectStatus(11, PartitionStatus(0x01, 0));
  EXPECT_FALSE(TBlinker::Get().IsRegistered(Partition()));
}

TEST_F(PlanViewTest, StationSquares) {
  struct Case {
    uint8_t state;
    TColor fill, frame;
    const char* hint;
  };
  const Case cases[] = {
      {3, kGreen, 0, "Desk 1 (Online)"},
      {1, kYellow, 0, "Desk 1 (Offline)"},
      {7, kGreen, kRed, "Desk 1 (Alarm)"},
      {15, kGreen, 0, "Desk 1 (Trigger)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    clients.ApplyObjectStatus(100, StationStatus(c.state));
    const QImage image = PaintPlan(view);
    EXPECT_EQ(At(image, kStation), c.fill);
    EXPECT_EQ(At(image, kStationEdge), c.frame);
    EXPECT_EQ(Hint(Station()), c.hint);
  }
  uint64_t now = plat::Clock::Milliseconds();
  BlinkStep(now, 350);
  EXPECT_EQ(At(PaintPlan(view), kStation), kRed);
  BlinkStep(now, 350);
  EXPECT_EQ(At(PaintPlan(view), kStation), kGreen);
  // A known user name replaces the state in the hint.
  clients.ApplyObjectStatus(100, StationStatus(3, "anna"));
  EXPECT_EQ(Hint(Station()), "Desk 1 (anna)");
}

TEST_F(PlanViewTest, OfflineEverythingGreyAndEditModeShowsEverything) {
  clients.ApplyObjectStatus(12, ZoneStatus(0x40));
  clients.ApplyObjectStatus(11, PartitionStatus(0x01, 0));
  clients.ApplyObjectStatus(100, StationStatus(3));
  view.SetOnline(false);
  QImage image = PaintPlan(view);
  EXPECT_EQ(At(image, kZone), kGrey);
  EXPECT_EQ(At(image, kBoxA), kGrey);
  EXPECT_EQ(At(image, kStation), kGrey);
  EXPECT_FALSE(TBlinker::Get().IsRegistered(Zone()));

  // Unlinked controls are hidden outside edit mode, shown in it.
  Zone()->Link()->SetValue(999);
  EXPECT_FALSE(Zone()->GetVisible());
  view.SetEditMode(true);
  for (TVektControl* c : {static_cast<TVektControl*>(Zone()), static_cast<TVektControl*>(Partition()),
                          static_cast<TVektControl*>(Station())})
    EXPECT_TRUE(c->GetVisible()) << c->GetName();
  image = PaintPlan(view);
  EXPECT_EQ(At(image, kZone), kGrey);
  EXPECT_EQ(Zone()->State(), 0);
}

TEST_F(PlanViewTest, HighlightBlinksAndGivesBackVisibility) {
  clients.ApplyObjectStatus(12, ZoneStatus(0));
  TVektZone* zone = Zone();
  zone->SetTransparency(30);
  view.HighlightControl(zone);
  const uint64_t start = plat::Clock::Milliseconds();
  struct Step {
    uint64_t t;
    bool visible;
  };
  for (Step s : {Step{100, true}, Step{600, false}, Step{700, true}, Step{1900, false}, Step{1990, true}}) {
    view.HighlightTick(start + s.t);
    EXPECT_EQ(zone->GetVisible(), s.visible) << s.t;
  }
  EXPECT_EQ(zone->GetTransparency(), 0);
  view.HighlightTick(start + 2001);
  EXPECT_EQ(view.HighlightedControl(), nullptr);
  EXPECT_TRUE(zone->GetVisible());
  EXPECT_EQ(zone->GetTransparency(), 30);
}

TEST_F(PlanViewTest, ControlUnderTheMouseIsAPlanObjectOrAReference) {
  EXPECT_EQ(view.ActiveScheme()->ControlAtPoint(kZone.x, kZone.y), Zone());
  EXPECT_EQ(view.ActiveScheme()->ControlAtPoint(kDecor.x, kDecor.y), nullptr);
  EXPECT_EQ(view.ActiveScheme()->ControlAtPoint(470, 270), Find("RefArea"));
  EXPECT_NE(dynamic_cast<TVektAlarmBtn*>(view.ActiveScheme()->ControlAtPoint(350, 270)), nullptr);
  view.SetEditMode(true);
  EXPECT_EQ(view.ActiveScheme()->ControlAtPoint(kDecor.x, kDecor.y), Find("Decor"));
}

TEST_F(PlanViewTest, AlarmButtonSendsItsTextAndUrl) {
  auto* button = dynamic_cast<TVektAlarmBtn*>(Find("Button1"));
  ASSERT_NE(button, nullptr);
  std::string sent;
  view.OnAlarmButton = [&](TVektControl* c) { sent = static_cast<TVektAlarmBtn*>(c)->AlarmMessage(); };
  button->PlanClick();
  EXPECT_EQ(sent, "Fire=http://example.test/fire?a=1");
  button->SetGrayed(true);
  EXPECT_FALSE(button->GetGrayed());
  view.SetEditMode(true);
  sent.clear();
  button->PlanClick();
  EXPECT_EQ(sent, "");
}

// The fixture's button stores none of its text settings: its caption is
// drawn with the button's own defaults, centred both ways, bold, 15 points
// (20 pixels at 100 %) of Tahoma, for which DejaVu Sans stands in here.
TEST_F(PlanViewTest, AlarmButtonDrawsItsCaptionCentredBoldAt15Points) {
  struct TInk {
    QRect box;
    int count = 0;
  };
  // The black pixels of Image inside Area.
  auto ink = [](const QImage& image, QRect area) {
    TInk r;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == 0) {
          r.box |= QRect(x, y, 1, 1);
          ++r.count;
        }
    return r;
  };
  // "Fire!" as the desktop draws it in that face, without smoothing.
  auto reference = [&](bool bold) {
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(0xC0C0C0);
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    font.setBold(bold);
    font.setStyleStrategy(QFont::NoAntialias);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, 200, 60), Qt::AlignCenter, "Fire!");
    painter.end();
    return ink(image, image.rect());
  };
  const TInk bold = reference(true), regular = reference(false);
  ASSERT_GT(bold.count, regular.count * 5 / 4) << "the face has no bold to tell apart";

  // The button covers pixels 300..399 x 250..289; its frame is 2 pixels wide.
  const QImage image = PaintPlan(view);
  const QRect inside(303, 253, 94, 34);
  const TInk drawn = ink(image, inside);
  ASSERT_GT(drawn.count, 0) << "no caption drawn";
  EXPECT_NEAR(drawn.box.width(), bold.box.width(), 1);
  EXPECT_NEAR(drawn.box.height(), bold.box.height(), 1);
  EXPECT_NEAR(drawn.count, bold.count, bold.count / 10) << "not bold, or not that size";
  // Centred: the ink's middle sits in the button's middle; upright, the
  // line's descent below the ink leaves the ink a little above.
  const QPointF middle = QRectF(drawn.box).center();
  EXPECT_NEAR(middle.x(), 350, 2);
  EXPECT_NEAR(middle.y(), 270 - (QRectF(bold.box).center().y() - 30), 2);
}

TEST_F(PlanViewTest, ReloadsWhileBlinkingHoveredAndHighlightedLeaveNothingStale) {
  clients.ApplyObjectStatus(12, ZoneStatus(0x40));
  clients.ApplyObjectStatus(11, PartitionStatus(0x21, 0));
  clients.ApplyObjectStatus(100, StationStatus(15));
  view.SetHoverControl(Partition());
  view.HighlightControl(Zone());
  ASSERT_EQ(TBlinker::Get().Count(), 3u);

  // The client objects again: every link finds its new object.
  clients.Load(SiteStream());
  clients.ApplyObjectStatus(10, PanelStatus(5));
  view.RelinkAll();
  EXPECT_EQ(Zone()->Link()->LinkedObject(), clients.FindClientObject(12));
  EXPECT_EQ(Partition()->Link()->LinkedObject(), clients.FindClientObject(11));
  // One handler each: one status change, one state update.
  int updates = 0;
  Zone()->Link()->OnLinkChanged = [&] { ++updates; };
  clients.ApplyObjectStatus(12, ZoneStatus(0x100));
  EXPECT_EQ(updates, 1);
  Zone()->Link()->OnLinkChanged = [z = Zone()] { z->UpdateZoneState(); };

  // The plan again: no pointer to the old controls stays.
  uint64_t now = plat::Clock::Milliseconds();
  LoadPlan();
  EXPECT_EQ(view.HoverControl(), nullptr);
  EXPECT_EQ(view.HighlightedControl(), nullptr);
  view.HighlightTick(now + 100);
  BlinkStep(now, 500);
  EXPECT_EQ(view.LinkRegistry().size(), 3u);
  EXPECT_EQ(Zone()->Link()->LinkedObject(), clients.FindClientObject(12));
  view.EmptyDocument();
  EXPECT_EQ(TBlinker::Get().Count(), 0u);
  EXPECT_TRUE(view.LinkRegistry().empty());
}

// Loads Doc into View.
bool LoadInto(TZelkorVektPanel& view, const std::string& doc) {
  QByteArray data(doc.data(), static_cast<qsizetype>(doc.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return view.LoadFromStream(&buffer, 0);
}

TLines ZoneBlock(const std::string& name, int id) {
  return {"object " + name + ": TVektZone", "  Height = 16000", "  ID = " + std::to_string(id), "  Layer = Layer1",
          "  Left = 0", "  Link = 12", "  Top = 0", "  Width = 16000", "end"};
}

TEST(PlanViewLoading, LinkedControlOnADontActivateSchemeIsSkippedWhenAsked) {
  dwtest::App();
  TZelkorVektPanel view;
  TLines lines{"document Document", "  ID = 1", "  Version = 170", "  object Layer1: TVektLayer", "    ID = 3", "  end",
               "  object First: TAreaScheme", "    DontActivate = True", "    ID = 2", "    Link = 0"};
  for (const std::string& l : ZoneBlock("Z1", 10)) lines.push_back("    " + l);
  lines.insert(lines.end(), {"  end", "  object Second: TAreaScheme", "    ID = 4", "    Link = 0"});
  for (const std::string& l : ZoneBlock("Z2", 11)) lines.push_back("    " + l);
  lines.insert(lines.end(), {"  end", "end"});
  ASSERT_TRUE(LoadInto(view, Join(lines)));
  ASSERT_EQ(view.Schemes()->Count(), 2);
  EXPECT_EQ(view.FindLinkedControl(12, false)->GetParentScheme()->GetName(), "First");
  EXPECT_EQ(view.FindLinkedControl(12, true)->GetParentScheme()->GetName(), "Second");
  EXPECT_EQ(view.FindLinkedControl(13, false), nullptr);
}

TEST(PlanViewLoading, CleanUpDropsWhatHasNoSize) {
  dwtest::App();
  RegisterPlanClasses();
  struct Case {
    const char* name;
    TLines body;
    int schemes, children;
  };
  const Case cases[] = {
      {"group without children",
       {"object G: TVektGroup", "  Height = 5000", "  ID = 4", "  Layer = Layer1", "  Left = 0", "  Top = 0",
        "  Width = 5000", "end"},
       1, 0},
      {"empty text",
       {"object T: TVektText", "  Height = 5000", "  ID = 4", "  Layer = Layer1", "  Left = 0", "  Top = 0",
        "  Width = 5000", "end"},
       1, 0},
      {"a box that stays", Box("Box", 4, 0, 0, 5000, 5000), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZelkorVektPanel view;
    ASSERT_TRUE(LoadInto(view, Document(c.body, "TAreaScheme")));
    ASSERT_EQ(view.Schemes()->Count(), c.schemes);
    EXPECT_EQ(view.Schemes()->GetScheme(0)->Count(), c.children);
  }
}

}  // namespace
