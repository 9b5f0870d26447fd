// The panel's tools driven through the viewport on the offscreen platform:
// modes and cursors, handles, selection by clicks and rubber bands,
// snapping, rotation, grouping rules and point editing.

#include <gtest/gtest.h>

#include "EditFixture.h"
#include "VektCurve.h"
#include "VektGrid.h"
#include "VektGroup.h"
#include "VektLayers.h"
#include "VektSchemes.h"

namespace {

// A control that counts as a connector for the editor.
class TEditConnector : public TTestBox {
 public:
  VEKT_CONTROL_CLASS(TTestBox);
};
const TVektControlClass TEditConnector::Class{"TEditConnector", &TTestBox::Class, &CreateVektControl<TEditConnector>,
                                              vcfConnector};

class PanelToolsTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    RegisterVektControl(&TEditConnector::Class);
    a = PanelBox(*panel, "A", Rect(20000, 20000, 60000, 60000));
    b = PanelBox(*panel, "B", Rect(100000, 20000, 140000, 60000));
    panel->History()->Clear();
  }
  std::vector<std::string> SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < panel->SelectedCount(); ++i) names.push_back(panel->Selected(i)->GetName());
    return names;
  }
  TVektControl* a = nullptr;
  TVektControl* b = nullptr;
};

TEST_F(PanelToolsTest, ModesAndCursorsFollowTheInput) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void()> input;
    int mode;
    int cursor;
  };
  // Where things are now: the zoom cases change the scale.
  auto handle8 = [&] { return Client(60000, 60000) + QPoint(6, 6); };
  auto handle5 = [&] { return Client(60000, 40000) + QPoint(6, 0); };
  auto handle2 = [&] { return Client(40000, 20000) + QPoint(0, -6); };
  auto handle6 = [&] { return Client(20000, 60000) + QPoint(-6, 6); };
  auto mark = [&] { return Client(20000, 20000); };
  Case cases[] = {
      {"the zoom tool", [&] { tools->SetToolMode(tmZoom); }, tmZoom, 13},
      {"Ctrl held over the zoom tool", [&] { QTest::keyPress(panel.get(), Qt::Key_Control); }, tmZoom, 14},
      {"Ctrl let go", [&] { QTest::keyRelease(panel.get(), Qt::Key_Control, Qt::ControlModifier); }, tmZoom, 13},
      {"a zoom drag", [&] { Press(Client(30000, 30000)); }, tmZoomRect, 13},
      {"its end", [&] { Release(Client(30000, 30000)); }, tmZoom, 13},
      {"the pan tool", [&] { tools->SetToolMode(tmPan); }, tmPan, 15},
      {"panning", [&] { Press(QPoint(100, 100)); }, tmPanning, 16},
      {"the pan's end", [&] { Release(QPoint(100, 100)); }, tmPan, 15},
      {"the reserved mode", [&] { tools->SetToolMode(tmReturn); }, tmReturn, 17},
      {"the selection tool", [&] { tools->SetToolMode(tmSelect); }, tmSelect, 0},
      {"over the bottom-right handle", [&] {
         tools->SelectOnly(a);
         Hover(handle8());
       }, tmOverHandle, -8},
      {"resizing from it", [&] { Press(handle8()); }, tmResize, -8},
      {"the resize's end", [&] { Release(handle8()); }, tmSelect, 0},
      {"over the right handle", [&] { Hover(handle5()); }, tmOverHandle, -9},
      {"over the top handle", [&] { Hover(handle2()); }, tmOverHandle, -7},
      {"over the bottom-left handle", [&] { Hover(handle6()); }, tmOverHandle, -6},
      {"away from the handles", [&] { Hover(QPoint(300, 300)); }, tmSelect, 0},
      {"over the anchor mark", [&] { Hover(mark()); }, tmOverMark, -22},
      {"moving from it", [&] { Press(mark()); }, tmMove, -22},
      {"the move's end", [&] { Release(mark()); }, tmSelect, 0},
      {"a rubber band on empty space", [&] { Press(QPoint(300, 300)); }, tmRubberBand, 0},
      {"its end", [&] { Release(QPoint(310, 310)); }, tmSelect, 0},
      {"point editing without a path", [&] { tools->SetToolMode(tmPointEdit); }, tmPointEdit, 1},
  };
  for (const Case& c : cases) {
    c.input();
    EXPECT_EQ(tools->ToolMode(), c.mode) << c.name;
    EXPECT_EQ(tools->Cursor(), c.cursor) << c.name;
  }
  (void)V{};
}

