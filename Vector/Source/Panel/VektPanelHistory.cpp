/*
 * Builds the undo and redo steps for a vector drawing panel: a control's rectangle, its stacking
 * place, its points, grouping and ungrouping, creation and deletion, and resizing the whole
 * selection. Each step names its control by ID and finds it again through the panel when replayed,
 * so controls that were destroyed and rebuilt in between can still be reached. The class
 * descriptors pair each step type with a factory and an optional test for whether it may be
 * recorded. RegisterPanelHistoryClasses makes them known to THistory. TVektPanelHistory adapts the
 * generic history to the panel: it fills in source IDs, resolves sources again on replay, filters
 * and captions steps, and keeps selection updates batched around undo and redo. Replay methods
 * bracket their work with BeginState/EndState or SetState, always released by a TFinally.
 */
#include "VektPanelHistory.h"

#include <QBuffer>
#include <algorithm>

#include "VektConnector.h"
#include "VektFiler.h"
#include "VektGroup.h"
#include "VektLayers.h"
#include "VektPanel.h"
#include "VektPanelTools.h"
#include "VektPropHistory.h"
#include "VektPropList.h"
#include "VektProps.h"
#include "VektSchemes.h"
#include "VektScopes.h"
#include "VektUtils.h"
#include "VektValueProps.h"

namespace {

// Factory stored in each class descriptor: builds a step of type T bound to the history and its
// parent group.
template <class T>
std::unique_ptr<THistoryAction> Make(THistory* h, THistoryGroup* p) {
  return std::make_unique<T>(h, p);
}

// Yields null for anything that is not a control; every Do* method below treats null as nothing to
// do.
TVektControl* AsControl(TVektObject* o) { return dynamic_cast<TVektControl*>(o); }

// Null when the history is not a panel history, so steps that need the panel quietly do nothing.
TVektPanel* PanelOf(THistory* h) {
  auto* ph = dynamic_cast<TVektPanelHistory*>(h);
  return ph ? ph->Panel() : nullptr;
}

// A group that moves records its children too, after they moved with it:
// their rectangle before the move is the current one shifted back by the
// group's move.
TRect BeforeAncestorMove(TVektControl* c, TRect r) {
  // Only a control whose update rectangle still equals its current one, so it did not move on its
  // own, is corrected; a rectangle the control changed itself is kept as given.
  if (!(c->UpdateRect() == c->GetDocRect())) return r;
  for (TVektControl* a = c->Parent(); a; a = a->Parent()) {
    // Ancestors outside an update (no update count and not ending one) say nothing about a move
    // and are passed over.
    if (a->UpdateCount() == 0 && !(a->State() & csInEndUpdate)) continue;
    TRect before = a->UpdateRect(), now = a->GetDocRect();
    // The first updating ancestor decides: if it did not move, or changed its size rather than
    // only its place, the rectangle stays as given.
    if (before == now || before.Width() != now.Width() || before.Height() != now.Height()) return r;
    // Example: group Left was 100 and is now 130, so a child at Left 140 goes back to 110. The
    // difference is taken in 64 bits, so far-apart coordinates cannot overflow int32.
    return OffsetRect(r, static_cast<int64_t>(before.Left) - now.Left, static_cast<int64_t>(before.Top) - now.Top);
  }
  return r;
}

// Restoring puts a linked connector back where it was, past its geometry
// lock; it does not reroute meanwhile.
void RestoreDocRect(TVektControl* c, const TRect& r) {
  auto* conn = dynamic_cast<TVektConnector*>(c);
  // The lock is suspended only for connectors, and the TFinally resumes it even if SetDocRect
  // throws, so the lock is never left open.
  if (conn) conn->SuspendLock();
  TFinally resume{[conn] {
    if (conn) conn->ResumeLock();
  }};
  c->SetDocRect(r);
}

// Records only controls inside an update, because UpdateRect holds the rectangle from the update's
// start; a points step already in the same group is skipped, since that step restores the
// rectangle together with the points.
bool DocRectRecordable(TVektObject* source, THistoryAction* parent) {
  TVektControl* c = AsControl(source);
  if (!c || (c->UpdateCount() == 0 && !(c->State() & csInEndUpdate))) return false;
  if (auto* g = dynamic_cast<THistoryGroup*>(parent)) {
    for (int i = 0; i < g->Count(); ++i) {
      auto* a = dynamic_cast<TPointsHistoryAction*>(g->Actions(i));
      if (a && a->SourceId == c->GetID()) return false;
    }
  }
  return true;
}

// Non-controls are never recorded; controls without a PointsEditable property always are.
bool PointsRecordable(TVektObject* source, THistoryAction*) {
  TVektControl* c = AsControl(source);
  if (!c) return false;
  // An ellipse whose point editing is off keeps its points out of undo.
  if (TBoolProp* p = c->FindPropAs<TBoolProp>("PointsEditable")) return p->GetValue();
  return true;
}

// Refuses whenever any enclosing step is a create/destroy group, so only the outermost one of a
// nested set records.
bool CreateDestroyRecordable(TVektObject* source, THistoryAction* parent) {
  if (!AsControl(source)) return false;
  for (THistoryAction* p = parent; p; p = p->Parent())
    if (p->GetClass()->InheritsFrom(&TCreateDestroyHistoryGroup::Class)) return false;
  return true;
}

// Used by the selection-resize group, which checks its source itself in BeginRecord.
bool AlwaysRecordable(TVektObject*, THistoryAction*) { return true; }

// Walks Control's subtree, parents first.
template <class F>
void ForSubtree(TVektControl* control, F&& fn) {
  fn(control);
  // Recursion depth equals the nesting depth of groups under the control.
  for (int i = 0; i < control->Count(); ++i) ForSubtree(control->Children(i), fn);
}

}  // namespace

