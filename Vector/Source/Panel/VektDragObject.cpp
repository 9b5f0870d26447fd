/*
 * Moves a group of copied controls between panels during a drag, with history recording off for
 * each change. DragTo puts the group into the panel's active scheme at the mouse position less the
 * grab offset. DragLeave takes it out and hands it back to the source panel. The destructor
 * destroys a group that has no parent and was not released.
 */
#include "VektDragObject.h"

#include "VektGroup.h"
#include "VektHistory.h"
#include "VektPanel.h"
#include "VektSchemes.h"
#include "VektTreeWalk.h"

namespace {

THistory* HistoryOf(TVektPanelLink* panel) { return panel ? panel->History() : nullptr; }

}  // namespace

TVektDragObject::TVektDragObject(TVektGroup* group, TPoint grab, TVektPanel* source)
    : group_(group), grab_(grab), source_(source) {}

TVektDragObject::~TVektDragObject() {
  if (!group_ || group_->Parent()) return;
  TNoRecording off(HistoryOf(group_->Owner()));
  group_->Destroy();
}

void TVektDragObject::DragTo(TVektPanel* panel, int x, int y) {
  if (!group_ || !panel || !panel->ActiveScheme()) return;
  TNoRecording off(HistoryOf(panel));
  panel->ActiveScheme()->AddChild(group_);
  group_->SetLayer(panel->ActiveLayer());
  int32_t dx = x, dy = y;
  // Client pixels become document units before the grab offset is taken off.
  panel->ClientToDoc(dx, dy);
  group_->BeginUpdate();
  group_->SetLeft(dx - grab_.X);
  group_->SetTop(dy - grab_.Y);
  group_->EndUpdate();
}

void TVektDragObject::DragLeave() {
  if (!group_) return;
  TNoRecording offHere(HistoryOf(group_->Owner()));
  TNoRecording offSource(HistoryOf(source_ != group_->Owner() ? source_ : nullptr));
  group_->SetOwner(source_);
  if (group_->Parent()) group_->Parent()->Remove(group_);
  group_->SetSelected(false);
  group_->SetLayer(nullptr);
  TPassControlRec rec;
  // Every control in the group, nested ones included, gets its ID reset to 0.
  for (TVektControl* c = BeginPassControl(group_, rec); c; c = NextPassControl(rec, false)) c->SetID(0);
  group_->SetLeft(0);
  group_->SetTop(0);
}