TEST_F(PanelToolsTest, HandleThirdsOfTheInflatedBounds) {
  tools->SelectOnly(a);
  // Bounds 20..60 client pixels, inflated by 8: 12..68; squares of 6.
  struct Case {
    QPoint at;
    int handle;
  } cases[] = {
      {{12, 12}, 1}, {{37, 12}, 2}, {{67, 12}, 3}, {{12, 37}, 4}, {{67, 37}, 5},
      {{12, 67}, 6}, {{37, 67}, 7}, {{67, 67}, 8}, {{40, 40}, 0}, {{11, 11}, 0}, {{20, 12}, 0},
  };
  QPoint o = Client(0, 0);
  for (const Case& c : cases)
    EXPECT_EQ(tools->HandleAtPoint(o.x() + c.at.x(), o.y() + c.at.y()), c.handle) << c.at.x() << "," << c.at.y();
  tools->UnselectAll();
  EXPECT_TRUE(tools->HandlesRegion().isEmpty());
  EXPECT_EQ(tools->HandleAtPoint(o.x() + 12, o.y() + 12), 0);
}

TEST_F(PanelToolsTest, ClicksShiftCtrlAndRubberBands) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    bool partial;
    std::function<void()> input;
    V selected;
  };
  QPoint inA = Client(40000, 40000), inB = Client(120000, 40000), empty = Client(200000, 200000);
  Case cases[] = {
      {"a click selects only", false, [&] { Drag(inA, inA); }, {"A"}},
      {"another click moves the selection", false, [&] { Drag(inB, inB); }, {"B"}},
      {"Shift adds", false, [&] { Drag(inA, inA, Qt::ShiftModifier); }, {"B", "A"}},
      {"Shift toggles off", false, [&] { Drag(inB, inB, Qt::ShiftModifier); }, {"A"}},
      {"empty space clears", false, [&] { Drag(empty, empty); }, {}},
      {"a band around A", false, [&] { Drag(Client(10000, 10000), Client(70000, 70000)); }, {"A"}},
      {"a band touching B selects nothing", false, [&] { Drag(Client(90000, 10000), Client(110000, 30000)); }, {}},
      {"it selects B when partial overlaps count", true,
       [&] { Drag(Client(90000, 10000), Client(110000, 30000)); }, {"B"}},
      {"Ctrl starts a new band", false, [&] { Drag(Client(10000, 10000), Client(70000, 70000), Qt::ControlModifier); },
       {"A"}},
      {"a Shift band toggles", false,
       [&] { Drag(Client(10000, 10000), Client(150000, 70000), Qt::ShiftModifier); }, {"B"}},
  };
  for (const Case& c : cases) {
    panel->SelectPartialOverlapped = c.partial;
    c.input();
    EXPECT_EQ(SelectedNames(), c.selected) << c.name;
    EXPECT_EQ(tools->ToolMode(), tmSelect) << c.name;
  }
  EXPECT_EQ(panel->History()->Count(), 0) << "clicks without a move leave no step";
}

TEST_F(PanelToolsTest, MovesAndResizesSnapToTheGrid) {
  TVektGrid* grid = panel->Grid();
  grid->SetHorzSize(10000);
  grid->SetVertSize(10000);
  grid->SnapToGrid = true;
  TVektControl* c = PanelBox(*panel, "C", Rect(12000, 103000, 17000, 108000));
  struct Case {
    const char* name;
    TVektSnaps style;
    std::function<void()> op;
    TRect expected;
  } cases[] = {
      {"a move lands its left edge on the grid", snLeft | snTop,
       [&] { Drag(Client(12000, 105000), Client(18500, 105000)); }, Rect(20000, 100000, 25000, 105000)},
      {"a right-handle resize with the centre doubles the correction", snCenter,
       [&] { tools->ResizeSelection(6000, 0, false, 5, true, false); }, Rect(20000, 100000, 40000, 105000)},
      {"without Snap the grid is left alone", snLeft | snTop,
       [&] { tools->ResizeSelection(1300, 0, false, 5, false, false); }, Rect(20000, 100000, 41300, 105000)},
      {"a resize snaps the moving edges only", snLeft | snTop,
       [&] { tools->ResizeSelection(-1300, 2000, false, 8, true, false); }, Rect(20000, 100000, 40000, 110000)},
  };
  tools->SelectOnly(c);
  for (const Case& k : cases) {
    grid->SetSnapStyle(k.style);
    k.op();
    EXPECT_EQ(c->GetDocRect(), k.expected) << k.name;
  }
}

