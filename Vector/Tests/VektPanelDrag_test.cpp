// Dragging controls from one panel to another: the drop makes copies with
// new identifiers and leaves the origin alone; a drag never dropped frees
// its copies; only a token of this process is accepted.

#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

#include "EditFixture.h"
#include "VektBox.h"
#include "VektConnector.h"
#include "VektLinkProps.h"
#include "VektDragObject.h"
#include "VektGroup.h"

namespace {

// Fixture with a second editable panel as the drop target, whose history is active so a drop can
// be undone, beside the fixture's source panel holding A and B.
class PanelDragTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    target = MakePanel(600, 400);
    target->SetEditMode(true);
    target->History()->SetActive(true);
    // A and B are 40000 units square, with B 80000 units to the right of A, so a grab at
    // (40000,40000) is A's centre and 20000 from the selection's top-left.
    a = PanelBox(*panel, "A", Rect(20000, 20000, 60000, 60000));
    b = PanelBox(*panel, "B", Rect(100000, 20000, 140000, 60000));
    // Identifiers the copies would collide with.
    PanelBox(*target, "X", Rect(0, 0, 10000, 10000));
    PanelBox(*target, "Y", Rect(0, 20000, 10000, 30000));
    PanelBox(*target, "Z", Rect(0, 40000, 10000, 50000));
    // Both histories are emptied after setup, so History()->Count() in a test counts only that
    // test's own steps.
    panel->History()->Clear();
    target->History()->Clear();
  }
  // Sends a window-library drag event carrying Data to the target's viewport.
  bool SendDrag(QEvent::Type type, QPoint at, const QMimeData* data) {
    // A leave event carries no position or data and is never refused, so the result is always
    // true.
    if (type == QEvent::DragLeave) {
      QDragLeaveEvent e;
      QApplication::sendEvent(target->viewport(), &e);
      return true;
    }
    if (type == QEvent::Drop) {
      QDropEvent e(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target->viewport(), &e);
      // The result tells whether the target's viewport accepted the drop.
      return e.isAccepted();
    }
    QDragEnterEvent e(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // The enter event starts unaccepted, so a true result means the panel's handler accepted it.
    e.setAccepted(false);
    if (type == QEvent::DragMove) {
      // A move gets its own event, also unaccepted at first, and only that event is sent.
      QDragMoveEvent m(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
      m.setAccepted(false);
      QApplication::sendEvent(target->viewport(), &m);
      return m.isAccepted();
    }
    QApplication::sendEvent(target->viewport(), &e);
    return e.isAccepted();
  }
  // Owned by the fixture; a and b are the source boxes the tests select and drag.
  std::unique_ptr<TVektPanel> target;
  TVektControl *a = nullptr, *b = nullptr;
};

TEST_F(PanelDragTest, ADropCopiesWithNewIdentifiersAndLeavesTheOriginAlone) {
  tools->UnselectAll();
  tools->Select(a);
  tools->Select(b);
  std::string origin = Saved();
  std::string before = SavedOf(*target);
  // Client maps a document point to the source panel's client coordinates; the drag object wraps
  // one group named DragGroup holding a child for each selected control.
  TVektDragObject* drag = tools->BeginDragSelection(Client(40000, 40000).x(), Client(40000, 40000).y());
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->Control()->GetName(), "DragGroup");
  EXPECT_EQ(drag->Control()->Count(), 2);
  std::unique_ptr<QMimeData> data = TVektPanelTools::DragMimeData(drag);
  EXPECT_TRUE(SendDrag(QEvent::DragEnter, QPoint(100, 100), data.get()));
  EXPECT_TRUE(SendDrag(QEvent::DragMove, QPoint(200, 150), data.get()));
  // While the mouse moves over the target, the preview group is the target's only selected
  // control.
  ASSERT_EQ(target->SelectedCount(), 1);
  EXPECT_EQ(target->Selected(0), drag->Control()) << "the group shows where it would land";
  EXPECT_TRUE(SendDrag(QEvent::Drop, QPoint(200, 150), data.get()));
  TVektPanelTools::EndDrag(drag);

  // After the drop the preview gives way to the two copies, which become the selection.
  ASSERT_EQ(target->SelectedCount(), 2);
  std::set<uint32_t> ids;
  // X, Y, Z and the two copies make five controls, so five distinct identifiers, none of them
  // zero, prove that the copies were renumbered.
  for (int i = 0; i < target->ActiveScheme()->Count(); ++i) ids.insert(target->ActiveScheme()->Children(i)->GetID());
  EXPECT_EQ(ids.size(), 5u) << "every control of the target has its own identifier";
  EXPECT_EQ(ids.count(0), 0u);
  TVektControl* copyA = target->Selected(0);
  EXPECT_EQ(copyA->GetName(), "A");
  // The mouse held A's copy 20000 units right of and below the selection's top-left.
  TPoint drop{200, 150};
  // Converts the client point to document coordinates in place, through the panel's link base.
  target->TVektPanelLink::ClientToDoc(drop);
  // A was held at its centre, so with a drop at document point (x,y) its 40000-unit copy spans
  // (x-20000,y-20000) to (x+20000,y+20000).
  EXPECT_EQ(copyA->GetDocRect(), Rect(drop.X - 20000, drop.Y - 20000, drop.X + 20000, drop.Y + 20000));
  EXPECT_EQ(Saved(), origin) << "the origin keeps its controls";
  // No detached controls stay behind in the source panel.
  EXPECT_TRUE(panel->Parentless().empty());

  // The whole drop is a single step, and undoing it restores the target's saved text exactly.
  EXPECT_EQ(target->History()->Count(), 1);
  EXPECT_EQ(target->History()->GetAction(0)->Caption, "Create control(s)");
  ASSERT_TRUE(target->History()->Undo());
  EXPECT_EQ(SavedOf(*target), before);
}

