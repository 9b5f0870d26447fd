// The control base: the change protocol and its recorded notifications,
// read-only layers, the tree, link points and path point dragging.

#include <gtest/gtest.h>

#include "ControlTestPanel.h"
#include "PathGeometry.h"
#include "TestGuiApp.h"
#include "VektLinkProps.h"
#include "VektValueProps.h"

namespace {

struct ControlTest : ::testing::Test {
  void SetUp() override {
    EnsureGuiApp();
    panel.NewDocument();
    scheme = panel.ActiveScheme();
    layer = panel.ActiveLayer();
    box = AddBox(panel, scheme, layer, "Box", Rect(10000, 20000, 50000, 40000));
    panel.Log.clear();
  }
  TTestPanel panel;
  TVektCustomScheme* scheme = nullptr;
  TVektLayer* layer = nullptr;
  TTestBox* box = nullptr;
};

TEST_F(ControlTest, WidthOrHeightBelowOneBecomesOneWithOneRectNotice) {
  struct Case {
    bool width;
    int32_t value;
  };
  for (Case c : {Case{true, 0}, Case{true, -5}, Case{false, 0}, Case{false, -40000}}) {
    panel.Log.clear();
    if (c.width) box->SetWidth(c.value);
    else box->SetHeight(c.value);
    EXPECT_EQ(c.width ? box->GetWidth() : box->GetHeight(), 1) << c.value;
    auto log = panel.LogOf("Box");
    EXPECT_EQ(std::count(log.begin(), log.end(), "fnRect"), 1) << c.value;
    box->SetDocRect(Rect(10000, 20000, 50000, 40000));
  }
}

TEST_F(ControlTest, ChangesInsideAnUpdateGiveOneRectNoticeThenInvalidate) {
  box->BeginUpdate();
  box->SetLeft(11000);
  box->SetLeft(12000);
  box->SetTop(500);
  EXPECT_EQ(std::count(panel.Log.begin(), panel.Log.end(), "Box fnRect"), 0);
  box->EndUpdate();
  auto log = panel.LogOf("Box");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "fnRect"), 1);
  EXPECT_EQ(log[log.size() - 2], "fnRect");
  EXPECT_EQ(log.back(), "invalidate");
  EXPECT_EQ(box->GetDocRect(), Rect(12000, 500, 52000, 20500));
}

TEST_F(ControlTest, NestedUpdateSendsAtTheOutermostEnd) {
  box->BeginUpdate();
  box->BeginUpdate();
  box->SetWidth(5000);
  EXPECT_FALSE(box->EndUpdate());
  EXPECT_EQ(panel.LogOf("Box").size(), std::count(panel.Log.begin(), panel.Log.end(), "Box invalidate"));
  EXPECT_TRUE(box->EndUpdate());
  EXPECT_FALSE(box->EndUpdate());
  auto log = panel.LogOf("Box");
  EXPECT_EQ(std::count(log.begin(), log.end(), "fnRect"), 1);
}

