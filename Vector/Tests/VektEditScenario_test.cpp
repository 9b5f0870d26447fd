// One editing session on a plan, saved after every step: undoing to the
// start and redoing to the end must give the saved bytes at every step,
// with each step's caption.

#include <QMimeData>
#include <functional>
#include <gtest/gtest.h>

#include "EditFixture.h"
#include "VektBox.h"
#include "VektConnector.h"
#include "VektCurve.h"
#include "VektLinkProps.h"
#include "VektRegularPolygon.h"
#include "VektText.h"

namespace {

struct TStep {
  std::string Name;
  std::function<void()> Run;
  std::string Caption;  // of the undo step the command leaves
};

class EditScenarioTest : public EditFixture {};

TEST_F(EditScenarioTest, UndoToTheStartAndRedoToTheEndGiveTheSavedBytesOfEveryStep) {
  TVektControl *box = nullptr, *box2 = nullptr, *text = nullptr, *poly = nullptr, *curve = nullptr;
  TVektConnector* conn = nullptr;
  auto only = [&](std::initializer_list<TVektControl*> cs) {
    tools->UnselectAll();
    for (TVektControl* c : cs) ASSERT_TRUE(tools->Select(c));
  };
  std::vector<TStep> steps = {
      {"create a box", [&] { box = tools->CreateControl(&TVektBox::Class, 20000, 20000, 60000, 40000); },
       "Create Box1 control"},
      {"create a second box", [&] { box2 = tools->CreateControl(&TVektBox::Class, 200000, 20000, 40000, 40000); },
       "Create Box2 control"},
      {"create a connector",
       [&] {
         conn = static_cast<TVektConnector*>(tools->CreateControl(&TVektConnector::Class, 80000, 40000, 120000, 1000));
       },
       "Create Connector1 control"},
      {"link it to both boxes",
       [&] {
         auto* h = static_cast<TVektPanelHistory*>(panel->History());
         h->BeginPanelGroup(&TPanelPropsHistoryGroup::Class);
         conn->LinkA()->SetLinkedControl(box);
         conn->LinkA()->SetLinkPoint(Point(80000, 40000));
         conn->LinkB()->SetLinkedControl(box2);
         conn->LinkB()->SetLinkPoint(Point(200000, 40000));
         h->EndPanelGroup(&TPanelPropsHistoryGroup::Class);
       },
       "Change control(s) properties"},
      {"create a text",
       [&] {
         text = tools->CreateControl(&TVektText::Class, 20000, 100000, 80000, 20000);
       },
       "Create Text1 control"},
      {"type its text",
       [&] { static_cast<TVektText*>(text)->SetText("Zone 12\r\nNorth door"); }, "Change Text1.Text property"},
      {"create a polygon", [&] { poly = tools->CreateControl(&TVektRegularPolygon::Class, 120000, 100000, 40000, 40000); },
       "Create RegularPolygon1 control"},
      {"create a curve", [&] { curve = tools->CreateControl(&TVektCurve::Class, 250000, 120000, 40000, 40000); },
       "Create Curve1 control"},
      {"give the curve its points",
       [&] {
         auto* h = static_cast<TVektPanelHistory*>(panel->History());
         h->BeginPanelGroup(&TPanelPointsHistoryGroup::Class);
         curve->SetPointsInfo({Point(0, 0), Point(10000, 30000), Point(30000, 30000), Point(40000, 0)},
                              {ptNode, ptControl, ptControl, ptEndNode});
         h->EndPanelGroup(&TPanelPointsHistoryGroup::Class);
       },
       "Change control(s) points"},
      {"move a box with the mouse",
       [&] {
         only({box});
         // On its outline: a box with a clear brush is hit only there.
         Drag(Client(20000, 40000), Client(30000, 45000));
       },
       "Size/move control(s)"},
      {"resize by a corner handle",
       [&] {
         TRect b = tools->SelectionBounds();
         QPoint corner = Client(b.Right, b.Bottom) + QPoint(6, 6);
         Drag(corner, corner + QPoint(20, 10));
       },
       "Size/move control(s)"},
      {"resize by a side handle",
       [&] { tools->ResizeSelection(-7000, 0, false, 4, false, false); }, "Size/move control(s)"},
      {"resize by a corner with Ctrl",
       [&] { tools->ResizeSelection(-9000, -1000, false, 1, false, true); }, "Size/move control(s)"},
      {"resize the text with its font", [&] {
         only({text});
         tools->ResizeSelection(9000, 4000, true, 8, false, false);
       }, "Size/move control(s)"},
      {"drag the right handle past the left edge",
       [&] {
         only({box2});
         tools->ResizeSelection(-70000, 0, false, 5, false, false);
       },
       "Size/move control(s)"},
      {"rotate the polygon by 90", [&] {
         only({poly});
         TVektTransformParams p;
         p.Center = Point(140000, 120000);
         p.Angle = 100;
         tools->RotateSelected(p);
       }, "Size/move control(s)"},
      {"rotate the curve by 180", [&] {
         only({curve});
         TVektTransformParams p;
         p.Center = Point(270000, 140000);
         p.Angle = 135;
         tools->RotateSelected(p);
       }, "Size/move control(s)"},
      {"group two boxes and the text", [&] {
         only({box, box2, text});
         ASSERT_NE(tools->GroupSelected(), nullptr);
       }, "Group controls"},
      {"move the group", [&] { tools->MoveSelected(3000, 3000); }, "Size/move control(s)"},
      {"ungroup it", [&] { ASSERT_TRUE(tools->UngroupSelected()); }, "Ungroup control(s)"},
      {"insert a node on the curve", [&] {
         only({curve});
         tools->SetToolMode(tmPointEdit);
         ASSERT_EQ(tools->EditControl(), curve);
         TRect d = curve->GetDocRect();
         TPoint mid = curve->GetPoint(0);
         mid = Point(mid.X + d.Left + 1000, mid.Y + d.Top + 1000);
         QPoint at = Client(mid.X, mid.Y) + QPoint(15, 15);
         Hover(at, Qt::ControlModifier);
         Press(at, Qt::ControlModifier);
         Release(at, Qt::ControlModifier);
       }, "Change control(s) points"},
      {"move a node with the mouse", [&] {
         TRect d = curve->GetDocRect();
         TPoint n = curve->GetPoint(0);
         QPoint at = Client(n.X + d.Left, n.Y + d.Top);
         Drag(at, at + QPoint(12, -8));
       }, "Change control(s) points"},
      {"close the figure", [&] {
         TRect d = curve->GetDocRect();
         TPoint n = curve->GetPoint(0);
         QPoint at = Client(n.X + d.Left, n.Y + d.Top);
         Hover(at, Qt::ControlModifier);
         Press(at, Qt::ControlModifier);
         Release(at, Qt::ControlModifier);
       }, "Change control(s) points"},
      {"delete a node", [&] {
         TRect d = curve->GetDocRect();
         int last = curve->GetPointCount() - 1;
         TPoint n = curve->GetPoint(last);
         QPoint at = Client(n.X + d.Left, n.Y + d.Top);
         Hover(at, Qt::ControlModifier);
         Press(at, Qt::ControlModifier);
         Release(at, Qt::ControlModifier);
         tools->SetToolMode(tmSelect);
       }, "Change control(s) points"},
      {"link a connector end by dragging it over a link point", [&] {
         only({conn});
         tools->SetToolMode(tmPointEdit);
         ASSERT_EQ(tools->EditControl(), conn);
         TRect d = conn->GetDocRect();
         int last = conn->GetPointCount() - 1;
         TPoint end = conn->GetPoint(last);
         QPoint from = Client(end.X + d.Left, end.Y + d.Top);
         // Within 16 pixels of the text's top-right corner.
         TRect t = text->GetDocRect();
         QPoint to = Client(t.Right, t.Top) + QPoint(5, -4);
         Hover(from);
         Press(from);
         DragTo((from + to) / 2);
         DragTo(to);
         EXPECT_EQ(tools->LinkTarget(), text);
         Release(to);
         tools->SetToolMode(tmSelect);
         EXPECT_EQ(conn->LinkB()->LinkedControl(), text);
         EXPECT_EQ(conn->LinkB()->LinkPoint(), Point(t.Right, t.Top));
       }, "Change control(s) points"},
      {"delete the polygon and a box", [&] {
         only({poly, box});
         tools->DeleteSelected();
       }, "Delete control(s)"},
      {"paste the text", [&] {
         only({text});
         std::unique_ptr<QMimeData> data = panel->CopySelection();
         panel->PasteFromMimeData(data.get(), true);
       }, "Create Text1 control"},
  };

  std::vector<std::string> saved{Saved()};
  std::vector<std::string> captions;
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    int before = panel->History()->Position();
    s.Run();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(panel->History()->Position(), before + 1) << "one undo step per command";
    EXPECT_EQ(LastCaption(), s.Caption);
    saved.push_back(Saved());
    EXPECT_NE(saved.back(), saved[saved.size() - 2]) << "the step changed nothing";
  }
  for (size_t k = steps.size(); k > 0; --k) {
    SCOPED_TRACE("undo of " + steps[k - 1].Name);
    ASSERT_TRUE(panel->History()->Undo());
    ASSERT_EQ(Saved(), saved[k - 1]);
  }
  EXPECT_FALSE(panel->History()->Undo());
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("redo of " + steps[k].Name);
    ASSERT_TRUE(panel->History()->Redo());
    ASSERT_EQ(Saved(), saved[k + 1]);
    EXPECT_EQ(LastCaption(), steps[k].Caption);
  }
}

}  // namespace
