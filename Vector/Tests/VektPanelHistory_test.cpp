// The panel's undo actions: deleted controls come back whole, empty commands
// leave no step, a resize undoes exactly, grouping keeps its class and
// identifier.

#include <gtest/gtest.h>

#include "EditFixture.h"
#include "VektConnector.h"
#include "VektGroup.h"
#include "VektLinkProps.h"
#include "VektValueProps.h"

namespace {

// A group subclass with no members of its own, so grouping with it shows whether undo and redo
// keep the class.
class TZoneGroup : public TVektGroup {
 public:
  VEKT_CONTROL_CLASS(TVektGroup);
};
// The class record gives the name, the parent class and the factory, and SetUp registers it before
// any test runs.
const TVektControlClass TZoneGroup::Class{"TZoneGroup", &TVektGroup::Class, &CreateVektControl<TZoneGroup>};

class PanelHistoryTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    RegisterVektControl(&TZoneGroup::Class);
    a = PanelBox(*panel, "A", Rect(20000, 20000, 60000, 60000));
    b = PanelBox(*panel, "B", Rect(100000, 20000, 140000, 60000));
    // C is given an odd size of 30001 units, so halving it leaves a remainder for the resize cases
    // to round.
    c = PanelBox(*panel, "C", Rect(100000, 100000, 130001, 130001));
    panel->History()->Clear();
  }
  // Casts to the panel history to reach BeginPanelGroup and RecordSelectedCreated.
  TVektPanelHistory* History() { return static_cast<TVektPanelHistory*>(panel->History()); }
  TVektControl *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(PanelHistoryTest, DeletedControlsComeBackWithIdentityPropertiesParentAndPlace) {
  // Non-default values, including a hint with a CR LF break, make the saved text show whether the
  // restore carried every property.
  b->HintProp()->SetText("Zone 7\r\nback door");
  b->SetTransparency(40);
  tools->UnselectAll();
  tools->Select(c);
  tools->Select(a);
  TVektControl* group = tools->GroupSelected();
  ASSERT_NE(group, nullptr);
  panel->History()->Clear();
  struct Case {
    const char* name;
    TVektControl* victim;
  } cases[] = {{"a scheme's child below a group", b}, {"a group's second child", c}, {"a group with its children", group}};
  for (const Case& k : cases) {
    uint32_t id = k.victim->GetID();
    std::string name = k.victim->GetName();
    TVektControl* parent = k.victim->Parent();
    // Records the index so the restore can be checked to return to the same place among its
    // siblings.
    int index = parent->IndexOf(k.victim);
    std::string before = Saved();
    // Wrapping Destroy in the deletion group makes it one step, captioned "Delete control(s)".
    History()->BeginPanelGroup(&TPanelDestroyControlsHistoryGroup::Class);
    k.victim->Destroy();
    History()->EndPanelGroup(&TPanelDestroyControlsHistoryGroup::Class);
    EXPECT_EQ(LastCaption(), "Delete control(s)") << k.name;
    ASSERT_EQ(panel->FindControlByID(id), nullptr) << k.name;
    ASSERT_TRUE(panel->History()->Undo()) << k.name;
    TVektControl* back = panel->FindControlByID(id);
    ASSERT_NE(back, nullptr) << k.name;
    EXPECT_EQ(back->GetName(), name) << k.name;
    EXPECT_EQ(back->Parent(), parent) << k.name;
    EXPECT_EQ(parent->IndexOf(back), index) << k.name;
    EXPECT_EQ(Saved(), before) << k.name;
    // Taken after the undo, so a redo followed by a second undo must reproduce the restored state
    // exactly.
    std::string after = Saved();
    ASSERT_TRUE(panel->History()->Redo()) << k.name;
    EXPECT_EQ(panel->FindControlByID(id), nullptr) << k.name;
    ASSERT_TRUE(panel->History()->Undo()) << k.name;
    EXPECT_EQ(Saved(), after) << k.name;
  }
}

TEST_F(PanelHistoryTest, AValueWithALineBreakSurvivesDeletionAndUndo) {
  // A plan read in the binary form may hold such values; the text form
  // cannot write them.
  a->SetName("North\ndoor");
  uint32_t id = a->GetID();
  tools->SelectOnly(a);
  // DeleteSelected records its own step, unlike the explicit grouping in the test above.
  tools->DeleteSelected();
  EXPECT_EQ(panel->FindControlByID(id), nullptr);
  ASSERT_TRUE(panel->History()->Undo());
  ASSERT_NE(panel->FindControlByID(id), nullptr);
  EXPECT_EQ(panel->FindControlByID(id)->GetName(), "North\ndoor");
  EXPECT_EQ(panel->FindControlByID(id)->GetDocRect(), Rect(20000, 20000, 60000, 60000));
}