TEST_F(PanelToolsTest, RotationRoundsToQuarterTurns) {
  struct Case {
    int32_t angle;
    int32_t applied;
  } cases[] = {{100, 90}, {150, 180}, {135, 180}, {45, 0}, {-100, -90}, {400, 0}, {315, 360}};
  for (const Case& c : cases) {
    TRect before = Rect(10000, 10000, 70000, 30000);
    a->SetDocRect(before);
    tools->SelectOnly(a);
    TVektTransformParams p;
    p.Center = Point(0, 0);
    p.Angle = c.angle;
    int steps = panel->History()->Count();
    tools->RotateSelected(p);
    TVektTransformParams q = p;
    q.Angle = c.applied;
    EXPECT_EQ(a->GetDocRect(), RotateRect(before, q)) << c.angle;
    EXPECT_EQ(panel->History()->Count() > steps, c.applied % 360 != 0) << c.angle << ": a turn to nothing leaves no step";
  }
}

TEST_F(PanelToolsTest, GroupingRules) {
  TVektLayer* other = panel->Layers()->NewLayer();
  auto* conn = TVektControl::New<TEditConnector>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
  conn->SetName("Conn");
  auto* c = PanelBox(*panel, "C", Rect(200000, 20000, 220000, 40000));
  auto* scheme2 = TVektControl::New<TVektScheme>(panel.get(), panel->Schemes());
  auto* d = TVektControl::New<TTestBox>(panel.get(), scheme2, panel->ActiveLayer());
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<TVektControl*> selection;
    bool grouped;
  } cases[] = {
      {"one control", [] {}, {a}, false},
      {"a box and a connector: one would count", [] {}, {a, conn}, false},
      {"a connector first and two boxes", [] {}, {conn, a, b}, true},
      {"different layers", [&] { c->SetLayer(other); }, {a, c}, false},
      {"different parents", [] {}, {a, d}, false},
      {"a read-only layer", [&] { panel->ActiveLayer()->SetReadOnly(true); }, {a, b}, false},
      {"two boxes", [&] { panel->ActiveLayer()->SetReadOnly(false); }, {a, b}, true},
  };
  for (const Case& k : cases) {
    k.setup();
    tools->UnselectAll();
    for (TVektControl* s : k.selection) ASSERT_TRUE(tools->Select(s)) << k.name;
    TVektControl* g = tools->GroupSelected();
    EXPECT_EQ(g != nullptr, k.grouped) << k.name;
    if (!g) continue;
    EXPECT_EQ(conn->Parent(), panel->ActiveScheme()) << k.name << ": connectors stay out";
    EXPECT_EQ(g->Count(), 2) << k.name;
    ASSERT_TRUE(panel->History()->Undo()) << k.name;
    EXPECT_EQ(a->Parent(), panel->ActiveScheme()) << k.name;
  }
}

