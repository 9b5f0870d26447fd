// Dragging copies of controls between panels.

#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "VektDragObject.h"
#include "VektGroup.h"

TEST(DragObjectTest, TheGroupVisitsAPanelLeavesItAndIsFreedWhenNotDropped) {
  auto from = MakePanel();
  auto to = MakePanel();
  auto* group = TVektControl::New<TVektGroup>(from.get());
  TTestBox* box = TVektControl::New<TTestBox>(from.get(), group);
  box->SetDocRect(Rect(0, 0, 20000, 10000));
  auto* drag = new TVektDragObject(group, Point(5000, 2000), from.get());

  to->SetOrigin(Point(0, 0));
  drag->DragTo(to.get(), 50, 40);
  EXPECT_EQ(group->Owner(), to.get());
  EXPECT_EQ(group->Parent(), to->ActiveScheme());
  EXPECT_EQ(group->Layer(), to->ActiveLayer());
  EXPECT_EQ(group->GetDocRect(), Rect(45000, 38000, 65000, 48000));
  EXPECT_EQ(to->FindControlByID(box->GetID()), box);

  drag->DragLeave();
  EXPECT_EQ(group->Owner(), from.get());
  EXPECT_EQ(group->Parent(), nullptr);
  EXPECT_EQ(group->Layer(), nullptr);
  EXPECT_EQ(group->GetID(), 0u);
  EXPECT_EQ(box->GetID(), 0u);
  EXPECT_EQ(group->GetLeft(), 0);
  EXPECT_EQ(to->ActiveScheme()->Count(), 0);
  EXPECT_EQ(from->Parentless(), std::vector<TVektControl*>{group});

  drag->Finished();
  EXPECT_TRUE(from->Parentless().empty()) << "the undropped group went with the drag";
}

TEST(DragObjectTest, ADroppedGroupStaysInItsPanel) {
  auto from = MakePanel();
  auto to = MakePanel();
  auto* group = TVektControl::New<TVektGroup>(from.get());
  TVektControl::New<TTestBox>(from.get(), group)->SetDocRect(Rect(0, 0, 1000, 1000));
  auto* drag = new TVektDragObject(group, Point(0, 0), from.get());
  drag->DragTo(to.get(), 10, 10);
  drag->Finished();
  EXPECT_EQ(to->ActiveScheme()->Count(), 1);
  EXPECT_EQ(to->ActiveScheme()->Children(0), group);
}