TEST_F(PanelHistoryTest, CommandsThatChangeNothingLeaveNoStep) {
  struct Case {
    const char* name;
    std::function<void()> command;
  } cases[] = {
      {"a move by nothing", [&] { tools->MoveSelected(0, 0); }},
      {"a click on a selected control", [&] { Drag(Client(20000, 40000), Client(20000, 40000)); }},
      {"a turn by 45 degrees", [&] {
         TVektTransformParams p;
         p.Angle = 45;
         tools->RotateSelected(p);
       }},
      {"a resize by nothing", [&] { tools->ResizeSelection(0, 0, false, 8, false, false); }},
      {"deleting nothing", [&] {
         tools->UnselectAll();
         tools->DeleteSelected();
       }},
  };
  // A is reselected before each case, and the count must stay at zero through all of them.
  for (const Case& k : cases) {
    tools->SelectOnly(a);
    k.command();
    EXPECT_EQ(panel->History()->Count(), 0) << k.name;
  }
  tools->SelectOnly(a);
  // A real 1000-unit move records exactly one step, so the zero counts above are not the history
  // failing to record.
  tools->MoveSelected(1000, 0);
  EXPECT_EQ(panel->History()->Count(), 1);
  EXPECT_EQ(LastCaption(), "Size/move control(s)");
}

TEST_F(PanelHistoryTest, ResizeUndoesExactlyWhateverTheRoundingAndHandle) {
  tools->UnselectAll();
  tools->Select(b);
  tools->Select(c);
  ASSERT_NE(tools->GroupSelected(), nullptr);
  // A joins whatever GroupSelected left selected, so the resize spans the group of B and C
  // together with A.
  tools->Select(a);
  std::string start = Saved();
  struct Case {
    const char* name;
    int32_t dx, dy;
    int handle;
    bool keepAspect;
  } cases[] = {
      {"top-left by thirds", 7777, 3333, 1, false},
      {"left side past the right edge", 150000, 0, 4, false},
      {"bottom with Ctrl", 0, -12345, 7, true},
      {"bottom-right with Ctrl", 33333, 1, 8, true},
  };
  // Each case ends in an undo, so the next case starts from the same saved text.
  for (const Case& k : cases) {
    tools->ResizeSelection(k.dx, k.dy, false, k.handle, false, k.keepAspect);
    std::string resized = Saved();
    // The resize must change something, or the undo check below would prove nothing.
    ASSERT_NE(resized, start) << k.name;
    ASSERT_TRUE(panel->History()->Undo()) << k.name;
    EXPECT_EQ(Saved(), start) << k.name;
    ASSERT_TRUE(panel->History()->Redo()) << k.name;
    EXPECT_EQ(Saved(), resized) << k.name;
    ASSERT_TRUE(panel->History()->Undo()) << k.name;
  }
}

TEST_F(PanelHistoryTest, GroupingUndoneAndRedoneKeepsClassAndIdentifier) {
  tools->UnselectAll();
  tools->Select(a);
  tools->Select(b);
  TVektControl* g = tools->GroupSelected(&TZoneGroup::Class);
  ASSERT_NE(g, nullptr);
  uint32_t id = g->GetID();
  std::string name = g->GetName();
  std::string grouped = Saved();
  EXPECT_EQ(LastCaption(), "Group controls");
  ASSERT_TRUE(panel->History()->Undo());
  // Undoing removes the group and returns A to the active scheme.
  EXPECT_EQ(panel->FindControlByID(id), nullptr);
  EXPECT_EQ(a->Parent(), panel->ActiveScheme());
  ASSERT_TRUE(panel->History()->Redo());
  TVektControl* again = panel->FindControlByID(id);
  ASSERT_NE(again, nullptr);
  // The redone group is rebuilt with the registered subclass, not the plain group class.
  EXPECT_STREQ(again->ClassName(), "TZoneGroup");
  EXPECT_EQ(again->GetName(), name);
  EXPECT_EQ(a->Parent(), again);
  EXPECT_EQ(Saved(), grouped);
}

TEST_F(PanelHistoryTest, CaptionsNameTheControlOrItsClass) {
  struct Case {
    const char* name;
    std::function<void()> command;
    std::string caption;
  } cases[] = {
      {"a property", [&] { a->SetTransparency(10); }, "Change A.Transparency property"},
      {"a property outside an update", [&] { b->SetLeft(0); }, "Change B.Left property"},
      {"a rectangle", [&] { b->SetDocRect(Rect(0, 0, 5000, 5000)); }, "Change B size/position"},
      {"an order", [&] { panel->ActiveScheme()->ChangeOrder(0, 2); }, "Change A order"},
      {"an unnamed control's rectangle", [&] {
         // With C's name emptied and the history cleared, the only step is the rectangle change,
         // captioned with the class name in angle brackets.
         c->SetName("");
         panel->History()->Clear();
         c->SetDocRect(Rect(0, 0, 5000, 5000));
       }, "Change <TTestBox> size/position"},
      {"no selection to record as created", [&] {
         tools->UnselectAll();
         // With nothing selected it returns false and adds no step, so the caption is still the
         // one from the previous case.
         EXPECT_FALSE(History()->RecordSelectedCreated());
       }, "Change <TTestBox> size/position"},
  };
  for (const Case& k : cases) {
    k.command();
    EXPECT_EQ(LastCaption(), k.caption) << k.name;
  }
}

}  // namespace