TEST_F(PanelDragTest, DroppedConnectorsLinkTheDroppedCopiesAsAPasteDoes) {
  auto* c = TVektControl::New<TVektConnector>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
  c->SetName("C");
  // The connector runs from A's right edge midpoint (60000,40000) to B's left edge midpoint
  // (100000,40000).
  c->LinkA()->SetLink(a, nullptr);
  c->LinkA()->SetLinkPoint(Point(60000, 40000));
  c->LinkB()->SetLink(b, nullptr);
  c->LinkB()->SetLinkPoint(Point(100000, 40000));
  tools->UnselectAll();
  // The cast gives the initializer list a single element type.
  for (TVektControl* s : {a, b, static_cast<TVektControl*>(c)}) tools->Select(s);
  std::string origin = Saved();
  TVektDragObject* drag = tools->BeginDragSelection(Client(40000, 40000).x(), Client(40000, 40000).y());
  ASSERT_NE(drag, nullptr);
  std::unique_ptr<QMimeData> data = TVektPanelTools::DragMimeData(drag);
  EXPECT_TRUE(SendDrag(QEvent::DragEnter, QPoint(100, 100), data.get()));
  EXPECT_TRUE(SendDrag(QEvent::DragMove, QPoint(200, 150), data.get()));
  EXPECT_TRUE(SendDrag(QEvent::Drop, QPoint(200, 150), data.get()));
  TVektPanelTools::EndDrag(drag);

  TVektControl* scheme = target->ActiveScheme();
  TVektControl* copyA = scheme->FindChildByName("A");
  TVektControl* copyB = scheme->FindChildByName("B");
  // The cast yields null if the copy named C is not a connector, and the assertion below catches
  // that.
  auto* copyC = dynamic_cast<TVektConnector*>(scheme->FindChildByName("C"));
  ASSERT_TRUE(copyA && copyB && copyC);
  EXPECT_EQ(copyC->LinkA()->LinkedControl(), copyA);
  EXPECT_EQ(copyC->LinkB()->LinkedControl(), copyB);
  // The links name the copies within the target panel, and survive a save and load there.
  std::string saved = SavedOf(*target);
  // A saved link is written as a backslash, the copy's identifier, a colon and its name, so these
  // finds prove the links name the copies and not A and B.
  EXPECT_NE(saved.find("LinkA = \\" + std::to_string(copyA->GetID()) + ":A"), std::string::npos) << saved;
  EXPECT_NE(saved.find("LinkB = \\" + std::to_string(copyB->GetID()) + ":B"), std::string::npos) << saved;
  // The copies' ends lie where the dropped boxes' edges are.
  TRect ra = copyA->GetDocRect(), rb = copyB->GetDocRect();
  // LinkA sits on the right edge midpoint of A's copy, and LinkB on the left edge midpoint of B's
  // copy.
  EXPECT_EQ(copyC->LinkA()->LinkPoint(), Point(ra.Right, (ra.Top + ra.Bottom) / 2));
  EXPECT_EQ(copyC->LinkB()->LinkPoint(), Point(rb.Left, (rb.Top + rb.Bottom) / 2));
  EXPECT_EQ(Saved(), origin) << "the origin's connector keeps its own boxes";
  EXPECT_EQ(c->LinkA()->LinkedControl(), a);
  EXPECT_EQ(c->LinkB()->LinkedControl(), b);
  // The dropped connector follows the dropped box, not the original.
  copyA->SetLeft(copyA->GetLeft() + 5000);
  EXPECT_EQ(copyC->LinkA()->LinkPoint(), Point(ra.Right + 5000, (ra.Top + ra.Bottom) / 2));
  // Moving the original A by 5000 must leave the copy's end where the copy's own move put it.
  a->SetLeft(a->GetLeft() - 5000);
  EXPECT_EQ(copyC->LinkA()->LinkPoint(), Point(ra.Right + 5000, (ra.Top + ra.Bottom) / 2));
}