TEST_F(PanelToolsTest, UngroupRestoresChildrenInOrderAtTheGroupsPlace) {
  auto* c = PanelBox(*panel, "C", Rect(200000, 20000, 220000, 40000));
  auto* top = PanelBox(*panel, "Top", Rect(0, 0, 1000, 1000));
  tools->UnselectAll();
  tools->Select(c);
  tools->Select(a);
  TVektControl* g = tools->GroupSelected();
  ASSERT_NE(g, nullptr);
  TVektControl* s = panel->ActiveScheme();
  std::vector<TVektControl*> order;
  for (int i = 0; i < s->Count(); ++i) order.push_back(s->Children(i));
  EXPECT_EQ(order, (std::vector<TVektControl*>{b, g, top})) << "the group takes the highest member's place";
  EXPECT_EQ(g->Children(0), a);
  EXPECT_EQ(g->Children(1), c);
  EXPECT_TRUE(tools->UngroupSelected());
  order.clear();
  for (int i = 0; i < s->Count(); ++i) order.push_back(s->Children(i));
  EXPECT_EQ(order, (std::vector<TVektControl*>{b, a, c, top}));
  EXPECT_EQ(a->GetDocRect(), Rect(20000, 20000, 60000, 60000));
  EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(PanelToolsTest, PointEditingKeepsTwoNodesAndClosesOpenFigures) {
  auto* curve = static_cast<TVektCurve*>(tools->CreateControl(&TVektCurve::Class, 100000, 100000, 40000, 40000));
  curve->SetPointsInfo({Point(0, 0), Point(40000, 40000)}, {ptNode, ptEndNode});
  tools->SelectOnly(curve);
  tools->SetToolMode(tmPointEdit);
  ASSERT_EQ(tools->EditControl(), curve);
  auto ctrlClick = [&](int index) {
    TRect d = curve->GetDocRect();
    TPoint p = curve->GetPoint(index);
    QPoint at = Client(p.X + d.Left, p.Y + d.Top);
    Hover(at, Qt::ControlModifier);
    Press(at, Qt::ControlModifier);
    Release(at, Qt::ControlModifier);
  };
  // An end node of an open figure closes it; so a middle node is needed to
  // try deleting.
  ctrlClick(1);
  EXPECT_EQ(curve->GetPointCount(), 2);
  EXPECT_EQ(curve->GetPointType(1), ptEndNodeClose) << "an end node closes its figure";
  ctrlClick(1);
  EXPECT_EQ(curve->GetPointCount(), 2) << "a node of a two-node path is kept";
  curve->SetPointsInfo({Point(0, 0), Point(20000, 40000), Point(40000, 0)}, {ptNode, ptNode, ptEndNode});
  ctrlClick(1);
  EXPECT_EQ(curve->GetPointCount(), 2) << "a middle node of three goes";
}

}  // namespace

namespace {

TEST_F(PanelToolsTest, ZoomClicksAndRectangles) {
  struct Case {
    const char* name;
    QPoint from, to;
    Qt::KeyboardModifiers mods;
    int32_t scale;
  } cases[] = {
      {"a click doubles", {100, 80}, {100, 80}, Qt::NoModifier, 200},
      {"a small drag is a click", {100, 80}, {102, 81}, Qt::NoModifier, 400},
      {"Ctrl halves", {100, 80}, {100, 80}, Qt::ControlModifier, 200},
      {"a rectangle fills the window", {100, 100}, {300, 250}, Qt::NoModifier, 800},
  };
  tools->SetToolMode(tmZoom);
  for (const Case& k : cases) {
    TPoint before{k.from.x(), k.from.y()};
    panel->TVektPanelLink::ClientToDoc(before);
    Drag(k.from, k.to, k.mods);
    EXPECT_EQ(panel->Scale(), k.scale) << k.name;
    EXPECT_EQ(tools->ToolMode(), tmZoom) << k.name;
    if (k.from != k.to) continue;
    TPoint after{k.from.x(), k.from.y()};
    panel->TVektPanelLink::ClientToDoc(after);
    EXPECT_NEAR(after.X, before.X, 1000) << k.name << ": the clicked point stays under the mouse";
    EXPECT_NEAR(after.Y, before.Y, 1000) << k.name;
  }
}

TEST_F(PanelToolsTest, ANodeOnAnEarlierNodeShowsOnlyItsOwnSelection) {
  auto grab = [&] {
    panel->viewport()->repaint();
    return panel->viewport()->grab().toImage();
  };
  // Node 3 returns onto node 1.
  auto* curve = static_cast<TVektCurve*>(tools->CreateControl(&TVektCurve::Class, 200000, 100000, 40000, 40000));
  curve->SetPointsInfo({Point(0, 0), Point(40000, 0), Point(40000, 40000), Point(40000, 0)},
                       {ptNode, ptNode, ptNode, ptEndNode});
  tools->UnselectAll();
  QImage plain = grab();
  tools->SelectOnly(curve);
  tools->SetToolMode(tmPointEdit);
  ASSERT_EQ(tools->EditControl(), curve);
  const QPoint node = Client(240000, 100000);
  const QPoint outline = node + QPoint(2, 2), centre = node;
  struct Case {
    const char* name;
    bool first, second;  // node 1 and node 3 selected
    bool outlineShown, centreShown;
  } cases[] = {
      {"neither selected: one outline", false, false, true, false},
      {"the later one selected: its pixel", false, true, true, true},
      {"the earlier one selected: its square", true, false, true, true},
      {"both selected: the earlier one's square", true, true, true, true},
  };
  for (const Case& k : cases) {
    tools->UnselectAllNodes();
    tools->SelectNode(1, k.first);
    tools->SelectNode(3, k.second);
    QImage marked = grab();
    EXPECT_EQ(marked.pixel(outline) != plain.pixel(outline), k.outlineShown) << k.name;
    EXPECT_EQ(marked.pixel(centre) != plain.pixel(centre), k.centreShown) << k.name;
  }
}

TEST_F(PanelToolsTest, MarksAndHandlesAreDrawnInvertedInEditModeOnly) {
  auto grab = [&] {
    panel->viewport()->repaint();
    return panel->viewport()->grab().toImage();
  };
  QImage plain = grab();
  tools->SelectOnly(b);
  QImage marked = grab();
  QPoint corner = Client(140000, 60000) + QPoint(5, 5);  // inside handle 8
  QPoint anchor = Client(100000, 20000) + QPoint(-2, -2);
  QPoint away = Client(200000, 200000);
  EXPECT_NE(marked.pixel(corner), plain.pixel(corner));
  EXPECT_NE(marked.pixel(anchor), plain.pixel(anchor));
  EXPECT_EQ(marked.pixel(away), plain.pixel(away));
  panel->SetEditMode(false);
  EXPECT_EQ(grab().pixel(corner), plain.pixel(corner)) << "no marks in view mode";
}

}  // namespace