namespace {

TEST_F(PanelHistoryTest, UndoingALinkedControlsMoveReroutesItsConnectorOnce) {
  auto* conn = TVektControl::New<TVektConnector>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
  conn->LinkA()->SetLinkedControl(a);
  conn->LinkA()->SetLinkPoint(Point(60000, 40000));
  conn->LinkB()->SetLinkedControl(b);
  conn->LinkB()->SetLinkPoint(Point(100000, 40000));
  panel->History()->Clear();
  std::string before = Saved();
  tools->SelectOnly(a);
  tools->MoveSelected(0, 30000);
  std::string moved = Saved();
  int routes = 0;
  // Counts the fnEditPoints notices for this connector only.
  panel->OnNotify = [&](TVektPanel*, TVektControl* c, uint8_t n) {
    if (c == conn && n == fnEditPoints) ++routes;
  };
  ASSERT_TRUE(panel->History()->Undo());
  // Undoing restores the connector's points in one notice and does not reroute it a second time.
  EXPECT_EQ(routes, 1) << "restored once, not rerouted as well";
  EXPECT_EQ(Saved(), before);
  routes = 0;
  ASSERT_TRUE(panel->History()->Redo());
  EXPECT_EQ(routes, 1);
  EXPECT_EQ(Saved(), moved);
  // Clears the hook so it cannot outlive the locals it captures.
  panel->OnNotify = nullptr;
}

}  // namespace

namespace {

// Found by the editing fuzz target: boxes linked after their last move
// threw their connector's ends far away when grouped.
TEST_F(PanelHistoryTest, GroupingAndUngroupingLeaveLinkedEndsWhereTheyAre) {
  // The connector spans from (60000,35000) to (100000,45000), the very points its two ends are
  // linked at below.
  auto* conn = static_cast<TVektConnector*>(tools->CreateControl(&TVektConnector::Class, 60000, 35000, 40000, 10000));
  conn->LinkA()->SetLinkedControl(a);
  conn->LinkA()->SetLinkPoint(Point(60000, 35000));
  conn->LinkB()->SetLinkedControl(b);
  conn->LinkB()->SetLinkPoint(Point(100000, 45000));
  std::string start = Saved();
  // The history position before grouping, so every later step can be undone back to it.
  int startPosition = panel->History()->Position();
  tools->UnselectAll();
  tools->Select(a);
  tools->Select(b);
  ASSERT_NE(tools->GroupSelected(), nullptr);
  EXPECT_EQ(conn->LinkA()->LinkPoint(), Point(60000, 35000));
  EXPECT_EQ(conn->LinkB()->LinkPoint(), Point(100000, 45000));
  tools->MoveSelected(160, 160);
  // Moving the group by 160 in each direction moves the linked end by the same amount.
  EXPECT_EQ(conn->LinkA()->LinkPoint(), Point(60160, 35160));
  ASSERT_TRUE(tools->UngroupSelected());
  EXPECT_EQ(conn->LinkB()->LinkPoint(), Point(100160, 45160));
  while (panel->History()->Position() > startPosition) ASSERT_TRUE(panel->History()->Undo());
  EXPECT_EQ(Saved(), start);
}

}  // namespace

namespace {

// Found by the editing fuzz target: the connector's end let go of the
// group's child inside the group's deletion step.
TEST_F(PanelHistoryTest, UndoingTheDeletionOfAGroupRelinksConnectorsToItsChildren) {
  auto* conn = static_cast<TVektConnector*>(tools->CreateControl(&TVektConnector::Class, 60000, 35000, 40000, 10000));
  conn->LinkA()->SetLinkedControl(a);
  conn->LinkA()->SetLinkPoint(Point(60000, 35000));
  tools->UnselectAll();
  tools->Select(a);
  tools->Select(b);
  ASSERT_NE(tools->GroupSelected(), nullptr);
  std::string grouped = Saved();
  uint32_t aId = a->GetID();
  // Deleting the selected group also deletes A, so the connector's end lets go of it.
  tools->DeleteSelected();
  EXPECT_EQ(conn->LinkA()->LinkedControl(), nullptr);
  ASSERT_TRUE(panel->History()->Undo());
  ASSERT_NE(panel->FindControlByID(aId), nullptr);
  // The undo relinks the end to the restored A, found by its identifier.
  EXPECT_EQ(conn->LinkA()->LinkedControl(), panel->FindControlByID(aId));
  EXPECT_EQ(Saved(), grouped);
  ASSERT_TRUE(panel->History()->Redo());
  EXPECT_EQ(conn->LinkA()->LinkedControl(), nullptr);
}

}  // namespace