TEST_F(ControlTest, ReadOnlyLayerFlags) {
  struct Case {
    bool moveable, resizable, readOnly;
    bool left, width, name;  // whether each change takes
  };
  const Case cases[] = {
      {true, true, false, true, true, true},     {true, false, false, true, false, true},
      {false, true, false, false, true, true},   {false, false, false, false, true, true},
      {true, true, true, false, false, false},   {false, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    layer->SetMoveable(c.moveable);
    layer->SetResizable(c.resizable);
    layer->SetReadOnly(c.readOnly);
    int32_t left = box->GetLeft(), width = box->GetWidth();
    std::string name = box->GetName();
    box->SetLeft(left + 1000);
    box->SetWidth(width + 1000);
    box->SetName(name + "x");
    SCOPED_TRACE(::testing::Message() << c.moveable << c.resizable << c.readOnly);
    EXPECT_EQ(box->GetLeft() != left, c.left);
    EXPECT_EQ(box->GetWidth() != width, c.width);
    EXPECT_EQ(box->GetName() != name, c.name);
    layer->SetReadOnly(false);
    layer->SetMoveable(true);
    layer->SetResizable(true);
  }
  // Without a layer nothing is read-only.
  TTestBox* free = AddBox(panel, nullptr, nullptr, "Free", Rect(0, 0, 10, 10));
  free->SetLeft(7);
  EXPECT_EQ(free->GetLeft(), 7);
  free->Destroy();
}

TEST_F(ControlTest, StoredRulesLeaveDefaultsOut) {
  QByteArray data;
  QBuffer stream(&data);
  stream.open(QIODevice::WriteOnly);
  {
    TVektFiler filer(&stream);
    box->SaveToFiler(filer, "");
  }
  std::string text = Str(data);
  EXPECT_EQ(text, fixture::Lines({"object Box: TTestBox", "  Height = 20000", "  ID = " + std::to_string(box->GetID()),
                                  "  Layer = Layer1", "  Left = 10000", "  Top = 20000", "  Width = 40000", "end"}));
  box->SelectableProp()->SetValue(false);
  box->SetTransparency(30);
  box->Props().ByName("Tag")->SetPropValue("", TVektValue(Variant(int32_t{4})));
  data.clear();
  stream.seek(0);
  {
    TVektFiler filer(&stream);
    box->SaveToFiler(filer, "");
  }
  text = Str(data);
  for (const char* line : {"  Selectable = False", "  Transparency = 30", "  Tag = 4"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ControlTest, TreeOperations) {
  TTestBox* a = AddBox(panel, scheme, layer, "A", Rect(0, 0, 10, 10));
  int index = scheme->IndexOf(a);
  panel.Log.clear();
  EXPECT_EQ(scheme->AddChild(a), index);
  EXPECT_TRUE(panel.Log.empty());

  // Names: empty and exact duplicates are invalid; case counts.
  a->SetName("box");
  EXPECT_TRUE(a->IsValidName(true, true));
  a->SetName("Box");
  EXPECT_FALSE(a->IsValidName(true, true));
  EXPECT_TRUE(a->IsValidName(true, false));
  a->SetName("");
  EXPECT_FALSE(a->IsValidName(true, false));

  EXPECT_EQ(scheme->FindByID(0), nullptr);
  EXPECT_EQ(scheme->FindByID(a->GetID()), a);
  EXPECT_EQ(scheme->FindChildByName("Box"), box);

  // Order changes notify the parent; Remove detaches without freeing.
  panel.Log.clear();
  scheme->ChangeOrder(scheme->IndexOf(a), 0);
  EXPECT_EQ(scheme->Children(0), a);
  EXPECT_EQ(panel.LogOf(scheme->GetName()).back(), "fnOrder");
  scheme->Remove(a);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(a->Layer(), nullptr);
  EXPECT_NE(std::find(panel.Parentless().begin(), panel.Parentless().end(), a), panel.Parentless().end());
  a->SetParent(scheme);
  EXPECT_EQ(panel.Parentless().end(), std::find(panel.Parentless().begin(), panel.Parentless().end(), a));
  scheme->DeleteChild(a);
  EXPECT_EQ(scheme->IndexOf(a), -1);
}

TEST_F(ControlTest, IdentifiersComeFromThePanelAndStayUnique) {
  TTestBox* a = AddBox(panel, scheme, layer, "A", Rect(0, 0, 10, 10));
  uint32_t id = a->GetID();
  panel.Log.clear();
  a->SetID(box->GetID());  // taken: the old value stays
  EXPECT_EQ(a->GetID(), id);
  EXPECT_EQ(panel.LogOf("A"), std::vector<std::string>{"fnID"});  // ID changes repaint nothing
  a->SetID(900);
  EXPECT_EQ(a->GetID(), 900u);
  EXPECT_EQ(panel.FindControlByID(900), a);
  a->Destroy();
  EXPECT_EQ(panel.FindControlByID(900), nullptr);
}

TEST_F(ControlTest, LinkPointErrorsWithoutAList) {
  EXPECT_EQ(box->LinkPointCount(), 0);
  for (auto call : {+[](TVektControl* c) { c->GetLinkPoint(0); }, +[](TVektControl* c) { c->SetLinkPoint(2, {}); },
                    +[](TVektControl* c) { c->DeleteLinkPoint(0); }}) {
    try {
      call(box);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("List index out of bounds"), std::string::npos);
    }
  }
  TPoint p{1, 2};
  EXPECT_EQ(box->AddLinkPoint(&p), 0);
  EXPECT_EQ(box->AddLinkPoint(&p), 0);
  EXPECT_EQ(box->LinkPointCount(), 1);
  box->RemoveLinkPoint(&p);
  EXPECT_EQ(box->LinkPointCount(), 0);
}

// A path of one closed curve: node 0, controls 1 and 2, node 3, controls
// 4 and 5 back to node 0.
class TTestPath : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);
  TPoint GetPoint(int i) override { return Points[i]; }
  void SetPoint(int i, TPoint p) override { Points[i] = p; }
  TPointType GetPointType(int i) override { return Types[i]; }
  void SetPointType(int i, TPointType t) override { Types[i] = t; }
  int GetPointCount() override { return static_cast<int>(Points.size()); }
  const TPathInfo* GetPathInfo() override {
    CalcPathInfo(Points, Types, info_);
    return &info_;
  }
  TPointArray Points{{0, 0}, {100, 0}, {200, 100}, {200, 200}, {100, 300}, {0, 100}};
  TPointTypeArray Types{ptNode, ptControl, ptControl, ptEndNodeClose, ptControl, ptControl};

 private:
  TPathInfo info_;
};
const TVektControlClass TTestPath::Class{"TTestPath", &TVektControl::Class, &CreateVektControl<TTestPath>};