// Each descriptor gives the class name, its base class, a factory and optionally a recordability
// test; the two descriptors built with a null factory serve only as bases and cannot be created
// directly.
const THistoryActionClass TDocRectHistoryAction::Class{"TDocRectHistoryAction", &TIdHistoryAction::Class,
                                                       Make<TDocRectHistoryAction>, DocRectRecordable};
const THistoryActionClass TOrderHistoryAction::Class{"TOrderHistoryAction", &TIdHistoryAction::Class,
                                                     Make<TOrderHistoryAction>};
const THistoryActionClass TPointsHistoryAction::Class{"TPointsHistoryAction", &TIdHistoryAction::Class,
                                                      Make<TPointsHistoryAction>, PointsRecordable};
const THistoryActionClass TGroupUngroupHistoryAction::Class{"TGroupUngroupHistoryAction", &TIdHistoryAction::Class,
                                                            nullptr};
const THistoryActionClass TControlGroupHistoryAction::Class{
    "TControlGroupHistoryAction", &TGroupUngroupHistoryAction::Class, Make<TControlGroupHistoryAction>};
const THistoryActionClass TControlUngroupHistoryAction::Class{
    "TControlUngroupHistoryAction", &TGroupUngroupHistoryAction::Class, Make<TControlUngroupHistoryAction>};
const THistoryActionClass TCreateDestroyHistoryGroup::Class{"TCreateDestroyHistoryGroup", &THistoryGroup::Class,
                                                            nullptr, CreateDestroyRecordable};
const THistoryActionClass TControlCreateHistoryGroup::Class{"TControlCreateHistoryGroup",
                                                            &TCreateDestroyHistoryGroup::Class,
                                                            Make<TControlCreateHistoryGroup>, CreateDestroyRecordable};
const THistoryActionClass TControlDestroyHistoryGroup::Class{"TControlDestroyHistoryGroup",
                                                             &TCreateDestroyHistoryGroup::Class,
                                                             Make<TControlDestroyHistoryGroup>, CreateDestroyRecordable};
const THistoryActionClass TVektPanelHistoryGroup::Class{"TVektPanelHistoryGroup", &THistoryGroup::Class,
                                                        Make<TVektPanelHistoryGroup>};
const THistoryActionClass TResizeSelectedHistoryGroup::Class{"TResizeSelectedHistoryGroup", &THistoryGroup::Class,
                                                             Make<TResizeSelectedHistoryGroup>, AlwaysRecordable};