TEST_F(PanelDragTest, ADragNotDroppedFreesItsCopies) {
  tools->SelectOnly(a);
  std::string origin = Saved(), before = SavedOf(*target);
  // Taken before the drag, so the later check compares against the source's own starting count.
  size_t parentless = panel->Parentless().size();
  TVektDragObject* drag = tools->BeginDragSelection(30, 30);
  ASSERT_NE(drag, nullptr);
  std::unique_ptr<QMimeData> data = TVektPanelTools::DragMimeData(drag);
  EXPECT_TRUE(SendDrag(QEvent::DragEnter, QPoint(100, 100), data.get()));
  // Leaving the viewport removes the preview from the target's selection.
  SendDrag(QEvent::DragLeave, QPoint(), nullptr);
  EXPECT_EQ(target->SelectedCount(), 0);
  // Ending an undropped drag frees its copies: the target, the source and the target's history all
  // stay as they were.
  TVektPanelTools::EndDrag(drag);
  EXPECT_EQ(SavedOf(*target), before);
  EXPECT_EQ(Saved(), origin);
  EXPECT_EQ(panel->Parentless().size(), parentless);
  EXPECT_EQ(target->History()->Count(), 0);
}

TEST_F(PanelDragTest, ForeignOrStaleTokensAreRefused) {
  tools->SelectOnly(a);
  TVektDragObject* drag = tools->BeginDragSelection(30, 30);
  std::unique_ptr<QMimeData> data = TVektPanelTools::DragMimeData(drag);
  // Ending the drag first leaves its token stale; the other two tokens were never issued by this
  // process.
  TVektPanelTools::EndDrag(drag);
  QMimeData foreign;
  foreign.setData(TVektPanelTools::kDragMimeType, "1:1");
  QMimeData garbage;
  garbage.setData(TVektPanelTools::kDragMimeType, "not a token");
  // Each token must be refused both on entering and on dropping.
  for (const QMimeData* d : std::vector<const QMimeData*>{data.get(), &foreign, &garbage}) {
    EXPECT_FALSE(SendDrag(QEvent::DragEnter, QPoint(100, 100), d));
    EXPECT_FALSE(SendDrag(QEvent::Drop, QPoint(100, 100), d));
  }
  // The target still holds only X, Y and Z.
  EXPECT_EQ(target->ActiveScheme()->Count(), 3);
}

