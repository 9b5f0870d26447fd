// The panel's identifiers, automatic names, notifications and loading
// bracket.

#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "VektLayers.h"
#include "VektSchemes.h"

TEST(PanelIdentityTest, NewControlsTakeTheSmallestFreeIdentifier) {
  auto panel = MakePanel();
  EXPECT_EQ(panel->Schemes()->GetID(), 1u);
  EXPECT_EQ(panel->ActiveScheme()->GetID(), 2u);
  EXPECT_EQ(panel->ActiveLayer()->GetID(), 3u);
  TTestBox* a = PanelBox(*panel, "A", Rect(0, 0, 1000, 1000));
  TTestBox* b = PanelBox(*panel, "B", Rect(0, 0, 1000, 1000));
  EXPECT_EQ(a->GetID(), 4u);
  EXPECT_EQ(b->GetID(), 5u);
  a->Destroy();
  TTestBox* c = PanelBox(*panel, "C", Rect(0, 0, 1000, 1000));
  EXPECT_EQ(c->GetID(), 4u);
  EXPECT_EQ(panel->FindControlByID(4), c);
  EXPECT_EQ(panel->FindControlByID(5, panel->ActiveScheme()), b);
  EXPECT_EQ(panel->FindControlByID(5, c), nullptr) << "not within C";
  EXPECT_EQ(panel->FindControlByID(99), nullptr);
}

TEST(PanelIdentityTest, ACollidingIdentifierKeepsTheOldOneAndIsStillAnnounced) {
  std::vector<std::string> log;
  auto panel = MakePanel();
  TTestBox* a = PanelBox(*panel, "A", Rect(0, 0, 1000, 1000));
  TTestBox* b = PanelBox(*panel, "B", Rect(0, 0, 1000, 1000));
  LogNotifications(*panel, log);
  b->SetID(a->GetID());
  EXPECT_EQ(b->GetID(), 5u);
  EXPECT_EQ(panel->FindControlByID(4), a);
  EXPECT_NE(std::find(log.begin(), log.end(), "B fnID"), log.end());
  b->SetID(40);
  EXPECT_EQ(b->GetID(), 40u);
  EXPECT_EQ(panel->FindControlByID(40), b);
  EXPECT_EQ(panel->FindControlByID(5), nullptr) << "released";
}

TEST(PanelIdentityTest, AutomaticNamesFillTheFirstGap) {
  struct Case {
    bool numbers;
    std::vector<std::string> existing;
    std::string expected;
  } cases[] = {
      {true, {"TestBox1", "TestBox3"}, "TestBox2"},
      {true, {"TestBox2", "TestBoxes", "TestBox0"}, "TestBox1"},
      {true, {}, "TestBox1"},
      {false, {"TestBox1"}, "TestBox"},
  };
  for (const Case& c : cases) {
    auto panel = MakePanel();
    for (const std::string& name : c.existing) PanelBox(*panel, name, Rect(0, 0, 1000, 1000));
    panel->SetAutoNameNumbs(c.numbers);
    TTestBox* box = TVektControl::New<TTestBox>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
    EXPECT_EQ(box->GetName(), c.expected);
  }
  auto panel = MakePanel();
  EXPECT_EQ(panel->ActiveScheme()->GetName(), "Scheme1");
  EXPECT_EQ(panel->ActiveLayer()->GetName(), "Layer1");
}

TEST(PanelIdentityTest, OnNotifyHearsDetachedControlsOnlyWhenTheyGo) {
  std::vector<std::string> log;
  auto panel = MakePanel();
  LogNotifications(*panel, log);
  TTestBox* loose = TVektControl::New<TTestBox>(panel.get());
  loose->SetName("Loose");
  EXPECT_EQ(panel->Parentless(), std::vector<TVektControl*>{loose});
  loose->SetDocRect(Rect(0, 0, 5000, 5000));
  EXPECT_EQ(std::find(log.begin(), log.end(), "Loose fnRect"), log.end());
  loose->Destroy();
  EXPECT_NE(std::find(log.begin(), log.end(), "Loose fnDestroyed"), log.end());
  EXPECT_TRUE(panel->Parentless().empty());

  TTestBox* placed = PanelBox(*panel, "Placed", Rect(0, 0, 1000, 1000));
  placed->SetLeft(2000);
  EXPECT_NE(std::find(log.begin(), log.end(), "Placed fnRect"), log.end());
}

TEST(PanelIdentityTest, StructuralChangesAndPropertyChangesMarkTheDocumentModified) {
  auto panel = MakePanel();
  EXPECT_FALSE(panel->Modified);
  TTestBox* box = PanelBox(*panel, "A", Rect(0, 0, 1000, 1000));
  EXPECT_TRUE(panel->Modified);
  panel->Modified = false;
  box->SetLeft(500);
  EXPECT_TRUE(panel->Modified);
}

TEST(PanelIdentityTest, LoadingDefersReferencesToTheOutermostEnd) {
  auto panel = MakePanel();
  panel->EndLoading();  // unmatched: nothing
  EXPECT_FALSE(panel->IsLoading());
  panel->BeginLoading();
  panel->BeginLoading();
  TTestBox* box = PanelBox(*panel, "", Rect(0, 0, 1000, 1000));
  EXPECT_EQ(box->GetID(), 0u) << "no identifier while loading";
  EXPECT_EQ(box->GetName(), "") << "no automatic name while loading";
  panel->EndLoading();
  EXPECT_TRUE(panel->IsLoading());
  panel->EndLoading();
  EXPECT_FALSE(panel->IsLoading());
}

TEST(PanelIdentityTest, NewDocumentHasOneSchemeAndOneLayerAndEmptyDocumentNone) {
  auto panel = MakePanel();
  PanelBox(*panel, "A", Rect(0, 0, 1000, 1000));
  panel->EmptyDocument();
  EXPECT_EQ(panel->Schemes()->Count(), 0);
  EXPECT_EQ(panel->Layers()->Count(), 0);
  EXPECT_EQ(panel->ActiveScheme(), nullptr);
  panel->NewDocument();
  EXPECT_EQ(panel->Schemes()->Count(), 1);
  EXPECT_EQ(panel->Layers()->Count(), 1);
  EXPECT_EQ(panel->ActiveScheme(), panel->Schemes()->Children(0));
  EXPECT_EQ(panel->ActiveLayer(), panel->Layers()->Children(0));
}

TEST(PanelIdentityTest, SelectionIsAListWithConstantTimeMembership) {
  auto panel = MakePanel();
  TTestBox* a = PanelBox(*panel, "A", Rect(0, 0, 1000, 1000));
  TTestBox* b = PanelBox(*panel, "B", Rect(0, 0, 1000, 1000));
  a->SetSelected(true);
  b->SetSelected(true);
  a->SetSelected(true);
  EXPECT_EQ(panel->SelectedCount(), 2);
  EXPECT_EQ(panel->Selected(0), a);
  b->Destroy();
  EXPECT_EQ(panel->SelectedCount(), 1);
  EXPECT_FALSE(panel->IsSelected(b));
  panel->SetActiveScheme(nullptr);
  EXPECT_EQ(panel->SelectedCount(), 0) << "changing the scheme unselects";
}