// Declares a panel-level group class deriving from TVektPanelHistoryGroup, with a factory and no
// recordability test.
#define VEKT_PANEL_GROUP_CLASS(Name) \
  const THistoryActionClass Name::Class{#Name, &TVektPanelHistoryGroup::Class, Make<Name>};
VEKT_PANEL_GROUP_CLASS(TPanelSizeMoveHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelAlignHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelCreateControlsHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelDestroyControlsHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelUngroupControlsHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelDuplicateHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelCloneHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelOrderHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelPointsHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelRerouteHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelColorHistoryGroup)
VEKT_PANEL_GROUP_CLASS(TPanelPropsHistoryGroup)
#undef VEKT_PANEL_GROUP_CLASS

void RegisterPanelHistoryClasses() {
  // A function-local static runs its initializer once, so repeated calls (one from every panel
  // history) register nothing twice; the property history classes are registered first.
  static const bool done = [] {
    RegisterPropHistoryClasses();
    for (const THistoryActionClass* c :
         {&TDocRectHistoryAction::Class, &TOrderHistoryAction::Class, &TPointsHistoryAction::Class,
          &TControlGroupHistoryAction::Class, &TControlUngroupHistoryAction::Class, &TControlCreateHistoryGroup::Class,
          &TControlDestroyHistoryGroup::Class, &TVektPanelHistoryGroup::Class, &TPanelSizeMoveHistoryGroup::Class,
          &TPanelAlignHistoryGroup::Class, &TPanelCreateControlsHistoryGroup::Class,
          &TPanelDestroyControlsHistoryGroup::Class, &TPanelUngroupControlsHistoryGroup::Class,
          &TPanelDuplicateHistoryGroup::Class, &TPanelCloneHistoryGroup::Class, &TPanelOrderHistoryGroup::Class,
          &TPanelPointsHistoryGroup::Class, &TPanelRerouteHistoryGroup::Class, &TPanelColorHistoryGroup::Class,
          &TPanelPropsHistoryGroup::Class, &TResizeSelectedHistoryGroup::Class})
      THistory::RegisterActionClass(c);
    return true;
  }();
  (void)done;
}

// Maps a kind code to its descriptor; any unknown code gives null.
const THistoryActionClass* PanelHistoryClass(int kind) {
  switch (kind) {
    case vhcDocRect: return &TDocRectHistoryAction::Class;
    case vhcPoints: return &TPointsHistoryAction::Class;
    case vhcOrder: return &TOrderHistoryAction::Class;
    case vhcPanelSizeMove: return &TPanelSizeMoveHistoryGroup::Class;
    case vhcControlCreate: return &TControlCreateHistoryGroup::Class;
    case vhcControlDestroy: return &TControlDestroyHistoryGroup::Class;
    default: return nullptr;
  }
}

// --- TDocRectHistoryAction ---

void TDocRectHistoryAction::DoRecord(TVektObject* source) {
  TVektControl* c = AsControl(source);
  // Only the recording pass stores anything; calls during undo or redo leave the saved rectangle
  // alone.
  if (!c || state_ != hsRecording) return;
  // UpdateRect is the rectangle from the start of the current update, shifted back if only an
  // ancestor's move carried the control.
  undoRect_ = BeforeAncestorMove(c, c->UpdateRect());
  saved_ = true;
  // A control that had no geometry yet has nothing to go back to.
  drop_ = undoRect_.Left == 0 && undoRect_.Top == 0 && undoRect_.Right <= 1 && undoRect_.Bottom <= 1;
}

void TDocRectHistoryAction::DoUndo(TVektObject* source) {
  TVektControl* c = AsControl(source);
  // Nothing to undo until a rectangle was saved; BeginState can refuse, and then nothing is
  // touched.
  if (!c || !saved_ || !BeginState(hsUndoing)) return;
  TFinally end{[this] { EndState(); }};
  // The redo rectangle is taken only at the first undo, so every later redo returns to the state
  // right after the original edit.
  if (!captured_) {
    redoRect_ = c->GetDocRect();
    captured_ = true;
  }
  RestoreDocRect(c, undoRect_);
}

void TDocRectHistoryAction::DoRedo(TVektObject* source) {
  TVektControl* c = AsControl(source);
  // Redo needs a prior undo, which is what captured the target rectangle.
  if (!c || !captured_ || !BeginState(hsRedoing)) return;
  TFinally end{[this] { EndState(); }};
  RestoreDocRect(c, redoRect_);
}

void TDocRectHistoryAction::OffsetUndoRect(int32_t dx, int32_t dy) {
  // Shifts the saved rectangle by dx and dy; it does nothing before anything has been recorded.
  if (saved_) undoRect_ = OffsetRect(undoRect_, dx, dy);
}

// --- TOrderHistoryAction ---

TOrderHistoryAction::TPlace TOrderHistoryAction::Capture(TVektControl* c) {
  // A control without a parent gets Index -1 and ParentId 0; one without a layer gets LayerId 0.
  TPlace p;
  p.Saved = true;
  p.Index = c->Parent() ? c->Parent()->IndexOf(c) : -1;
  p.ParentId = c->Parent() ? c->Parent()->GetID() : 0;
  p.LayerId = c->Layer() ? c->Layer()->GetID() : 0;
  return p;
}

void TOrderHistoryAction::Restore(TVektControl* c, const TPlace& place) {
  TVektPanel* panel = PanelOf(history_);
  if (!panel || !place.Saved) return;
  // Parent first, then layer, then order: the saved index only means something within the restored
  // parent.
  if (place.ParentId != 0 && (!c->Parent() || c->Parent()->GetID() != place.ParentId)) {
    // If the saved parent can no longer be found, the control stays under its current parent.
    if (TVektControl* parent = panel->FindControlByID(place.ParentId)) parent->AddChild(c);
  } else if (place.ParentId == 0 && c->Parent()) {
    // ParentId 0 means the control had no parent, so it is detached.
    c->SetParent(nullptr);
  }
  uint32_t layerId = c->Layer() ? c->Layer()->GetID() : 0;
  if (place.LayerId != layerId) {
    TVektControl* layer = place.LayerId ? panel->Layers()->FindByID(place.LayerId) : nullptr;
    // The cast gives null when the found object is not a layer, which clears the control's layer.
    c->SetLayer(dynamic_cast<TVektLayer*>(layer));
  }
  // Moves the control from its present index to the saved one inside its parent.
  if (c->Parent() && place.Index >= 0) c->Parent()->ChangeOrder(c->Parent()->IndexOf(c), place.Index);
}

void TOrderHistoryAction::DoRecord(TVektObject* source) {
  if (TVektControl* c = AsControl(source); c && state_ == hsRecording) undo_ = Capture(c);
}

void TOrderHistoryAction::DoUndo(TVektObject* source) {
  TVektControl* c = AsControl(source);
  if (!c || !undo_.Saved || !BeginState(hsUndoing)) return;
  TFinally end{[this] { EndState(); }};
  // Unlike the rectangle step, the redo place is taken again at each undo, just before restoring.
  redo_ = Capture(c);
  Restore(c, undo_);
}

void TOrderHistoryAction::DoRedo(TVektObject* source) {
  TVektControl* c = AsControl(source);
  if (!c || !redo_.Saved || !BeginState(hsRedoing)) return;
  TFinally end{[this] { EndState(); }};
  Restore(c, redo_);
}

// --- TPointsHistoryAction ---

void TPointsHistoryAction::DoRecord(TVektObject* source) {
  TVektControl* c = AsControl(source);
  // The Saved check keeps the first shape seen in a step, so later record calls within the same
  // step cannot overwrite the starting state.
  if (!c || state_ != hsRecording || undo_.Saved) return;
  c->GetPointsInfo(undo_.Points, undo_.Types);
  // During a transform snapshot the starting rectangle is the transform rectangle moved by the
  // transform origin.
  if (c->State() & csTransformSnapshot) {
    undo_.Rect = OffsetRect(c->TransformRect(), c->TransformOrigin().X, c->TransformOrigin().Y);
  } else {
    // Inside an update the rectangle from the update's start is used, otherwise the current one,
    // in both cases corrected for a move of an ancestor.
    undo_.Rect = BeforeAncestorMove(c, c->UpdateCount() > 0 || (c->State() & csInEndUpdate) ? c->UpdateRect() : c->GetDocRect());
  }
  undo_.Saved = true;
}

void TPointsHistoryAction::TakeOldRect(TVektControl* control) {
  // Replaces the saved rectangle with the update's starting one, except during a transform
  // snapshot; it does not check Saved.
  if (!(control->State() & csTransformSnapshot)) undo_.Rect = control->UpdateRect();
}

void TPointsHistoryAction::OffsetUndoRect(int32_t dx, int32_t dy) {
  if (undo_.Saved) undo_.Rect = OffsetRect(undo_.Rect, dx, dy);
}

void TPointsHistoryAction::Restore(TVektControl* c, const TShape& shape) {
  // One update around both calls makes the rectangle and the points apply as a single change; the
  // rectangle is set first, then the points.
  c->BeginUpdate();
  TFinally end{[c] { c->EndUpdate(); }};
  RestoreDocRect(c, shape.Rect);
  c->SetPointsInfo(shape.Points, shape.Types);
}

void TPointsHistoryAction::DoUndo(TVektObject* source) {
  TVektControl* c = AsControl(source);
  if (!c || !undo_.Saved || !BeginState(hsUndoing)) return;
  TFinally end{[this] { EndState(); }};
  // The redo shape is taken once, at the first undo, from the control as the edit left it.
  if (!redo_.Saved) {
    c->GetPointsInfo(redo_.Points, redo_.Types);
    redo_.Rect = c->GetDocRect();
    redo_.Saved = true;
  }
  Restore(c, undo_);
}

void TPointsHistoryAction::DoRedo(TVektObject* source) {
  TVektControl* c = AsControl(source);
  if (!c || !redo_.Saved || !BeginState(hsRedoing)) return;
  TFinally end{[this] { EndState(); }};
  Restore(c, redo_);
}

// --- grouping ---

void TGroupUngroupHistoryAction::DoRecord(TVektObject* source) {
  TVektControl* group = AsControl(source);
  // Everything needed to rebuild or dissolve the group later is kept by ID and value, never as
  // pointers to members.
  if (!group || state_ != hsRecording) return;
  panel_ = PanelOf(history_);
  groupClass_ = group->GetClass();
  groupName_ = group->GetName();
  parentId_ = group->Parent() ? group->Parent()->GetID() : 0;
  members_.clear();
  // Member IDs are kept in the group's child order, which is the order Rebuild selects them in.
  for (int i = 0; i < group->Count(); ++i) members_.push_back(group->Children(i)->GetID());
  // The connectors beside the group are saved as they were while grouped, so Rebuild can put their
  // routes back.
  grouped_ = CaptureConnectors(group->Parent());
  haveGrouped_ = true;
}

TGroupUngroupHistoryAction::TConnectorShapes TGroupUngroupHistoryAction::CaptureConnectors(TVektControl* parent) {
  TConnectorShapes shapes;
  // A null parent gives an empty list; only direct children with the connector flag are taken.
  if (!parent) return shapes;
  for (int i = 0; i < parent->Count(); ++i) {
    TVektControl* c = parent->Children(i);
    if (!(c->GetClass()->Flags & vcfConnector)) continue;
    TConnectorShape s;
    s.Id = c->GetID();
    s.Rect = c->GetDocRect();
    c->GetPointsInfo(s.Points, s.Types);
    shapes.push_back(std::move(s));
  }
  return shapes;
}

TGroupUngroupHistoryAction::TPlaces TGroupUngroupHistoryAction::CapturePlaces(const std::vector<TVektControl*>& members) {
  TPlaces places;
  // Members without a parent are left out.
  for (TVektControl* c : members)
    if (c->Parent()) places.emplace_back(c->GetID(), c->Parent()->IndexOf(c));
  // Sorted by index ascending, so Dissolve moves the lowest places first.
  std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return places;
}

void TGroupUngroupHistoryAction::RestoreConnectors(const TConnectorShapes& shapes) {
  for (const TConnectorShape& s : shapes) {
    TVektControl* c = panel_->FindControlByID(s.Id);
    // Connectors that no longer exist are skipped.
    if (!c) continue;
    // Not inside an update: the path fits its rectangle to the points as
    // they were saved, which is the rectangle saved with them.
    RestoreDocRect(c, s.Rect);
    c->SetPointsInfo(s.Points, s.Types);
  }
}

void TGroupUngroupHistoryAction::Dissolve() {
  // Runs in the history's current state (undoing or redoing), so the tool calls below happen
  // inside that state.
  if (!panel_ || !BeginState(history_->State())) return;
  TFinally end{[this] { EndState(); }};
  TVektControl* group = panel_->FindControlByID(SourceId);
  if (!group) return;
  // If recording did not capture the grouped connectors, they are taken now, before the group is
  // dissolved.
  if (!haveGrouped_) {
    grouped_ = CaptureConnectors(group->Parent());
    haveGrouped_ = true;
  }
  TVektPanelTools* tools = panel_->Tools();
  // The tools ungroup the selection, so the group is made the only selected control first.
  tools->UnselectAll();
  tools->Select(group);
  tools->UngroupSelected();
  // Without an ungrouped snapshot the members keep the places the tools gave them.
  if (!haveUngrouped_) return;
  // Members that were not side by side go back to their own places.
  for (const auto& [id, index] : places_) {
    TVektControl* c = panel_->FindControlByID(id);
    // A saved index at or past the parent's child count is ignored instead of being applied.
    if (c && c->Parent() && index < c->Parent()->Count()) c->Parent()->ChangeOrder(c->Parent()->IndexOf(c), index);
  }
  RestoreConnectors(ungrouped_);
}

void TGroupUngroupHistoryAction::Rebuild() {
  if (!panel_ || !BeginState(history_->State())) return;
  TFinally end{[this] { EndState(); }};
  std::vector<TVektControl*> members;
  // Members that no longer exist are left out of the rebuilt group.
  for (uint32_t id : members_)
    if (TVektControl* c = panel_->FindControlByID(id)) members.push_back(c);
  // On the first rebuild the ungrouped state (connector routes and member places) is captured
  // before grouping changes it, for later dissolves.
  if (!haveUngrouped_) SetUngrouped(CaptureConnectors(panel_->FindControlByID(parentId_)), CapturePlaces(members));
  TVektPanelTools* tools = panel_->Tools();
  tools->UnselectAll();
  for (TVektControl* c : members) tools->Select(c);
  // The tools build the group with the recorded class; if they return null the rebuild stops
  // there.
  TVektControl* group = tools->GroupSelected(groupClass_);
  if (!group) return;
  // The new group takes the recorded ID, so steps that name it by SourceId find it again.
  group->IDProp()->SetValue(SourceId);
  group->SetName(groupName_);
  if (haveGrouped_) RestoreConnectors(grouped_);
}

// --- creation and deletion ---

void TCreateDestroyHistoryGroup::DoRecord(TVektObject* source) {
  TVektControl* c = AsControl(source);
  if (!c || state_ != hsRecording) return;
  panel_ = PanelOf(history_);
  // Only IDs and an index are kept; the panel resolves them again when the step is replayed.
  id_ = c->GetID();
  parentId_ = c->Parent() ? c->Parent()->GetID() : 0;
  index_ = c->Parent() ? c->Parent()->IndexOf(c) : -1;
}

void TCreateDestroyHistoryGroup::SaveBlock(TVektControl* control) {
  // The buffer is cleared first, so each call replaces the previous block.
  block_.clear();
  QBuffer buffer(&block_);
  buffer.open(QIODevice::WriteOnly);
  TVektFiler filer(&buffer);
  // The control is written in binary mode, and the mode is switched back afterwards.
  filer.SetBinary(true);
  control->SaveToFiler(filer, "");
  filer.SetBinary(false);
}

void TCreateDestroyHistoryGroup::Recreate() {
  // Needs a panel and a saved block; an empty block means nothing to recreate.
  if (!panel_ || block_.isEmpty() || !BeginState(history_->State())) return;
  TFinally end{[this] { EndState(); }};
  QBuffer buffer(&block_);
  buffer.open(QIODevice::ReadOnly);
  TVektFiler filer(&buffer);
  std::string line;
  if (!filer.ReadLine(line)) return;
  // A leading "vektbinary" line is skipped, and the next line is what LoadControl starts from.
  if (line == "vektbinary" && !filer.ReadLine(line)) return;
  // A parent ID of 0, or a parent that is not found, loads the control with no parent.
  TVektControl* parent = parentId_ ? panel_->FindControlByID(parentId_) : nullptr;
  TVektControl* c = panel_->LoadControl(filer, parent, true, line);
  if (!c) return;
  // A layer that comes back without a parent is added to the panel's layers.
  if (!parent && c->Is(&TVektLayer::Class) && !c->Parent()) panel_->Layers()->AddChild(c);
  // The control is moved back to its recorded index among its siblings.
  if (index_ >= 0 && c->Parent()) c->Parent()->ChangeOrder(c->Parent()->IndexOf(c), index_);
}

void TCreateDestroyHistoryGroup::DestroyControl(TVektObject* source) {
  TVektControl* c = AsControl(source);
  // Destruction happens within the history's current state, paired with EndState by the TFinally.
  if (!c || !BeginState(history_->State())) return;
  TFinally end{[this] { EndState(); }};
  c->Destroy();
}

// Replays this group's own child steps, but only those aimed at controls outside the created or
// destroyed control and its subtree; those inside are handled by saving and recreating the control
// as a whole.
void TCreateDestroyHistoryGroup::ReplayOutside(bool undo) {
  if (!panel_) return;
  TVektControl* own = panel_->FindControlByID(id_);
  int n = Count();
  for (int k = 0; k < n; ++k) {
    // Undo walks backwards, redo forwards: with n = 3, undo visits 2, 1, 0 and redo visits 0, 1,
    // 2.
    THistoryAction* a = Actions(undo ? n - 1 - k : k);
    auto* idAction = dynamic_cast<TIdHistoryAction*>(a);
    if (!idAction) continue;
    TVektControl* target = panel_->FindControlByID(idAction->SourceId);
    if (!target || target == own || (own && own->IsAncestorOf(target))) continue;
    bool enabled = false;
    TVektObject* source = history_->GetActionSource(a, enabled);
    // Steps whose source the history reports as not enabled are skipped.
    if (!enabled) continue;
    if (undo) a->DoUndo(source);
    else a->DoRedo(source);
  }
}

void TControlCreateHistoryGroup::DoUndo(TVektObject* source) {
  // Undoing a creation first rewinds its effects on other controls, then saves the control so
  // Recreate can bring it back on redo, then destroys it; the save has to come before the destroy.
  TVektControl* c = AsControl(source);
  if (!c) return;
  ReplayOutside(true);
  SaveBlock(c);
  DestroyControl(c);
}

void TControlDestroyHistoryGroup::DoRecord(TVektObject* source) {
  // The block is saved while the control still exists, so undoing the deletion can recreate it.
  TCreateDestroyHistoryGroup::DoRecord(source);
  if (TVektControl* c = AsControl(source); c && state_ == hsRecording) SaveBlock(c);
}

// --- resizing the selection ---

void TResizeSelectedHistoryGroup::BeginRecord(TVektObject* source) {
  auto* panel = dynamic_cast<TVektPanel*>(source);
  // Only a panel can be the source; for anything else the group does not begin recording.
  if (!panel) return;
  THistoryGroup::BeginRecord(source);
  panel_ = panel;
  selected_.clear();
  states_.clear();
  for (int i = 0; i < panel->SelectedCount(); ++i) {
    TVektControl* s = panel->Selected(i);
    selected_.push_back(s->GetID());
    // Each selected control and all its descendants are snapshotted, parents before children:
    // rectangle, connector flag, points (when it has any) and the serialized properties.
    ForSubtree(s, [this](TVektControl* c) {
      TControlState st;
      st.Id = c->GetID();
      st.Rect = c->GetDocRect();
      st.Connector = (c->GetClass()->Flags & vcfConnector) != 0;
      st.HasPoints = c->GetPointCount() > 0;
      if (st.HasPoints) c->GetPointsInfo(st.Points, st.Types);
      try {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        TVektFiler filer(&buffer);
        c->Props().SaveToFiler(filer, "", true);
        st.Props = data.toStdString();
      } catch (const std::exception&) {
        // An empty Props string makes DoUndo skip reloading the properties for that control.
        st.Props.clear();  // a value with a line break: the geometry still comes back
      }
      states_.push_back(std::move(st));
    });
  }
  // Connectors beside the selection reroute as their ends move: their
  // routes come back too.
  std::vector<uint32_t> seen;
  // Controls already snapshotted are tracked by ID, so a connector is never stored twice.
  for (const TControlState& st : states_) seen.push_back(st.Id);
  for (int i = 0; i < panel->SelectedCount(); ++i) {
    TVektControl* parent = panel->Selected(i)->Parent();
    if (!parent) continue;
    // Only connectors that are siblings of a selected control are added; their points are always
    // saved.
    for (int k = 0; k < parent->Count(); ++k) {
      TVektControl* c = parent->Children(k);
      if (!(c->GetClass()->Flags & vcfConnector) || std::find(seen.begin(), seen.end(), c->GetID()) != seen.end())
        continue;
      seen.push_back(c->GetID());
      TControlState st;
      st.Id = c->GetID();
      st.Rect = c->GetDocRect();
      st.Connector = true;
      st.HasPoints = true;
      c->GetPointsInfo(st.Points, st.Types);
      states_.push_back(std::move(st));
    }
  }
  // Connectors come back last: the controls they link to reroute them as
  // they come back.
  std::stable_partition(states_.begin(), states_.end(), [](const TControlState& st) { return !st.Connector; });
}

void TResizeSelectedHistoryGroup::EndRecord() {
  THistoryGroup::EndRecord();
  // drop_ follows Moved, so a recording in which nothing moved is flagged.
  drop_ = !Moved;
}

void TResizeSelectedHistoryGroup::SelectRemembered() {
  // Reselects the recorded selection by ID; controls that no longer exist are left out.
  TVektPanelTools* tools = panel_->Tools();
  tools->UnselectAll();
  for (uint32_t id : selected_)
    if (TVektControl* c = panel_->FindControlByID(id)) tools->Select(c);
}

void TResizeSelectedHistoryGroup::DoUndo(TVektObject*) {
  // Replays only from idle; SetState marks the group busy, and the TFinally returns it to idle
  // after the selection update ends.
  if (!panel_ || state_ != hsIdle) return;
  SetState(hsUndoing);
  TVektPanelTools* tools = panel_->Tools();
  tools->BeginSelectionUpdate(false, nullptr);
  TFinally end{[&] {
    tools->EndSelectionUpdate(false, nullptr);
    SetState(hsIdle);
  }};
  SelectRemembered();
  // Parents first: a group's rectangle change carries its children, which
  // then take their own recorded places.
  for (const TControlState& st : states_) {
    TVektControl* c = panel_->FindControlByID(st.Id);
    if (!c) continue;
    if (!st.Props.empty()) {
      TPropList& props = c->Props();
      // The property list's history state is set to undoing while the saved values load, and set
      // back afterwards even on failure.
      uint8_t saved = props.HistoryState;
      props.HistoryState = hsUndoing;
      TFinally back{[&] { props.HistoryState = saved; }};
      QByteArray data = QByteArray::fromStdString(st.Props);
      QBuffer buffer(&data);
      buffer.open(QIODevice::ReadOnly);
      TVektFiler filer(&buffer);
      std::string line;
      // All property loads for a control fall within one update.
      c->BeginUpdate();
      TFinally end{[c] { c->EndUpdate(); }};
      // Reads the saved properties back one line at a time until the buffer runs out.
      while (filer.ReadLine(line)) {
        // Links are not the resize's: they stay as they are.
        if (StrBeginsWith(line, "LinkA ") || StrBeginsWith(line, "LinkB ")) continue;
        props.LoadProp(filer, line);
      }
    }
    // The geometry last and exactly: a path fits its rectangle to the
    // points as they were saved, which is the rectangle saved with them.
    RestoreDocRect(c, st.Rect);
    if (st.HasPoints) c->SetPointsInfo(st.Points, st.Types);
  }
}

void TResizeSelectedHistoryGroup::DoRedo(TVektObject*) {
  // Redo does not use the snapshots; it runs the resize again with the recorded DX, DY, font
  // scaling, handle and aspect settings.
  if (!panel_ || state_ != hsIdle) return;
  SetState(hsRedoing);
  TVektPanelTools* tools = panel_->Tools();
  tools->BeginSelectionUpdate(false, nullptr);
  TFinally end{[&] {
    tools->EndSelectionUpdate(false, nullptr);
    SetState(hsIdle);
  }};
  SelectRemembered();
  const int previous = tools->ToolMode();
  // The fonts resize tool is switched on only if the resize needs it and it is not already active;
  // the TFinally switches back to the previous mode.
  const bool fontsTool = FontsTool && previous != tmResizeFonts;
  if (fontsTool) tools->SetToolMode(tmResizeFonts);
  TFinally back{[&] {
    if (fontsTool) tools->SetToolMode(previous);
  }};
  tools->ResizeSelection(DX, DY, ScaleFonts, Handle, false, KeepAspect);
}

// --- TVektPanelHistoryGroup ---

THistoryAction* TVektPanelHistoryGroup::BeginAction(const THistoryActionClass* actionClass, TVektObject* source,
                                                    int32_t tag) {
  // With an OnIsRecorded handler set, or for an unregistered class, the base group's behaviour
  // applies and no deduplication happens.
  if (history_->OnIsRecorded || !THistory::IsRegistered(actionClass))
    return THistoryGroup::BeginAction(actionClass, source, tag);
  // Once a selection-resize group has joined, every later step in this group is refused, since
  // that group restores the whole selection itself.
  if (sameAsAll_) return nullptr;
  std::string key;
  bool byId = actionClass->InheritsFrom(&TIdHistoryAction::Class);
  if (byId) {
    TVektControl* c = AsControl(source);
    std::string name;
    if (auto* prop = dynamic_cast<TCustomProp*>(source)) {
      // A property names its owning control; the property name is part of the key, so different
      // properties of one control are told apart.
      c = prop->OwnerList() ? dynamic_cast<TVektControl*>(prop->OwnerList()->Control()) : nullptr;
      name = prop->PropName();
    }
    if (c) {
      // Key is the class name, a NUL, the control ID, a NUL and the property name; for instance
      // class TDocRectHistoryAction with control 42 and no property gives a key with those three
      // parts. The NULs keep the parts from running together.
      key = std::string(actionClass->Name) + '\0' + std::to_string(c->GetID()) + '\0' + name;
      // A repeat of the same key is refused, so the first record, holding the earliest state, is
      // the one kept.
      if (recorded_.count(key)) return nullptr;
    } else {
      // Without a control there is no key, and the step is appended without deduplication.
      byId = false;
    }
  }
  THistoryAction* action = AppendAction(actionClass, tag);
  if (byId) recorded_.insert(std::move(key));
  if (actionClass->InheritsFrom(&TResizeSelectedHistoryGroup::Class)) sameAsAll_ = true;
  return action;
}

// --- TVektPanelHistory ---

TVektPanelHistory::TVektPanelHistory(TVektPanel* panel) : THistory(panel), panel_(panel) { RegisterPanelHistoryClasses(); }

void TVektPanelHistory::DoChange() {
  // No change is reported while the panel is being destroyed.
  if (panel_ && panel_->IsDestroying()) return;
  THistory::DoChange();
}

namespace {

// An undo or redo ends a drag that changes controls: their snapshots and
// its open step belong to the state being left.
void EndEditingDrag(TVektPanelTools* tools) {
  // Only modes that edit controls are ended; any other mode is left as it is.
  switch (tools->ToolMode()) {
    case tmMove: case tmResize: case tmResizeFonts: case tmMovePoints: case tmDragSegment:
      tools->SetToolMode(tools->IdleMode());
      break;
    default: break;
  }
}

}  // namespace

bool TVektPanelHistory::Undo() {
  TVektPanelTools* tools = panel_->Tools();
  // A drag is ended only from idle, not when undo is called while another undo or redo is already
  // running.
  if (State() == hsIdle) EndEditingDrag(tools);
  tools->BeginSelectionUpdate(false, nullptr);
  // Selection updates are batched around the whole undo and released even if it throws.
  TFinally end{[&] { tools->EndSelectionUpdate(false, nullptr); }};
  return THistory::Undo();
}

bool TVektPanelHistory::Redo() {
  TVektPanelTools* tools = panel_->Tools();
  // Same as Undo: end any editing drag from idle, then batch selection updates around the base
  // redo.
  if (State() == hsIdle) EndEditingDrag(tools);
  tools->BeginSelectionUpdate(false, nullptr);
  TFinally end{[&] { tools->EndSelectionUpdate(false, nullptr); }};
  return THistory::Redo();
}

void TVektPanelHistory::InitAction(THistoryAction* action, TVektObject* source) {
  // ID steps store the control's ID and, for a property source, its name; with no control the ID
  // is 0 and the name is empty.
  if (auto* a = dynamic_cast<TIdHistoryAction*>(action)) {
    TVektControl* c = AsControl(source);
    std::string name;
    if (auto* prop = dynamic_cast<TCustomProp*>(source)) {
      c = prop->OwnerList() ? dynamic_cast<TVektControl*>(prop->OwnerList()->Control()) : nullptr;
      name = prop->PropName();
    }
    a->SourceId = c ? c->GetID() : 0;
    a->SourceName = c ? name : std::string();
  } else if (auto* g = dynamic_cast<TVektPanelHistoryGroup*>(action)) {
    // Panel groups remember their panel, which GetActionSource later hands back.
    if (auto* p = dynamic_cast<TVektPanel*>(source)) g->Panel = p;
  }
  THistory::InitAction(action, source);
}

TVektObject* TVektPanelHistory::GetActionSource(THistoryAction* action, bool& enabled) {
  TVektObject* source = nullptr;
  enabled = false;
  // An OnGetActionSource handler, when set, decides the source and enablement alone.
  if (OnGetActionSource) {
    OnGetActionSource(this, action, enabled, source);
    return source;
  }
  const THistoryActionClass* cls = action->GetClass();
  // Property groups are always enabled and get no source.
  if (cls->InheritsFrom(&TPropHistoryGroup::Class)) {
    enabled = true;
    return nullptr;
  }
  if (auto* a = dynamic_cast<TIdHistoryAction*>(action)) {
    TVektControl* c = panel_->FindControlByID(a->SourceId);
    source = c;
    // Property steps resolve further, from the control to its property by the saved name.
    if (c && cls->InheritsFrom(&TPropHistoryAction::Class)) source = c->FindProp(a->SourceName);
    // Group and ungroup steps stay enabled without a source, because Dissolve and Rebuild look
    // their controls up by ID themselves.
    enabled = source != nullptr || cls->InheritsFrom(&TGroupUngroupHistoryAction::Class);
    return source;
  }
  if (auto* g = dynamic_cast<TCreateDestroyHistoryGroup*>(action)) {
    // Create and destroy groups are enabled even when their control is gone; that is when a
    // recreate is needed.
    enabled = true;
    return panel_->FindControlByID(g->ControlId());
  }
  if (auto* g = dynamic_cast<TVektPanelHistoryGroup*>(action)) source = g->Panel;
  else if (dynamic_cast<TResizeSelectedHistoryGroup*>(action)) source = panel_;
  else if (cls == &THistoryGroup::Class) source = panel_;
  enabled = source != nullptr;
  return source;
}

bool TVektPanelHistory::CanBeginAction(const THistoryActionClass*& actionClass, TVektObject*& source,
                                       THistoryAction* parent) {
  if (!THistory::CanBeginAction(actionClass, source, parent)) return false;
  if (actionClass->InheritsFrom(&TIdHistoryAction::Class)) {
    // No ID steps are recorded for controls in the middle of being created or destroyed.
    if (TVektControl* c = AsControl(source); c && (c->State() & (csCreating | csDestroying))) return false;
  }
  if (actionClass->InheritsFrom(&TPropHistoryAction::Class)) {
    auto* prop = dynamic_cast<TCustomProp*>(source);
    TVektControl* c = prop && prop->OwnerList() ? dynamic_cast<TVektControl*>(prop->OwnerList()->Control()) : nullptr;
    if (c) {
      if (c->State() & csLoading) return false;
      // Left, top, width and height set inside an update are left to the rectangle step, which
      // records the rectangle from the start of the update.
      if (c->UpdateCount() > 0 &&
          (prop == c->LeftProp() || prop == c->TopProp() || prop == c->WidthProp() || prop == c->HeightProp()))
        return false;
    }
  }
  return true;
}

bool TVektPanelHistory::IsRecorded(THistoryAction* action, const THistoryActionClass* actionClass,
                                   TVektObject* source) {
  if (THistory::IsRecorded(action, actionClass, source)) return true;
  auto* a = dynamic_cast<TIdHistoryAction*>(action);
  // Besides the base check, a step counts as recorded only if it has exactly the same class, the
  // same control ID and the same property name.
  if (!a || action->GetClass() != actionClass) return false;
  TVektControl* c = AsControl(source);
  std::string name;
  if (auto* prop = dynamic_cast<TCustomProp*>(source)) {
    c = prop->OwnerList() ? dynamic_cast<TVektControl*>(prop->OwnerList()->Control()) : nullptr;
    name = prop->PropName();
  }
  return c && a->SourceId == c->GetID() && a->SourceName == name;
}

std::string TVektPanelHistory::GetActionCaption(THistoryAction* action, TVektObject* source) {
  // A caption from the base history wins; the rest only fills in when it gives none.
  std::string caption = THistory::GetActionCaption(action, source);
  if (!caption.empty()) return caption;
  const THistoryActionClass* cls = action->GetClass();
  TVektControl* c = AsControl(source);
  auto* prop = dynamic_cast<TCustomProp*>(source);
  if (prop && prop->OwnerList()) c = dynamic_cast<TVektControl*>(prop->OwnerList()->Control());
  auto name = [&] {
    std::string n = c->GetName();
    // A control with an empty name is shown by its class name in angle brackets; for instance a
    // control named Box1 gives "Change Box1 size/position".
    return n.empty() ? "<" + std::string(c->ClassName()) + ">" : n;
  };
  if (cls == &TPropHistoryAction::Class) {
    // A property step without a property source gets no caption.
    if (!prop) return {};
    return "Change " + (c ? name() + "." : std::string()) + prop->PropName() + " property";
  }
  static const std::pair<const THistoryActionClass*, const char*> fixed[] = {
      {&TPropHistoryGroup::Class, "Change control(s) properties"},
      {&TPanelPropsHistoryGroup::Class, "Change control(s) properties"},
      {&TPanelSizeMoveHistoryGroup::Class, "Size/move control(s)"},
      {&TResizeSelectedHistoryGroup::Class, "Size/move control(s)"},
      {&TPanelAlignHistoryGroup::Class, "Align control(s)"},
      {&TPanelCreateControlsHistoryGroup::Class, "Create control(s)"},
      {&TPanelDestroyControlsHistoryGroup::Class, "Delete control(s)"},
      {&TControlGroupHistoryAction::Class, "Group controls"},
      {&TControlUngroupHistoryAction::Class, "Ungroup control"},
      {&TPanelUngroupControlsHistoryGroup::Class, "Ungroup control(s)"},
      {&TPanelDuplicateHistoryGroup::Class, "Duplicate control(s)"},
      {&TPanelCloneHistoryGroup::Class, "Clone control(s)"},
      {&TPanelOrderHistoryGroup::Class, "Change control(s) order"},
      {&TPanelPointsHistoryGroup::Class, "Change control(s) points"},
      {&TPanelRerouteHistoryGroup::Class, "Reroute control(s)"},
      {&TPanelColorHistoryGroup::Class, "Change control(s) color"},
  };
  for (const auto& [k, text] : fixed)
    if (cls == k) return text;
  // The captions below all name the control, so without one the caption is empty.
  if (!c) return {};
  if (cls == &TDocRectHistoryAction::Class) return "Change " + name() + " size/position";
  if (cls == &TOrderHistoryAction::Class) return "Change " + name() + " order";
  if (cls == &TPointsHistoryAction::Class) return "Change " + name() + " points";
  if (cls == &TControlCreateHistoryGroup::Class) return "Create " + name() + " control";
  if (cls == &TControlDestroyHistoryGroup::Class) return "Destroy " + name() + " control";
  return {};
}

THistoryAction* TVektPanelHistory::BeginPanelGroup(const THistoryActionClass* groupClass) {
  // Refuses while another group is open and returns null, so panel groups never nest.
  if (OpenGroup()) return nullptr;
  return BeginAction(groupClass, panel_, true, 0);
}

void TVektPanelHistory::EndPanelGroup(const THistoryActionClass* groupClass) {
  // Ends the step only when the step at the current position is a group of the given class, which
  // keeps an unmatched end from closing some other step.
  if (Position() >= 0 && Position() < Count() && GetAction(Position())->GetClass() == groupClass) EndAction();
}

bool TVektPanelHistory::RecordSelectedCreated() {
  // With nothing selected, nothing is recorded and false is returned.
  if (panel_->SelectedCount() == 0) return false;
  BeginAction(&TPanelCreateControlsHistoryGroup::Class, panel_, true, 0);
  // Paint order comes from the scheme of the first selected control; without a scheme the group is
  // opened and closed empty.
  TVektCustomScheme* scheme = panel_->Selected(0)->GetParentScheme();
  if (scheme) {
    TPaintOrder order;
    scheme->GetPaintOrder(order);
    for (const TPaintOrder::TLayerRef& l : order.Layers)
      for (int i = l.First; i >= 0; i = order.Controls[static_cast<size_t>(i)].Next) {
        TVektControl* c = order.Controls[static_cast<size_t>(i)].Control;
        if (c && panel_->IsSelected(c)) RecordAction(&TControlCreateHistoryGroup::Class, c);
      }
  }
  EndAction();
  return true;
}