TEST(ControlPathTest, DraggingAControlPointOntoItsNodeKeepsTheOtherInPlace) {
  EnsureGuiApp();
  TTestPanel panel;
  TTestPath* path = TVektControl::New<TTestPath>(&panel);
  // Control point 2 belongs to node 3; its partner is 4.
  ASSERT_TRUE(path->MovePathPoint(2, Point(0, 100), true, false, nullptr));
  EXPECT_EQ(path->Points[2], Point(200, 200));
  EXPECT_EQ(path->Points[4], Point(100, 300));
  // Smooth: the partner turns opposite, keeping its own distance.
  ASSERT_TRUE(path->MovePathPoint(2, Point(0, -300), true, false, nullptr));
  EXPECT_EQ(path->Points[2], Point(200, -100));
  int64_t dx = path->Points[4].X - 200, dy = path->Points[4].Y - 200;
  EXPECT_EQ(dx, 0);
  EXPECT_NEAR(static_cast<double>(dy), 141.42, 1.0);
  // Symmetric mirrors it through the node; control point 1's partner wraps to 5.
  ASSERT_TRUE(path->MovePathPoint(1, Point(0, 50), false, true, nullptr));
  EXPECT_EQ(path->Points[5], Point(-100, -50));
  EXPECT_FALSE(path->MovePathPoint(6, Point(1, 1), false, false, nullptr));
  path->Destroy();
}

TEST(ControlPathTest, NodesCountWithoutControlPoints) {
  EnsureGuiApp();
  TTestPanel panel;
  TTestPath* path = TVektControl::New<TTestPath>(&panel);
  EXPECT_EQ(path->NodeCount(), 2);
  EXPECT_EQ(path->GetNodeIndex(3), 1);
  EXPECT_EQ(path->GetNodeIndex(1), -1);
  EXPECT_EQ(path->GetPointIndex(1), 3);
  EXPECT_EQ(path->GetPointIndex(2), -1);
  EXPECT_EQ(path->GetNodePoint(1), Point(200, 200));
  path->EndFigure(false);
  EXPECT_EQ(path->Types[3], ptEndNode);
  EXPECT_FALSE(path->MovePathSegment(0, 0, 0.5, Point(1, 1)));
  EXPECT_FALSE(path->MovePathSegment(0, 3, 0.0, Point(1, 1)));  // a curve needs 0 < t < 1
  // A curved segment moves its control points by Delta / (3 t (1 - t)).
  EXPECT_TRUE(path->MovePathSegment(0, 3, 0.5, Point(30, 0)));
  EXPECT_EQ(path->Points[1], Point(140, 0));
  EXPECT_EQ(path->Points[2], Point(240, 100));
  path->Destroy();
}

TEST_F(ControlTest, DestroyingAParentFreesItsSubtreeAndReleasesIds) {
  TVektControl* group = TVektControl::New<TTestBox>(&panel, scheme, layer);
  TTestBox* child = AddBox(panel, group, layer, "Child", Rect(0, 0, 10, 10));
  uint32_t id = child->GetID();
  panel.Log.clear();
  group->Destroy();
  EXPECT_EQ(panel.FindControlByID(id), nullptr);
  EXPECT_NE(std::find(panel.Log.begin(), panel.Log.end(), "Child fnDestroyed"), panel.Log.end());
}

}  // namespace

namespace {

TEST(ControlOwnerTest, MovingToAnotherPanelRenumbersAndReindexes) {
  EnsureGuiApp();
  TTestPanel from, to;
  from.NewDocument();
  to.NewDocument();
  TTestBox* box = AddBox(from, from.ActiveScheme(), from.ActiveLayer(), "Box", Rect(0, 0, 10, 10));
  TTestBox* kid = AddBox(from, box, from.ActiveLayer(), "Kid", Rect(0, 0, 10, 10));
  TTestBox* taken = AddBox(to, to.ActiveScheme(), to.ActiveLayer(), "Taken", Rect(0, 0, 10, 10));
  ASSERT_EQ(taken->GetID(), box->GetID());  // both panels handed out the same number
  uint32_t oldBox = box->GetID(), oldKid = kid->GetID();
  EXPECT_GE(to.ActiveScheme()->AddChild(box), 0);
  EXPECT_EQ(box->Owner(), &to);
  EXPECT_EQ(kid->Owner(), &to);
  EXPECT_NE(box->GetID(), oldBox);  // renumbered: the number was taken there
  EXPECT_EQ(to.FindControlByID(box->GetID()), box);
  EXPECT_EQ(to.FindControlByID(kid->GetID()), kid);
  EXPECT_EQ(to.FindControlByID(oldBox), taken);
  EXPECT_EQ(from.FindControlByID(oldBox), nullptr);
  EXPECT_EQ(from.FindControlByID(oldKid), nullptr);
  EXPECT_EQ(box->Layer(), nullptr);  // the other panel's layer does not come along
}

}  // namespace
