/*
 * The vector engine's base control: a node in a tree of children inside a panel, whose values sit
 * in a TPropList with callbacks back into PropBeforeChanged, PropChanged, PropStored and
 * PropReadOnly. Init runs ControlInit, CreateProperties and ControlCreate; Destroy runs
 * ControlDone and ControlDestroy, and each side opens an undo group that it ends or cancels.
 * BeginUpdate and EndUpdate defer fnRect and fnLinkPoints. DoNotify then records history, realigns
 * a parent group, moves link points, and informs the panel and the notify link. Painting recurses
 * with clip tests and optional alpha buffering, and documents nest object ... end blocks.
 */
#include "VektControl.h"

#include <algorithm>
#include <cmath>

#include "AlphaBuffer.h"
#include "Exceptions.h"
#include "NotifyLink.h"
#include "ScopeGuard.h"
#include "VektCanvas.h"
#include "VektFiler.h"
#include "VektGroup.h"
#include "VektHistory.h"
#include "VektLayers.h"
#include "VektLinkProps.h"
#include "VektPropRefList.h"
#include "VektSchemes.h"
#include "VektStyleProps.h"
#include "VektUtils.h"
#include "VektValueProps.h"

namespace {

[[noreturn]] void ListIndexError(int index) {
  throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

bool Intersects(const TRect& a, const TRect& b) {
  // Empty rectangles never intersect, and edges are exclusive, so rectangles that only touch do
  // not intersect.
  return a.Left < a.Right && a.Top < a.Bottom && b.Left < b.Right && b.Top < b.Bottom && a.Left < b.Right &&
         b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

const TVektControlClass TVektControl::Class{"TVektControl", nullptr, &CreateVektControl<TVektControl>};

bool TVektControlClass::InheritsFrom(const TVektControlClass* other) const {
  // Walks the Parent chain starting at this class, so a class inherits from itself.
  for (const TVektControlClass* c = this; c; c = c->Parent)
    if (c == other) return true;
  return false;
}

// A null layer counts as not selectable; IsSelectable calls this only for a layer that exists.
bool IsLayerSelectable(TVektLayer* layer) { return layer && layer->GetVisible() && layer->SelectableProp()->GetValue(); }

TVektControl::TVektControl(TVektPanelLink* owner) : owner_(owner) {}

TVektControl::~TVektControl() = default;

void TVektControl::Init(TVektControl* parent, TVektLayer* layer) {
  state_ = csCreating;
  // If ControlInit raises, Destroy tears down and deletes the half-built control before the
  // exception leaves.
  plat::OnFailure undo("Undoing TVektControl::Init", [&] { Destroy(); });
  ControlInit(parent, layer);
}

void TVektControl::Destroy() {
  // csDestroying makes a repeated Destroy, for example one reached through Delete during teardown,
  // do nothing.
  if (state_ & csDestroying) return;
  state_ |= csDestroying;
  try {
    // A std::exception from teardown is reported rather than raised, so deletion still follows.
    ControlDone();
  } catch (const std::exception& e) {
    HandleVektException(e);
  }
  // The control deletes itself: no caller may touch it after Destroy.
  delete this;
}

// --- creation and destruction ---

void TVektControl::ControlInit(TVektControl* parent, TVektLayer* layer) {
  props_ = std::make_unique<TPropList>(this);
  // These callbacks capture this; ControlDone clears them before the list is freed.
  props_->OnPropBeforeChanged = [this](TPropList* s, TCustomProp* p) { PropBeforeChanged(s, p); };
  props_->OnPropChanged = [this](TPropList* s, TCustomProp* p) { PropChanged(s, p); };
  props_->OnPropStored = [this](TPropList* s, TCustomProp* p, const std::string& sub, bool& stored) {
    PropStored(s, p, sub, stored);
  };
  props_->OnPropReadOnly = [this](TPropList* s, TCustomProp* p, bool& ro) { PropReadOnly(s, p, ro); };
  CreateProperties();
  // A control without a parent is listed as parentless in its panel.
  SetParent(parent);
  if (!parent_ && owner_) owner_->AddParentless(this);
  layer_ = layer;
  // ControlCreate may move the control to another panel; the creation group is ended only if it
  // still belongs to the panel it was created in.
  TVektPanelLink* createdIn = owner_;
  THistory* history = owner_ ? owner_->History() : nullptr;
  plat::OnFailure undo("Cancelling the undo group of a failed TVektControl::ControlInit", [&] {
    if ((state_ & csUndoGroupOpen) && history) {
      state_ &= ~csUndoGroupOpen;
      history->CancelAction();
    }
  });
  ControlCreate();
  // Indexed only after ControlCreate, which assigns a new ID when not loading.
  UpdateIdIndex(GetID());
  state_ &= ~csCreating;
  // History reaches the properties only after creation, so the defaults set above go to a list
  // that has no history.
  props_->History = history;
  if ((state_ & csUndoGroupOpen) && owner_ == createdIn && history) {
    state_ &= ~csUndoGroupOpen;
    history->EndAction();
  }
}

void TVektControl::ControlDone() {
  if (!(state_ & csDestroying)) return;
  THistory* history = owner_ ? owner_->History() : nullptr;
  {
    plat::OnFailure undo("Cancelling the undo group of a failed TVektControl::ControlDone", [&] {
      if ((state_ & csUndoGroupOpen) && history) history->CancelAction();
      state_ &= ~csUndoGroupOpen;
    });
    if (notifyLink_) notifyLink_->FreeLinks();
    // Every linking end has let go; the points may die with their owners below.
    linkPoints_.reset();
    // ControlDestroy opens the destroy group unless one is already open; then the children are
    // destroyed and the control leaves its parent.
    ControlDestroy();
    DeleteAll();
    SetParent(nullptr);
  }
  // Panel bookkeeping happens only while properties exist: the ID goes back to the panel and
  // leaves the index.
  if (owner_ && props_) {
    if (uint32_t id = GetID()) owner_->ReleaseID(id);
    owner_->RemoveParentless(this);
    UpdateIdIndex(0);
  }
  // The undo group ends after the panel has let go of the control, so it covers the whole removal.
  if ((state_ & csUndoGroupOpen) && history) history->EndAction();
  state_ &= ~csUndoGroupOpen;
  if (props_) {
    // Values still waiting for the end of a load must not reach freed properties.
    TPropRefList* refs = owner_ ? owner_->RefList() : nullptr;
    if (refs && refs->Count() > 0)
      for (int i = 0; i < props_->Count(); ++i) refs->RemoveProp(props_->Props(i));
    // Properties that unlink while they go must not reach a half-freed control.
    props_->OnPropBeforeChanged = nullptr;
    props_->OnPropChanged = nullptr;
    props_->OnPropStored = nullptr;
    props_->OnPropReadOnly = nullptr;
    props_->History = nullptr;
    props_.reset();
  }
  // DeleteAll has already destroyed the children; this only drops any pointers that remain.
  children_.clear();
  notifyLink_.reset();
  linkPoints_.reset();
}

void TVektControl::CreateProperties() {
  TPropList* l = props_.get();
  id_ = new TLongWordProp(l, "ID");
  // pfNoRepaint on bookkeeping values keeps their changes from invalidating the control.
  id_->SetFlags(pfDefault | pfNoRepaint);
  tag_ = new TIntProp(l, "Tag");
  tag_->SetFlags(pfDefault | pfNoRepaint);
  name_ = new TStrProp(l, "Name");
  name_->SetFlags(pfDefault | pfNotSaved | pfNoRepaint);
  left_ = new TIntProp(l, "Left");
  top_ = new TIntProp(l, "Top");
  width_ = new TIntProp(l, "Width");
  height_ = new TIntProp(l, "Height");
  // Position and size are in document units: 1000 per pixel at 100 %.
  for (TIntProp* p : {left_, top_, width_, height_}) p->SetFlags(pfDefault | pfDocUnits);
  visible_ = new TBoolProp(l, "Visible");
  // Visible is never saved; every control starts visible through ControlCreate.
  visible_->SetFlags(pfNotSaved);
  hint_ = new TStrListProp(l, "Hint");
  hint_->SetFlags(pfDefault | pfNoRepaint);
  showHint_ = new TBoolProp(l, "ShowHint");
  showHint_->SetFlags(pfDefault | pfNoRepaint);
  layerProp_ = new TLayerProp(l, "Layer");
  // Deferred values are queued in the panel's reference list while loading; ControlDone removes
  // them if the control dies first.
  layerProp_->SetFlags(pfDefault | pfDeferred);
  reference_ = new TSchemeRefProp(l, "Reference");
  reference_->SetFlags(pfDefault | pfNoRepaint | pfDeferred);
  userData_ = new TUserDataProp(l, "UserData");
  userData_->SetFlags(pfDefault);
  transparency_ = new TIntProp(l, "Transparency");
  transparency_->SetFlags(pfDefault);
  selectable_ = new TBoolProp(l, "Selectable");
  selectable_->SetFlags(pfNoRepaint);
}

void TVektControl::ControlCreate() {
  if (owner_) {
    // While loading, the ID and the name come from the document, so neither is generated.
    if (!owner_->IsLoading()) owner_->AssignNewID(this);
    if (owner_->AutoNames() && GetName().empty() && !owner_->IsLoading()) {
      std::string name;
      owner_->GenerateAutoName(this, nullptr, name, owner_->AutoNameNumbs());
      SetName(name);
    }
    THistory* h = owner_->History();
    const THistoryActionClass* cls = owner_->HistoryClass(vhcControlCreate);
    // csUndoGroupOpen records that a creation group was opened, so ControlInit ends it, or cancels
    // it on failure.
    if (h && cls && h->BeginAction(cls, this, true)) state_ |= csUndoGroupOpen;
  }
  // ShowHint and Selectable default to true, which PropStored treats as not worth saving.
  showHint_->SetValue(true);
  selectable_->SetValue(true);
  visible_->SetValue(true);
  DoNotify(fnCreated);
}

void TVektControl::ControlDestroy() {
  // If a group is already open, for example when Init fails during creation, no second group is
  // started.
  if (owner_ && !(state_ & csUndoGroupOpen)) {
    THistory* h = owner_->History();
    const THistoryActionClass* cls = owner_->HistoryClass(vhcControlDestroy);
    if (h && cls && h->BeginAction(cls, this, true)) state_ |= csUndoGroupOpen;
  }
  DoNotify(fnDestroyed);
}

// --- tree ---

int TVektControl::IndexOf(const TVektControl* control) const {
  // From the back: children are removed last first when a tree is emptied.
  auto it = std::find(children_.rbegin(), children_.rend(), control);
  // Turns the reverse iterator back into a forward index: a match at rbegin gives Count-1.
  return it == children_.rend() ? -1 : static_cast<int>(children_.rend() - it) - 1;
}

TVektControl* TVektControl::FindChildByName(const std::string& name) const {
  for (TVektControl* c : children_)
    if (c->GetName() == name) return c;
  return nullptr;
}

TVektControl* TVektControl::FindByID(uint32_t id) {
  // ID 0 means "no ID" and never matches; the search is depth first, this control before its
  // children.
  if (id == 0) return nullptr;
  if (GetID() == id) return this;
  for (TVektControl* c : children_)
    if (TVektControl* found = c->FindByID(id)) return found;
  return nullptr;
}

void TVektControl::DeleteChild(TVektControl* control) {
  int i = IndexOf(control);
  if (i >= 0) Delete(i);
}

TVektCustomScheme* TVektControl::GetParentScheme() const {
  for (TVektControl* c = parent_; c; c = c->parent_)
    if (c->Is(&TVektCustomScheme::Class)) return static_cast<TVektCustomScheme*>(c);
  return nullptr;
}

bool TVektControl::IsAncestorOf(const TVektControl* control) const {
  // Starts at the control's parent, so no control is its own ancestor.
  for (const TVektControl* c = control ? control->parent_ : nullptr; c; c = c->parent_)
    if (c == this) return true;
  return false;
}

TVektControl* TVektControl::Topmost() {
  TVektControl* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

void TVektControl::SetParent(TVektControl* control) {
  if (control == parent_) return;
  // Attaching goes through the new parent's AddChild, which also takes the control out of its old
  // parent.
  if (control) control->AddChild(this);
  else if (parent_) parent_->Remove(this);
}

int TVektControl::AddChild(TVektControl* control) {
  // Refuses null, the control itself and any of its ancestors, which would close a cycle; all
  // three return -1.
  if (!control || control == this || control->IsAncestorOf(this)) return -1;
  bool loading = owner_ && owner_->IsLoading();
  // Only a child of this control can be listed here: no scan for new ones,
  // so that loading or pasting thousands of controls stays linear.
  int existing = control->parent_ == this ? IndexOf(control) : -1;
  // While loading, a child already listed here is moved again to the end instead of being returned
  // where it is.
  if (!loading && existing >= 0) return existing;
  bool samePanel = control->owner_ == owner_;
  THistory* own = owner_ ? owner_->History() : nullptr;
  THistory* old = control->owner_ ? control->owner_->History() : nullptr;
  int begun = 0;
  bool disabled = false;
  // Within one panel the move is one order action. Across panels it is recorded as a destroy in
  // the old history and a create in the new one, with recording in the new history off during the
  // move.
  if (samePanel) {
    const THistoryActionClass* cls = owner_ ? owner_->HistoryClass(vhcOrder) : nullptr;
    if (own && cls && own->BeginAction(cls, control, true)) ++begun;
  } else {
    const THistoryActionClass* cls = control->owner_ ? control->owner_->HistoryClass(vhcControlDestroy) : nullptr;
    if (old && cls && old->BeginAction(cls, control, true)) old->EndAction();
    if (own) {
      own->DisableRecording();
      disabled = true;
    }
  }
  TVektLayer* previousLayer = control->layer_;
  // csMoving keeps Delete from sending fnParent and fnOrder while the control leaves its old
  // parent; both are sent once at the end.
  control->state_ |= csMoving;
  if (control->parent_) control->parent_->Remove(control);
  // SetOwner runs after the control has left its old parent, so it lists the control as parentless
  // in the new panel; the line after next undoes that.
  if (!samePanel) control->SetOwner(owner_);
  children_.push_back(control);
  if (owner_) owner_->RemoveParentless(control);
  control->parent_ = this;
  control->state_ &= ~csMoving;
  // The child takes the parent's layer. Under a scheme in the same panel it gets back the layer
  // that Remove cleared; otherwise it is only repainted.
  if (layer_ && layer_ != control->layer_) control->SetLayer(layer_);
  else if (samePanel && Is(&TVektCustomScheme::Class) && previousLayer != control->layer_) control->SetLayer(previousLayer);
  else control->Invalidate();
  if (disabled) own->EnableRecording();
  if (!samePanel) {
    const THistoryActionClass* cls = owner_ ? owner_->HistoryClass(vhcControlCreate) : nullptr;
    if (own && cls && own->BeginAction(cls, control, true)) own->EndAction();
  }
  while (begun-- > 0) own->EndAction();
  control->DoNotify(fnParent);
  DoNotify(fnOrder);
  // A notification handler may have moved the control again, so its index is looked up afresh.
  return control->parent_ == this ? IndexOf(control) : -1;
}

void TVektControl::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  TVektControl* child = children_[index];
  // Under Remove, or for a child already being destroyed, the child is only unlinked; otherwise
  // deleting a child destroys it.
  if ((child->state_ & csDestroying) || (state_ & csRemoving)) {
    child->parent_ = nullptr;
    // A removed child that lives on becomes parentless in its own panel.
    if (!(child->state_ & csDestroying) && child->owner_) child->owner_->AddParentless(child);
    if (owner_) owner_->Unselect(child);
    children_.erase(children_.begin() + index);
    if (!(child->state_ & csMoving)) {
      child->DoNotify(fnParent);
      DoNotify(fnOrder);
    }
  } else {
    child->Destroy();
  }
}

void TVektControl::Remove(TVektControl* control) {
  // The flag is saved so that nested Remove calls restore it rather than clear it.
  uint8_t saved = state_ & csRemoving;
  state_ |= csRemoving;
  if (owner_) owner_->Unselect(control);
  control->Invalidate();
  DeleteChild(control);
  // Once unlinked, the control also loses its layer; AddChild sets it again or replaces it.
  if (control->parent_ != this) {
    control->parent_ = nullptr;
    control->layer_ = nullptr;
  }
  state_ = (state_ & ~csRemoving) | saved;
}

void TVektControl::DeleteAll() {
  // Backwards, and with the bound checked again, because destroying one child may take others out
  // of the list.
  for (int i = Count() - 1; i >= 0; --i)
    if (i < Count()) Delete(i);
}

void TVektControl::ChangeOrder(int curIndex, int newIndex) {
  // Equal or out-of-range indices are ignored, not raised.
  if (curIndex == newIndex || curIndex < 0 || curIndex >= Count() || newIndex < 0 || newIndex >= Count()) return;
  TVektControl* child = children_[curIndex];
  THistory* h = owner_ ? owner_->History() : nullptr;
  const THistoryActionClass* cls = owner_ ? owner_->HistoryClass(vhcOrder) : nullptr;
  // The old order is recorded before it changes.
  if (h && cls) h->RecordAction(cls, child);
  children_.erase(children_.begin() + curIndex);
  children_.insert(children_.begin() + newIndex, child);
  child->Invalidate();
  DoNotify(fnOrder);
}

void TVektControl::SetLayer(TVektLayer* layer) {
  // Refused without a panel, for a layer of another panel, or while the property list reports
  // Layer read-only.
  if (layer == layer_ || !owner_ || (layer && layer->Owner() != owner_) || props_->IsReadOnly(layerProp_)) return;
  layerProp_->DoBeforeChanged();
  layer_ = layer;
  layerProp_->DoChanged();
  // Moving onto a layer that cannot be selected drops the selection.
  if (!IsSelectable()) SetSelected(false);
  for (TVektControl* c : children_) c->SetLayer(layer);
  Invalidate();
}

void TVektControl::SetOwner(TVektPanelLink* panel) {
  if (panel == owner_) return;
  Invalidate();
  // Leaving a panel is recorded there as a destroy; the ID goes back and leaves the index.
  if (owner_) {
    const THistoryActionClass* cls = owner_->HistoryClass(vhcControlDestroy);
    THistory* h = owner_->History();
    if (h && cls && h->BeginAction(cls, this, true)) h->EndAction();
    if (!parent_) owner_->RemoveParentless(this);
    if (uint32_t id = GetID()) owner_->ReleaseID(id);
    UpdateIdIndex(0);
  }
  // A parent left in the old panel cannot keep this child.
  if (parent_ && parent_->owner_ != panel) {
    parent_->Remove(this);
    // Removing listed it as parentless in the panel it is leaving.
    if (owner_) owner_->RemoveParentless(this);
  }
  props_->History = nullptr;
  owner_ = panel;
  if (owner_) {
    uint32_t id = GetID();
    // The old ID is kept if the new panel accepts it; otherwise a new one is assigned.
    if (id && !owner_->UseID(id)) owner_->AssignNewID(this);
    UpdateIdIndex(GetID());
    props_->History = owner_->History();
    if (!parent_) owner_->AddParentless(this);
    const THistoryActionClass* cls = owner_->HistoryClass(vhcControlCreate);
    THistory* h = owner_->History();
    if (h && cls && h->BeginAction(cls, this, true)) h->EndAction();
  }
  // Children follow, each recording its own destroy and create.
  for (TVektControl* c : children_) c->SetOwner(panel);
  Invalidate();
}

TVektControl* TVektControl::ControlAtPoint(int32_t x, int32_t y) {
  // Starts from the last child, which is painted on top, so the topmost hit wins; only direct
  // children are tested.
  for (int i = Count() - 1; i >= 0; --i) {
    TVektControl* c = children_[i];
    if (c->GetVisible() && c->IsSelectable() && c->IsPointInside(x, y)) return c;
  }
  return nullptr;
}

bool TVektControl::IsSelectable() {
  if (!selectable_->GetValue()) return false;
  if (layer_ && !IsLayerSelectable(layer_)) return false;
  // Any ancestor that is not selectable makes the control unselectable; only the control's own
  // layer is checked.
  for (TVektControl* c = parent_; c; c = c->parent_)
    if (!c->selectable_->GetValue()) return false;
  return true;
}

void TVektControl::SetSelected(bool v) {
  if (!owner_) return;
  if (v) owner_->Select(this);
  else owner_->Unselect(this);
}

// --- geometry ---

TRect TVektControl::GetDocRect() const {
  // Ancestor offsets are summed in 64 bits, so deep trees near the ends of the range saturate
  // instead of wrapping.
  int64_t l = GetLeft(), t = GetTop();
  for (TVektControl* c = parent_; c; c = c->parent_) {
    l += c->GetLeft();
    t += c->GetTop();
  }
  return Rect(Clamp32(l), Clamp32(t), ClampedSum(l, GetWidth()), ClampedSum(t, GetHeight()));
}

TRect TVektControl::GetClientRect() const {
  TRect r = GetDocRect();
  // Without a panel, client and document coordinates are the same.
  if (owner_) owner_->DocToClient(r);
  return r;
}

TPoint TVektControl::ControlToClient(TPoint p) const {
  int64_t x = p.X, y = p.Y;
  // Unlike GetDocRect, the loop starts at this control, since P is relative to this control's
  // corner.
  for (const TVektControl* c = this; c; c = c->parent_) {
    x += c->GetLeft();
    y += c->GetTop();
  }
  p = Point(Clamp32(x), Clamp32(y));
  if (owner_) owner_->DocToClient(p);
  return p;
}

TPoint TVektControl::ClientToControl(TPoint p) const {
  if (owner_) owner_->ClientToDoc(p);
  int64_t x = p.X, y = p.Y;
  for (const TVektControl* c = this; c; c = c->parent_) {
    x -= c->GetLeft();
    y -= c->GetTop();
  }
  return Point(Clamp32(x), Clamp32(y));
}

void TVektControl::SetDocRect(const TRect& rect) {
  int64_t dx = 0, dy = 0;
  // The parents' offset is subtracted, because Rect is given in absolute document units.
  for (TVektControl* c = parent_; c; c = c->parent_) {
    dx += c->GetLeft();
    dy += c->GetTop();
  }
  // Inside one update, the four setters produce a single fnRect.
  BeginUpdate();
  {
    plat::OnFailure undo("Ending the update after a failed TVektControl::SetDocRect", [&] { EndUpdate(); });
    SetLeft(Clamp32(rect.Left - dx));
    SetTop(Clamp32(rect.Top - dy));
    SetWidth(rect.Width());
    SetHeight(rect.Height());
  }
  EndUpdate();
}

TRect TVektControl::GetRefreshRect(int32_t refX, int32_t refY) {
  // The base refresh area is just the box placed at the reference point; clones widen it by their
  // source's margins.
  return Rect(refX, refY, ClampedSum(refX, GetWidth()), ClampedSum(refY, GetHeight()));
}

bool TVektControl::IsPointInside(int32_t x, int32_t y) {
  TRect r = GetClientRect();
  // Right and Bottom are exclusive.
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

TPoint TVektControl::GetAnchorPoint() {
  TRect r = GetClientRect();
  return Point(r.Left, r.Top);
}

void TVektControl::GetLinkProps(TCustomProp*& linkA, TCustomProp*& linkB) { linkA = linkB = nullptr; }

TPoint TVektControl::GetDefaultLinkPoint(int) { return {}; }

TPointType TVektControl::GetPointType(int index) {
  // By default, the last point ends the figure, closed when solid, and every other point is a
  // node.
  if (index == GetPointCount() - 1) return GetIsSolid() ? ptEndNodeClose : ptEndNode;
  return ptNode;
}

int TVektControl::GetNodeIndex(int pointIndex) {
  // Counts the non-control points before this one: with types [node, control, control, node],
  // point 3 is node 1.
  if (GetPointType(pointIndex) == ptControl) return -1;
  int n = 0;
  for (int i = 0; i < pointIndex; ++i)
    if (GetPointType(i) != ptControl) ++n;
  return n;
}

int TVektControl::GetPointIndex(int nodeIndex) {
  int n = 0, count = GetPointCount();
  for (int i = 0; i < count; ++i) {
    if (GetPointType(i) == ptControl) continue;
    // The inverse of GetNodeIndex; -1 when the node index lies past the last node.
    if (n++ == nodeIndex) return i;
  }
  return -1;
}

void TVektControl::EndFigure(bool closed) {
  // Marks the last non-control point as the figure's end; with no such point, nothing changes.
  for (int i = GetPointCount() - 1; i >= 0; --i)
    if (GetPointType(i) != ptControl) {
      SetPointType(i, closed ? ptEndNodeClose : ptEndNode);
      return;
    }
}

int TVektControl::NodeCount() {
  int n = 0, count = GetPointCount();
  for (int i = 0; i < count; ++i)
    if (GetPointType(i) != ptControl) ++n;
  return n;
}

TPoint TVektControl::GetNodePoint(int nodeIndex) {
  int i = GetPointIndex(nodeIndex);
  // A missing node gives (0,0).
  return i < 0 ? TPoint{} : GetPoint(i);
}

void TVektControl::GetTransformedPoints(int32_t x, int32_t y, TPointArray& points, int32_t scale) {
  TRect r = GetDocRect();
  int count = GetPointCount();
  points.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TPoint p = GetPoint(i);
    // Each point is scaled from its absolute position, the same way as the corner, and x, y give
    // the corner's client pixel.
    points[i] = Point(ScaleFromCorner(p.X, r.Left, scale, x), ScaleFromCorner(p.Y, r.Top, scale, y));
  }
}

void TVektControl::GetCreateInfo(TVektCreateInfo& info) {
  info.DragPoint = false;
  info.PointIndex = 0;
  info.Flag = 0;
}

bool TVektControl::IsValidName(bool checkEmpty, bool checkUnique) {
  std::string name = GetName();
  if (checkEmpty && name.empty()) return false;
  // Uniqueness is checked among siblings only; a control without a parent always counts as unique.
  if (checkUnique && parent_)
    for (TVektControl* c : parent_->children_)
      if (c != this && c->GetName() == name) return false;
  return true;
}

// --- path point editing defaults ---

bool TVektControl::MovePathPoint(int index, TPoint delta, bool smooth, bool symmetric, const TSelectedArray* selected) {
  int count = GetPointCount();
  // A negative index works only through a selection; an index past the last point fails.
  if (index >= count) return false;
  if (index < 0 || GetPointType(index) != ptControl) {
    // For a node, or for no index, a selection moves every selected point by Delta through
    // EditPoints.
    if (selected) return EditPoints(pfOffset, *selected, TPathEditDelta{delta.X, delta.Y, false});
    if (index < 0) return false;
    TPoint p = GetPoint(index);
    SetPoint(index, Point(p.X + delta.X, p.Y + delta.Y));
    return true;
  }
  TPoint moved = GetPoint(index);
  moved = Point(moved.X + delta.X, moved.Y + delta.Y);
  SetPoint(index, moved);
  // The opposite control point is adjusted only when smoothing or symmetry is asked for and path
  // info exists.
  const TPathInfo* info = (smooth || symmetric) ? GetPathInfo() : nullptr;
  if (!info) return true;
  const TPathFigureInfo* fig = nullptr;
  for (const TPathFigureInfo& f : info->Figures)
    if (index >= f.FirstNode && index <= f.LastPoint) fig = &f;
  if (!fig) return true;
  // The node this control point belongs to and the node's other control point.
  int node, opposite;
  // A control point just after a node belongs to that node, and its partner is the point before
  // the node, or the figure's last point when closed. Otherwise it belongs to the next node (the
  // first node, wrapping, for a closed figure), whose partner is the point after it.
  if (index > fig->FirstNode && GetPointType(index - 1) != ptControl) {
    node = index - 1;
    opposite = node > fig->FirstNode ? node - 1 : (fig->IsClosed ? fig->LastPoint : -1);
  } else {
    node = index + 1 <= fig->LastNode ? index + 1 : fig->FirstNode;
    if (index == fig->LastPoint && fig->IsClosed) node = fig->FirstNode;
    opposite = node + 1 <= fig->LastPoint ? node + 1 : -1;
  }
  if (opposite < 0 || opposite == index || GetPointType(opposite) != ptControl) return true;
  TPoint n = GetPoint(node), o = GetPoint(opposite);
  long double mx = static_cast<long double>(n.X) - moved.X, my = static_cast<long double>(n.Y) - moved.Y;
  if (symmetric) {
    // Symmetric: the opposite point mirrors the moved one through the node, so node (10,10) and
    // moved (14,13) put the opposite point at (6,7).
    SetPoint(opposite, Point(ClampedSum(n.X, ClampTrunc(mx)), ClampedSum(n.Y, ClampTrunc(my))));
    return true;
  }
  long double movedDist = mx * mx + my * my;
  // A control point dragged onto its own node has no direction: the other
  // one keeps its place.
  if (movedDist == 0) return true;
  long double ox = static_cast<long double>(n.X) - o.X, oy = static_cast<long double>(n.Y) - o.Y;
  // Smooth: the opposite point keeps its own distance from the node but points away from the moved
  // one. k is that distance over the moved point's, so node (0,0), moved (3,4) and an opposite
  // point 10 away give k = 2 and the opposite point at (-6,-8).
  long double k = std::sqrt((ox * ox + oy * oy) / movedDist);
  SetPoint(opposite, Point(ClampedSum(n.X, ClampRound(mx * k)), ClampedSum(n.Y, ClampRound(my * k))));
  return true;
}

bool TVektControl::MovePathSegment(int index, int nextIndex, double t, TPoint delta) {
  int count = GetPointCount();
  if (index == nextIndex || index < 0 || nextIndex < 0 || index >= count || nextIndex >= count || (delta.X == 0 && delta.Y == 0))
    return false;
  // A control point after Index makes the segment a cubic curve, which is bent by moving its two
  // control points.
  bool curved = index + 1 < count && GetPointType(index + 1) == ptControl;
  // Near either end, 3t(1-t) goes to zero, so a curve drag there is refused.
  if (curved && (t < 0.00001 || t > 0.99999)) return false;
  BeginUpdate();
  {
    plat::OnFailure undo("Ending the update after a failed TVektControl::MovePathSegment", [&] { EndUpdate(); });
    if (curved && index + 2 < count) {
      // Moving both control points by d moves the curve point at t by 3t(1-t)*d, so d = Delta /
      // (3t(1-t)). At t = 0.5, k = 4/3, and Delta (30,0) moves the controls by (40,0).
      double k = 1.0 / (3.0 * t * (1.0 - t));
      TPoint d = Point(ClampRound(delta.X * k), ClampRound(delta.Y * k));
      for (int i : {index + 1, index + 2}) {
        TPoint p = GetPoint(i);
        SetPoint(i, Point(ClampedSum(p.X, d.X), ClampedSum(p.Y, d.Y)));
      }
    } else {
      // A straight segment, or a curve without its second control point, moves both ends by Delta.
      for (int i : {index, nextIndex}) {
        TPoint p = GetPoint(i);
        SetPoint(i, Point(ClampedSum(p.X, delta.X), ClampedSum(p.Y, delta.Y)));
      }
    }
  }
  EndUpdate();
  return true;
}

// --- change protocol ---

bool TVektControl::IsRestoring() const {
  THistory* h = owner_ ? owner_->History() : nullptr;
  // True while the history replays an undo or redo whose source is this control; link point
  // updates are skipped then.
  return h && h->State() != hsIdle && h->State() != hsRecording && h->CurrentSource() == this;
}

bool TVektControl::BeginUpdate() {
  bool outermost = updateCount_ == 0;
  if (outermost) {
    // The outermost call repaints the old place and saves the rectangle. linkRect_ is left alone
    // during EndUpdate, so an update nested there keeps the rectangle the link points still have
    // to move from.
    Invalidate();
    rectPending_ = linkPointsPending_ = false;
    updateRect_ = GetDocRect();
    if (!(state_ & csInEndUpdate)) linkRect_ = updateRect_;
  }
  ++updateCount_;
  return outermost;
}

bool TVektControl::EndUpdate() {
  if (updateCount_ == 0) return false;
  uint8_t saved = state_ & csInEndUpdate;
  // The flag is saved and restored, so a nested EndUpdate started from a notification leaves it as
  // it found it.
  state_ |= csInEndUpdate;
  bool ended = --updateCount_ == 0;
  {
    plat::OnFailure undo("Restoring the state after a failed TVektControl::EndUpdate", [&] {
      state_ = (state_ & ~csInEndUpdate) | saved;
    });
    if (ended) {
      if (rectPending_) {
        // Each pending flag is cleared before its notification goes out, so a notification that
        // runs its own update can set it again.
        rectPending_ = false;
        DoNotify(fnRect);
      }
      if (linkPointsPending_) {
        linkPointsPending_ = false;
        DoNotify(fnLinkPoints);
      }
      // Repaints the new place; BeginUpdate repainted the old one.
      Invalidate();
    }
  }
  state_ = (state_ & ~csInEndUpdate) | saved;
  return ended;
}

// True only for the outermost call.
bool TVektControl::BeginGroupUpdate() { return ++groupUpdateCount_ == 1; }

bool TVektControl::EndGroupUpdate() {
  if (groupUpdateCount_ == 0) return false;
  return --groupUpdateCount_ == 0;
}

void TVektControl::Invalidate() {
  if (!props_) return;
  // Children are invalidated only when the panel's InvalidateControl returns true.
  if (owner_ && owner_->InvalidateControl(this))
    for (TVektControl* c : children_) c->Invalidate();
}

void TVektControl::DoNotify(uint8_t notify) {
  // Inside an update, rectangle and link point notifications are only remembered; EndUpdate sends
  // each once.
  if (notify == fnRect && updateCount_ > 0) {
    rectPending_ = true;
    return;
  }
  if (notify == fnLinkPoints && updateCount_ > 0) {
    linkPointsPending_ = true;
    return;
  }
  // History records the new geometry of this control and its whole subtree.
  if (notify == fnRect && owner_) RecordGeometryChange();
  if (notify == fnRect || notify == fnParent) {
    // A parent group realigns to the change, except during a group transform snapshot or while
    // loading.
    if (parent_ && parent_->Is(&TVektGroup::Class) && !(state_ & csTransformSnapshot) && !(owner_ && owner_->IsLoading()))
      static_cast<TVektGroup*>(parent_)->Realign();
    // Link points move from the last rectangle they matched to the current one, unless links are
    // frozen, as Transform does.
    if (linkFreeze_ == 0 && LinkPointCount() > 0) {
      TRect now = GetDocRect();
      TranslateLinkPoints(linkRect_, now);
      linkRect_ = now;
    }
  }
  if (owner_) owner_->DoNotify(this, notify);
  if (notifyLink_) notifyLink_->ControlNotify(this, notify);
}

void TVektControl::RecordGeometryChange() {
  THistory* h = owner_->History();
  // Nothing is recorded unless the history accepts records at this moment.
  if (!h || !h->IsRecordable()) return;
  const THistoryActionClass* rectClass = owner_->HistoryClass(vhcDocRect);
  const THistoryActionClass* pointsClass = owner_->HistoryClass(vhcPoints);
  if (!rectClass) return;
  auto record = [&](TVektControl* c) {
    // Controls with path points record their points; all others record their rectangle.
    const THistoryActionClass* cls = c->HasPathPoints() && pointsClass ? pointsClass : rectClass;
    h->RecordAction(cls, c);
  };
  bool opened = false;
  if (Count() > 0) {
    const THistoryActionClass* groupClass = owner_->HistoryClass(vhcPanelSizeMove);
    // With children, every record goes into one panel size/move group, unless a group is already
    // open.
    if (groupClass && !h->OpenGroup()) opened = h->BeginAction(groupClass, owner_, true) != nullptr;
    // Depth first in child order; each descendant is wrapped in its own update while it is
    // recorded.
    std::vector<TVektControl*> stack(children_.rbegin(), children_.rend());
    while (!stack.empty()) {
      TVektControl* c = stack.back();
      stack.pop_back();
      c->BeginUpdate();
      record(c);
      c->EndUpdate();
      stack.insert(stack.end(), c->children_.rbegin(), c->children_.rend());
    }
  }
  record(this);
  if (opened) h->EndAction();
}

void TVektControl::PropBeforeChanged(TPropList*, TCustomProp* prop) {
  if (prop == left_ || prop == top_ || prop == width_ || prop == height_) {
    if (updateCount_ == 0) {
      // Outside an update, the rectangle before the change is saved here, as BeginUpdate would
      // have done.
      updateRect_ = GetDocRect();
      if (LinkPointCount() > 0) linkRect_ = updateRect_;
    }
  } else if (prop == id_) {
    // ChangeID needs the old ID once the value has changed.
    oldId_ = id_->GetValue();
  }
  if (!prop->HasFlag(pfNoRepaint)) Invalidate();
  if (owner_) owner_->DoPropBeforeChanged(this, prop);
  if (notifyLink_) notifyLink_->PropNotify(prop, true);
}

void TVektControl::PropChanged(TPropList*, TCustomProp* prop) {
  // A width or height at or below zero is set to 1; that second change comes back through
  // PropChanged, which then sends fnRect.
  if (prop == width_ && width_->GetValue() <= 0) width_->SetValue(1);
  else if (prop == height_ && height_->GetValue() <= 0) height_->SetValue(1);
  else if (prop == left_ || prop == top_ || prop == width_ || prop == height_) DoNotify(fnRect);
  else if (prop == name_) DoNotify(fnName);
  else if (prop == id_) {
    // fnID goes out only if the panel accepts the new ID, but the index follows the value either
    // way.
    bool accepted = owner_ && id_->GetValue() != oldId_ && owner_->ChangeID(this, oldId_);
    UpdateIdIndex(GetID());
    if (accepted) DoNotify(fnID);
  } else if (prop == selectable_ && !selectable_->GetValue() && IsSelected()) {
    SetSelected(false);
  }
  if (!prop->HasFlag(pfNoRepaint)) Invalidate();
  if (owner_) owner_->DoPropChanged(this, prop);
  if (notifyLink_) notifyLink_->PropNotify(prop, false);
}

void TVektControl::PropStored(TPropList*, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Each value is saved only when it differs from its default: Tag nonzero, lists not empty,
  // ShowHint or Selectable false, Transparency above zero.
  if (prop == tag_) stored = tag_->GetValue() != 0;
  else if (prop == reference_) stored = reference_->GetScheme() != nullptr;
  else if (prop == hint_) stored = hint_->GetCount() > 0;
  else if (prop == userData_) stored = userData_->GetCount() > 0;
  else if (prop == showHint_) stored = !showHint_->GetValue();
  else if (prop == selectable_) stored = !selectable_->GetValue();
  else if (prop == transparency_) stored = transparency_->GetValue() > 0;
  else if (prop->PropType() == ptComplex && !subPropName.empty()) stored = prop->IsSubPropStored(subPropName);
}

void TVektControl::PropReadOnly(TPropList*, TCustomProp* prop, bool& readOnly) {
  if (!layer_) return;
  // A read-only layer locks every property. A layer that cannot move locks Left and Top, and the
  // resize check runs only for a layer that can move.
  if (layer_->ReadOnly()) {
    readOnly = true;
  } else if (!layer_->Moveable()) {
    if (prop == left_ || prop == top_) readOnly = true;
  } else if (!layer_->Resizable()) {
    if (prop == width_ || prop == height_) readOnly = true;
  }
}

// --- link points ---

TNotifyLink* TVektControl::GetNotifyLink() {
  // Created on demand, but never during destruction, when null may come back.
  if (!notifyLink_ && !(state_ & csDestroying)) notifyLink_ = std::make_unique<TNotifyLink>(this);
  return notifyLink_.get();
}

int TVektControl::AddLinkPoint(TPoint* point) {
  if (!linkPoints_) linkPoints_ = std::make_unique<std::vector<TPoint*>>();
  int i = IndexOfLinkPoint(point);
  if (i >= 0) return i;
  // Link points follow the rectangle from where it is now, not from where
  // it was when it last changed without any.
  if (linkPoints_->empty() && updateCount_ == 0) linkRect_ = GetDocRect();
  linkPoints_->push_back(point);
  DoNotify(fnLinkPoints);
  return static_cast<int>(linkPoints_->size()) - 1;
}

int TVektControl::IndexOfLinkPoint(const TPoint* point) const {
  if (!linkPoints_) return -1;
  auto it = std::find(linkPoints_->begin(), linkPoints_->end(), point);
  return it == linkPoints_->end() ? -1 : static_cast<int>(it - linkPoints_->begin());
}

void TVektControl::DeleteLinkPoint(int index) {
  if (!linkPoints_ || index < 0 || index >= LinkPointCount()) ListIndexError(index);
  linkPoints_->erase(linkPoints_->begin() + index);
  // The list is dropped once it is empty.
  if (linkPoints_->empty()) linkPoints_.reset();
  DoNotify(fnLinkPoints);
}

TPoint TVektControl::GetLinkPoint(int index) const {
  if (!linkPoints_ || index < 0 || index >= LinkPointCount()) ListIndexError(index);
  return *(*linkPoints_)[index];
}

void TVektControl::SetLinkPoint(int index, TPoint p) {
  if (!linkPoints_ || index < 0 || index >= LinkPointCount()) ListIndexError(index);
  *(*linkPoints_)[index] = p;
  DoNotify(fnLinkPoints);
}

void TVektControl::RemoveLinkPoint(TPoint* point) {
  int i = IndexOfLinkPoint(point);
  if (i >= 0) DeleteLinkPoint(i);
}

void TVektControl::TranslateLinkPoints(const TRect& oldRectRef, const TRect& newRectRef) {
  // Copies: the caller may pass the link rectangle, which BeginUpdate resets.
  const TRect oldRect = oldRectRef, newRect = newRectRef;
  // Skipped while the history restores this control.
  if (LinkPointCount() == 0 || oldRect == newRect || IsRestoring()) return;
  BeginUpdate();
  auto ratio = [](int32_t a, int32_t b) { return b == 0 ? 0.0L : static_cast<long double>(a) / b; };
  // During a group transform, points are mapped from the snapshot taken by BeginGroupTransform,
  // not from their current values, so the rounding of one step is not carried into the next.
  bool fromSnapshot = (state_ & csTransformSnapshot) && transformLinkPoints_.size() == linkPoints_->size();
  const TRect& from = fromSnapshot ? transformRect_ : oldRect;
  // Each point keeps its relative place in the box: from (0,0,100,100) to (0,0,200,100), x = 30
  // goes to 60. A box of zero width or height maps that axis onto the new Left or Top.
  long double kx = ratio(newRect.Width(), from.Width()), ky = ratio(newRect.Height(), from.Height());
  for (size_t i = 0; i < linkPoints_->size(); ++i) {
    TPoint src = fromSnapshot ? transformLinkPoints_[i] : *(*linkPoints_)[i];
    *(*linkPoints_)[i] = Point(ClampedSum(ClampRound(kx * (static_cast<long double>(src.X) - from.Left)), newRect.Left),
                               ClampedSum(ClampRound(ky * (static_cast<long double>(src.Y) - from.Top)), newRect.Top));
  }
  // EndUpdate sends fnLinkPoints once.
  linkPointsPending_ = true;
  EndUpdate();
}

void TVektControl::TransformLinkPoints(const TVektTransformParams& params) {
  if (LinkPointCount() == 0 || IsRestoring()) return;
  BeginUpdate();
  for (int i = 0; i < LinkPointCount(); ++i) SetLinkPoint(i, RotatePoint(GetLinkPoint(i), params));
  EndUpdate();
}

// --- transforms ---

void TVektControl::Transform(const TVektTransformParams& params) {
  // Links are frozen so SetDocRect does not stretch the link points; they are rotated afterwards
  // with the same parameters.
  FreezeLinks();
  {
    plat::OnFailure undo("Unfreezing the links after a failed TVektControl::Transform", [&] { UnfreezeLinks(); });
    SetDocRect(RotateRect(GetDocRect(), params));
  }
  UnfreezeLinks();
  TransformLinkPoints(params);
}

void TVektControl::TransformAll(const TVektTransformParams& params) {
  Invalidate();
  // Children first, then this control.
  for (int i = 0; i < Count(); ++i) children_[i]->TransformAll(params);
  Transform(params);
}

void TVektControl::BeginResize() { updateRect_ = GetDocRect(); }

void TVektControl::BeginGroupTransform(TPoint origin) {
  if (state_ & csTransformSnapshot) return;
  state_ |= csTransformSnapshot;
  transformOrigin_ = origin;
  // The snapshot is relative to the group's origin, and is taken for this control and every
  // descendant.
  transformRect_ = OffsetRect(GetDocRect(), -static_cast<int64_t>(origin.X), -static_cast<int64_t>(origin.Y));
  transformLinkPoints_.clear();
  for (int i = 0; i < LinkPointCount(); ++i) {
    TPoint p = GetLinkPoint(i);
    transformLinkPoints_.push_back(Point(p.X - origin.X, p.Y - origin.Y));
  }
  for (TVektControl* c : children_) c->BeginGroupTransform(origin);
}

void TVektControl::EndGroupTransform() {
  if (!(state_ & csTransformSnapshot)) return;
  transformLinkPoints_.clear();
  for (TVektControl* c : children_) c->EndGroupTransform();
  state_ &= ~csTransformSnapshot;
}

void TVektControl::MirrorTransformPoints(bool horizontal, bool vertical) {
  if (!(state_ & csTransformSnapshot)) return;
  const TRect& r = transformRect_;
  for (TPoint& p : transformLinkPoints_) {
    // Mirrors around the centre of the snapshot rectangle: with Left 10 and Width 20, x = 15 goes
    // to 25.
    if (horizontal) p.X = r.Left * 2 + r.Width() - p.X;
    if (vertical) p.Y = r.Top * 2 + r.Height() - p.Y;
  }
}

// --- painting ---

void TVektControl::DoHint(std::string& hintText, bool& isShowHint) {
  // The hint is fetched only when both the caller and ShowHint allow it.
  if (isShowHint && showHint_->GetValue()) hint_->GetText(hintText);
}

void TVektControl::Paint(TVektCanvas&, const TRect&) {}

void TVektControl::PaintAll(TVektCanvas& canvas, int32_t paintX, int32_t paintY) {
  // A hidden control, or one on a hidden layer, paints nothing, children included.
  if (!GetVisible() || (layer_ && !layer_->GetVisible())) return;
  if (!noClipTest_) {
    TRect r = GetRefreshRect(paintX, paintY);
    if (owner_) owner_->DocToClient(r);
    // Culled when its refresh area, in client pixels, misses the panel's paint rectangle; without
    // a panel every control is culled.
    if (!Intersects(NormalizeRect(r), owner_ ? owner_->PaintRect() : TRect{})) return;
  }
  // Percentages; a document may hold any integer.
  int t = std::clamp(GetTransparency(), 0, 100);
  if (layer_ && layer_->GetTransparency() > 0) {
    int l = std::min(layer_->GetTransparency(), 100);
    // Layer transparency compounds: a control at 50 % on a 20 % layer gives 50*80/100 + 20 = 60 %.
    t = t * (100 - l) / 100 + l;
  }
  TVektCanvas* target = &canvas;
  std::unique_ptr<TAlphaBuffer> own;
  TAlphaBuffer* buffer = nullptr;
  // Buffering 1 forces an alpha buffer, and 0 uses one only for transparency outside exports; any
  // other value never buffers.
  if (Buffering == 1 || (Buffering == 0 && t > 0 && !(owner_ && owner_->IsExporting()))) {
    TAlphaBuffer* panelBuffer = owner_ ? owner_->AlphaBuffer() : nullptr;
    // The panel's shared buffer is used when free; a nested buffered paint gets its own buffer,
    // built on the panel's.
    if (panelBuffer && !panelBuffer->IsOpen()) {
      buffer = panelBuffer;
    } else {
      own = std::make_unique<TAlphaBuffer>(panelBuffer);
      buffer = own.get();
    }
    // If the buffer cannot begin, painting goes straight to the canvas.
    if (buffer->BeginPaint(&canvas, owner_ ? owner_->PaintRect() : TRect{})) target = buffer->Canvas();
    else buffer = nullptr;
  }
  paintBuffer_ = buffer;
  {
    plat::OnFailure undo("Ending the paint after a failed TVektControl::PaintAll", [&] {
      if (buffer) buffer->EndPaint(t);
      paintBuffer_ = nullptr;
    });
    if (!nonVisual_) {
      TRect r = Rect(paintX, paintY, ClampedSum(paintX, GetWidth()), ClampedSum(paintY, GetHeight()));
      if (owner_) owner_->DocToClient(r);
      Paint(*target, r);
    }
    // Children paint after this control, so they lie on top, at offsets added to its paint
    // position.
    for (size_t i = 0; i < children_.size(); ++i) {
      TVektControl* c = children_[i];
      c->PaintAll(*target, ClampedSum(paintX, c->GetLeft()), ClampedSum(paintY, c->GetTop()));
    }
  }
  // The whole subtree is blended in with the transparency once it has been painted.
  if (buffer) buffer->EndPaint(t);
  paintBuffer_ = nullptr;
}

// --- document blocks ---

void TVektControl::SaveToFiler(TVektFiler& filer, const std::string& indent) {
  // Writes "object Name: Class", the properties and the children indented two more spaces, then
  // "end".
  filer.WriteLine(indent + "object " + GetName() + ": " + ClassName());
  props_->SaveToFiler(filer, indent + "  ", false);
  for (TVektControl* c : children_) c->SaveToFiler(filer, indent + "  ");
  filer.WriteLine(indent + "end");
  // Progress counts one per saved control.
  filer.SetSaveProgress(filer.SaveProgress() + 1);
}

void TVektControl::LoadFromFiler(TVektFiler& filer) {
  if (owner_) owner_->BeginLoading();
  state_ |= csLoading;
  {
    plat::OnFailure undo("Ending the load after a failed TVektControl::LoadFromFiler", [&] {
      state_ &= ~csLoading;
      if (owner_) owner_->EndLoading();
    });
    TVektFilerBlock block(filer);
    std::string line;
    while (filer.ReadLine(line)) {
      // Under StrBeginsWith an empty line agrees with "end" too, so it also ends the block.
      if (StrBeginsWith(line, "end")) break;
      if (filer.OpensLibrary(line)) {
        // Library blocks are skipped whole.
        filer.SkipBlock();
      } else if (StrBeginsWith(line, "object")) {
        // The panel creates child objects under this control; without a panel they are skipped.
        if (owner_) owner_->LoadControl(filer, this, false, line);
        else filer.SkipBlock();
      } else {
        // Every other line is a property; deferred values wait in the panel's reference list.
        props_->LoadPropRefs(filer, line, owner_ ? owner_->RefList() : nullptr);
      }
    }
  }
  state_ &= ~csLoading;
  if (owner_) owner_->EndLoading();
  DoNotify(fnLoaded);
}

void TVektControl::AssignStyle(TVektControl* source) {
  if (!source) return;
  for (const char* name : {"Pen", "Brush"}) {
    // Pen and Brush are copied only where both controls have a property of the matching type.
    TCustomProp* mine = name[0] == 'P' ? static_cast<TCustomProp*>(FindPropAs<TPenProp>(name)) : FindPropAs<TBrushProp>(name);
    TCustomProp* theirs =
        name[0] == 'P' ? static_cast<TCustomProp*>(source->FindPropAs<TPenProp>(name)) : source->FindPropAs<TBrushProp>(name);
    if (mine && theirs) mine->Assign(theirs);
  }
  SetTransparency(source->GetTransparency());
}

// --- accessors ---

uint32_t TVektControl::GetID() const { return id_->GetValue(); }
void TVektControl::SetID(uint32_t v) { id_->SetValue(v); }
std::string TVektControl::GetName() const { return name_->Value(); }
void TVektControl::SetName(const std::string& v) { name_->SetValue(v); }
int32_t TVektControl::GetLeft() const { return left_->GetValue(); }
int32_t TVektControl::GetTop() const { return top_->GetValue(); }
int32_t TVektControl::GetWidth() const { return width_->GetValue(); }
int32_t TVektControl::GetHeight() const { return height_->GetValue(); }
void TVektControl::SetLeft(int32_t v) { left_->SetValue(v); }
void TVektControl::SetTop(int32_t v) { top_->SetValue(v); }
void TVektControl::SetWidth(int32_t v) { width_->SetValue(v); }
void TVektControl::SetHeight(int32_t v) { height_->SetValue(v); }
bool TVektControl::GetVisible() const { return visible_->GetValue(); }
void TVektControl::SetVisible(bool v) { visible_->SetValue(v); }
int32_t TVektControl::GetTransparency() const { return transparency_->GetValue(); }
void TVektControl::SetTransparency(int32_t v) { transparency_->SetValue(v); }

void TVektControl::SetFlagBits(TCustomProp* prop, uint8_t flags) { prop->SetFlags(flags); }

void TVektControl::UpdateIdIndex(uint32_t id) {
  // The panel's index is told of the move from the old ID to the new one; without a panel, the
  // indexed ID is reset to 0.
  if (owner_ && id != indexedId_) owner_->ReindexControl(this, indexedId_, id);
  indexedId_ = owner_ ? id : 0;
}
