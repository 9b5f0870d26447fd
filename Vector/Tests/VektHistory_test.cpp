/*
 * Exercises THistory's undo and redo through a test control whose property changes are recorded as
 * actions. The fixture links the control's property list to the history and installs two hooks.
 * One stamps each new property action with the property's name. The other finds the property again
 * by that name when the action is replayed, and decides whether the action may run. Each test
 * makes changes through property setters or BeginAction/EndAction, then checks Count, Position,
 * State and the restored values, including after an action whose replay throws.
 */
#include <gtest/gtest.h>

#include "PropTestControl.h"
#include "TestGuiApp.h"
#include "VektHistory.h"
#include "VektPropHistory.h"

namespace {

// An action whose replay fails, to show the history survives it.
class TThrowingAction : public THistoryAction {
 public:
  static const THistoryActionClass Class;
  using THistoryAction::THistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoRecord(TVektObject*) override {}
  void DoUndo(TVektObject*) override { throw Exception("undo failed"); }
  void DoRedo(TVektObject*) override { throw Exception("redo failed"); }
};
// Class record: the type name, the parent class record, and a factory that makes a TThrowingAction
// for the given history and group; RecordAction creates only classes registered with THistory.
const THistoryActionClass TThrowingAction::Class{
    "TThrowingAction", &THistoryAction::Class,
    [](THistory* h, THistoryGroup* p) -> std::unique_ptr<THistoryAction> { return std::make_unique<TThrowingAction>(h, p); }};

// A control on a panel's history: property actions find their property by
// name, as the panel's history does by control identifier.
struct HistoryTest : ::testing::Test {
  TPropTestControl c;
  THistory h;
  // Registration must come before any RecordAction of TThrowingAction. The history is switched
  // active because an inactive history records nothing.
  void SetUp() override {
    EnsureGuiApp();
    THistory::RegisterActionClass(&TThrowingAction::Class);
    h.SetActive(true);
    c.Props.History = &h;
    h.OnInitAction = [](THistory*, THistoryAction* a, TVektObject* source) {
      auto* id = dynamic_cast<TIdHistoryAction*>(a);
      auto* prop = dynamic_cast<TCustomProp*>(source);
      if (id && prop) {
        id->SourceId = 1;
        id->SourceName = prop->PropName();
      }
    };
    // An action counts as enabled when its property was found, or when it is a group or a throwing
    // action; a property action whose property has been deleted is thus disabled, which the last
    // test relies on.
    h.OnGetActionSource = [this](THistory*, THistoryAction* a, bool& enabled, TVektObject*& source) {
      if (auto* id = dynamic_cast<TIdHistoryAction*>(a)) source = c.Props.ByName(id->SourceName);
      enabled = source || dynamic_cast<THistoryGroup*>(a) || dynamic_cast<TThrowingAction*>(a);
    };
  }
};

// Of 101 recorded changes only the last 100 stay, and Position is the index of the newest, 99;
// undoing them all stops at the value the dropped first change produced.
TEST_F(HistoryTest, DepthDropsTheOldestAction) {
  for (int i = 1; i <= 101; ++i) c.Tag->SetValue(i);
  EXPECT_EQ(h.Count(), 100);
  EXPECT_EQ(h.Position(), 99);
  while (h.Undo()) {
  }
  // The step 0 -> 1 was dropped: undoing everything ends at 1.
  EXPECT_EQ(c.Tag->GetValue(), 1);
  while (h.Redo()) {
  }
  EXPECT_EQ(c.Tag->GetValue(), 101);
}

TEST_F(HistoryTest, RecordingAfterUndoDropsRedo) {
  for (int v : {1, 2, 3}) c.Tag->SetValue(v);
  EXPECT_TRUE(h.Undo());
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(c.Tag->GetValue(), 1);
  EXPECT_EQ(h.Count(), 3);
  // Two undos left Position at index 0; recording 5 drops the two undone entries and appends, so
  // Count goes from 3 to 2 and undoing the 5 returns to 1.
  c.Tag->SetValue(5);
  EXPECT_EQ(h.Count(), 2);
  EXPECT_FALSE(h.Redo());
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(c.Tag->GetValue(), 1);
}

TEST_F(HistoryTest, NothingIsRecordedWhileSwitchedOff) {
  struct Case {
    const char* name;
    std::function<void(THistory&)> off, on;
  } cases[] = {
      {"inactive", [](THistory& x) { x.SetActive(false); }, [](THistory& x) { x.SetActive(true); }},
      {"disabled", [](THistory& x) { x.DisableRecording(); }, [](THistory& x) { x.EnableRecording(); }},
      {"no-history flag", [this](THistory&) { c.Tag->NoHistory = true; }, [this](THistory&) { c.Tag->NoHistory = false; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    h.Clear();
    k.off(h);
    c.Tag->SetValue(c.Tag->GetValue() + 1);
    k.on(h);
    EXPECT_EQ(h.Count(), 0);
  }
  // Replaying records nothing either.
  c.Tag->SetValue(100);
  h.Undo();
  EXPECT_EQ(h.Count(), 1);
  EXPECT_EQ(h.Position(), -1);
}

TEST_F(HistoryTest, GroupsUndoTogetherAndEmptyOnesVanish) {
  ASSERT_NE(h.BeginAction(&TPropHistoryGroup::Class, nullptr, false), nullptr);
  h.EndAction();
  EXPECT_EQ(h.Count(), 0);
  EXPECT_EQ(h.State(), hsIdle);

  h.BeginAction(&TPropHistoryGroup::Class, nullptr, false);
  c.Tag->SetValue(4);
  c.Caption->SetValue("x");
  h.EndAction();
  ASSERT_EQ(h.Count(), 1);
  EXPECT_EQ(static_cast<THistoryGroup*>(h.GetAction(0))->Count(), 2);
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(c.Tag->GetValue(), 0);
  EXPECT_EQ(c.Caption->Value(), "");
  EXPECT_TRUE(h.Redo());
  EXPECT_EQ(c.Caption->Value(), "x");
}

TEST_F(HistoryTest, AGroupClosesWhileRecordingIsDisabled) {
  h.BeginAction(&THistoryGroup::Class, nullptr, false);
  c.Tag->SetValue(1);
  h.DisableRecording();
  h.EndAction();
  h.EnableRecording();
  EXPECT_EQ(h.OpenGroup(), nullptr);
  EXPECT_EQ(h.State(), hsIdle);
  EXPECT_TRUE(h.Undo());
}

// The throwing action sits after the Tag change, at index 1; its failed undo neither moves
// Position nor leaves the history busy.
TEST_F(HistoryTest, AThrowingActionLeavesTheHistoryIdle) {
  c.Tag->SetValue(1);
  h.RecordAction(&TThrowingAction::Class, nullptr);
  ASSERT_EQ(h.Count(), 2);
  EXPECT_THROW(h.Undo(), Exception);
  EXPECT_EQ(h.State(), hsIdle);
  EXPECT_EQ(h.Position(), 1);
  // Inside a group too: group and history are idle again.
  h.Clear();
  h.BeginAction(&THistoryGroup::Class, nullptr, false);
  c.Tag->SetValue(2);
  h.RecordAction(&TThrowingAction::Class, nullptr);
  h.EndAction();
  EXPECT_THROW(h.Undo(), Exception);
  EXPECT_EQ(h.State(), hsIdle);
  EXPECT_EQ(h.GetAction(0)->State(), hsIdle);
  // After the failure inside the group, the group's replay index is back at -1, Position stays 0,
  // and new actions can still be recorded.
  EXPECT_EQ(static_cast<THistoryGroup*>(h.GetAction(0))->ReplayIndex(), -1);
  EXPECT_EQ(h.Position(), 0);
  EXPECT_TRUE(h.RecordAction(&TPropHistoryAction::Class, c.Tag) != nullptr);
}

TEST_F(HistoryTest, AFailingRecordLeavesNothingOpen) {
  h.BeginAction(&THistoryGroup::Class, nullptr, false);
  h.OnInitAction = [](THistory*, THistoryAction*, TVektObject*) { throw Exception("no source"); };
  // The inner BeginAction fails in OnInitAction, so no second group is opened and the outer one
  // stays at depth 1.
  EXPECT_THROW(h.BeginAction(&THistoryGroup::Class, nullptr, false), Exception);
  EXPECT_EQ(h.GroupDepth(), 1);
  h.EndAction();
  EXPECT_EQ(h.GroupDepth(), 0);
  EXPECT_EQ(h.State(), hsIdle);
  EXPECT_EQ(h.OpenGroup(), nullptr);
}

TEST_F(HistoryTest, UndoRestoresReadOnlyProperties) {
  c.Tag->SetValue(9);
  // The read-only flag is set after recording: undo and redo still write the value, but a plain
  // SetValue(3) is refused.
  c.Tag->SetFlags(c.Tag->Flags() | pfReadOnly);
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(c.Tag->GetValue(), 0);
  EXPECT_TRUE(h.Redo());
  EXPECT_EQ(c.Tag->GetValue(), 9);
  c.Tag->SetValue(3);
  EXPECT_EQ(c.Tag->GetValue(), 9);
}

TEST_F(HistoryTest, ComplexPropertiesUndoWhole) {
  // Two pen changes make two actions; the first undo restores the pen as it was before the colour
  // change, so width 5000 is kept.
  c.Pen->SetWidth(5000);
  c.Pen->SetColor(clRed);
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(c.Pen->Color(), clBlack);
  EXPECT_EQ(c.Pen->Width(), 5000);
  EXPECT_TRUE(h.Undo());
  EXPECT_EQ(c.Pen->Width(), 1);
}

TEST_F(HistoryTest, CancelReopenAndUnknownSources) {
  h.BeginAction(&THistoryGroup::Class, nullptr, false);
  c.Tag->SetValue(1);
  h.CancelAction();
  EXPECT_EQ(h.Count(), 0);
  EXPECT_EQ(h.State(), hsIdle);

  h.BeginAction(&THistoryGroup::Class, nullptr, false);
  c.Tag->SetValue(2);
  h.EndAction();
  EXPECT_TRUE(h.ReopenLastGroup());
  c.Caption->SetValue("y");
  h.EndAction();
  EXPECT_EQ(static_cast<THistoryGroup*>(h.GetAction(0))->Count(), 2);

  // A property action whose property is gone is neither undone nor skipped.
  h.Clear();
  // The property is recorded and then deleted: the source hook finds nothing, the action is
  // disabled, Undo returns false and Position stays at 0.
  TIntProp* extra = new TIntProp(&c.Props, "Extra");
  extra->SetValue(1);
  c.Props.Delete(c.Props.IndexOf(extra));
  EXPECT_FALSE(h.Undo());
  EXPECT_EQ(h.Position(), 0);
  // Unregistered classes are never created.
  static const THistoryActionClass stranger{"TStranger", &THistoryAction::Class, TThrowingAction::Class.Create};
  EXPECT_EQ(h.RecordAction(&stranger, nullptr), nullptr);
}

}  // namespace