namespace {

TEST_F(PanelToolsTest, FrostPanningSnapshotsAtMostThePictureBound) {
  struct Case {
    const char* name;
    bool fullDoc;
    int32_t scale;
    QSize size;
  } cases[] = {
      {"the visible area", false, 100, {800, 600}},
      {"the whole document with its extra space", true, 100, {320 + 40, 240 + 40}},
      {"the whole document at 50000 %: the visible area", true, 50000, {800, 600}},
  };
  panel->FrostPan = true;
  panel->SetHorzExtraSpace(20);
  panel->SetVertExtraSpace(20);
  for (const Case& k : cases) {
    panel->FrostPanFullDoc = k.fullDoc;
    panel->SetScale(k.scale);
    tools->SetToolMode(tmPan);
    Press(QPoint(400, 300));
    EXPECT_EQ(tools->ToolMode(), tmPanning) << k.name;
    EXPECT_EQ(tools->FrostSize(), k.size) << k.name;
    TPoint origin = panel->Origin();
    DragTo(QPoint(380, 290));
    EXPECT_EQ(panel->Origin(), Point(origin.X + 20, origin.Y + 10)) << k.name;
    panel->viewport()->repaint();
    Release(QPoint(380, 290));
    EXPECT_TRUE(tools->FrostSize().isEmpty()) << k.name;
  }
}

}  // namespace

namespace {

TEST_F(PanelToolsTest, AResizeWithFontsThatLeavesNothingDeletesTheControl) {
  struct Case {
    const char* name;
    TRect rect;
    bool deleted;
  } cases[] = {
      {"two pixels wide", Rect(20000, 20000, 22000, 60000), true},
      {"two pixels high", Rect(20000, 20000, 60000, 22000), true},
      {"three pixels each way", Rect(20000, 20000, 23000, 23000), false},
  };
  for (const Case& k : cases) {
    TVektControl* c = PanelBox(*panel, "Tiny", k.rect);
    uint32_t id = c->GetID();
    tools->SelectOnly(c);
    tools->SetToolMode(tmResizeFonts);
    QPoint at = Client(k.rect.Right, k.rect.Bottom);
    Release(at);
    EXPECT_EQ(panel->FindControlByID(id) == nullptr, k.deleted) << k.name;
    EXPECT_EQ(tools->ToolMode(), tmSelect) << k.name;
    if (TVektControl* left = panel->FindControlByID(id)) left->Destroy();
  }
}

TEST_F(PanelToolsTest, ResizingManyControlsReportsProgress) {
  for (int i = 0; i < 600; ++i) PanelBox(*panel, "", Rect(i * 100, 100000, i * 100 + 50, 100050));
  tools->BeginSelectionUpdate(false, nullptr);
  for (int i = 0; i < panel->ActiveScheme()->Count(); ++i) tools->Select(panel->ActiveScheme()->Children(i));
  tools->EndSelectionUpdate(false, nullptr);
  std::vector<int> reported;
  panel->OnProgress = [&](TVektPanel*, int progress, TVektFilerProcess) { reported.push_back(progress); };
  tools->ResizeSelection(1000, 0, false, 5, false, false);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 100);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(reported.size(), 2u + 602 / 50);
}

}  // namespace