TEST_F(PanelDragTest, APanelWithoutAnActiveSchemeRefusesTheDrop) {
  tools->SelectOnly(a);
  TVektDragObject* drag = tools->BeginDragSelection(30, 30);
  target->SetActiveScheme(nullptr);
  // Calls the panel tools' Drop directly with client coordinates, bypassing the window events;
  // with no active scheme it returns false and records no step.
  EXPECT_FALSE(target->Tools()->Drop(drag, 100, 100));
  TVektPanelTools::EndDrag(drag);
  EXPECT_EQ(target->History()->Count(), 0);
}

TEST_F(PanelDragTest, TheHostsStartDragDecidesWhatTravels) {
  tools->SelectOnly(a);
  std::vector<TVektPanel*> asked;

  // Without the host's hook the selection travels as copies.
  TVektDragObject* own = tools->StartDrag(30, 30);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Control()->GetName(), "DragGroup");
  TVektPanelTools::EndDrag(own);

  // The host's object is the drag, whatever the panel would have built.
  TVektDragObject* hosts = nullptr;
  // The hook receives the source panel and a null drag it may fill in; here it wraps a selection
  // copy's control in its own object held at (0,0).
  tools->OnStartDrag = [&](TVektPanel* sender, TVektDragObject*& drag) {
    asked.push_back(sender);
    EXPECT_EQ(drag, nullptr);
    TVektDragObject* copy = sender->Tools()->BeginDragSelection(0, 0);
    hosts = drag = new TVektDragObject(copy->Control(), Point(0, 0), sender);
    // The copy is released and then ended, and the drop below still succeeds, so the control
    // handed to the host's object outlives the ending of copy.
    copy->Release();
    TVektPanelTools::EndDrag(copy);
  };
  TVektDragObject* drag = tools->StartDrag(30, 30);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], panel.get());
  ASSERT_EQ(drag, hosts);
  std::unique_ptr<QMimeData> data = TVektPanelTools::DragMimeData(drag);
  EXPECT_TRUE(SendDrag(QEvent::DragEnter, QPoint(100, 100), data.get()));
  EXPECT_TRUE(SendDrag(QEvent::Drop, QPoint(100, 100), data.get()));
  TVektPanelTools::EndDrag(drag);
  TPoint drop{100, 100};
  target->TVektPanelLink::ClientToDoc(drop);
  ASSERT_EQ(target->SelectedCount(), 1);
  // Held at (0,0), A's 40000-unit copy has its top-left corner exactly at the drop point.
  EXPECT_EQ(target->Selected(0)->GetDocRect(), Rect(drop.X, drop.Y, drop.X + 40000, drop.Y + 40000))
      << "held where the host's object holds it";
}

TEST_F(PanelDragTest, ADragTheHostRefusesLeavesTheSelectionInPlace) {
  int asked = 0;
  // The hook never sets drag, so the host refuses and nothing travels.
  tools->OnStartDrag = [&](TVektPanel*, TVektDragObject*&) { ++asked; };
  // Lets a mouse drag that leaves the window start an outside drag.
  panel->AutoDragEnabled = true;
  tools->SelectOnly(a);
  uint32_t id = a->GetID();
  size_t parentless = panel->Parentless().size();
  // Out of the window with the left button held: the drag would start here.
  Drag(Client(20000, 40000), QPoint(-30, 200));
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(panel->FindControlByID(id), a) << "nothing travels, so nothing leaves";
  EXPECT_EQ(panel->Parentless().size(), parentless);
  // The press-and-drag is recorded as one size/move step, and the tool returns to selection mode.
  EXPECT_EQ(panel->History()->Count(), 1);
  EXPECT_EQ(LastCaption(), "Size/move control(s)");
  EXPECT_EQ(tools->ToolMode(), tmSelect);
}

}  // namespace
