// The panel's notifications, identity of its controls, automatic names, the
// loading bracket, the selection list and the empty and new document.

#include <algorithm>
#include <cstdlib>
#include <set>

#include "VektGrid.h"
#include "VektHistory.h"
#include "VektValueProps.h"
#include "VektLayers.h"
#include "VektPanel.h"
#include "VektSchemes.h"
#include "VektTreeWalk.h"
#include "VektUtils.h"

// Structural notifications (order, layers, schemes, creation, destruction) mark the document
// modified; selection and other notifications leave the flag alone. A destroyed control is then
// cleared from every reference the panel holds (mouse, deep mouse and hint control, the selection,
// the active scheme and layer) before any listener hears of it.
void TVektPanel::DoNotify(TVektControl* control, uint8_t notify) {
  switch (notify) {
    case fnOrder: case fnLayers: case fnSchemes: case fnCreated: case fnDestroyed: Modified = true; break;
    default: break;
  }
  if (notify == fnDestroyed && control) {
    // When the destroyed control was the mouse control, both mouse references clear; when it was
    // only the deep one, the mouse control stays and the deep reference clears.
    if (control == mouseControl_) SetMouseControl(nullptr, nullptr);
    if (control == deepMouseControl_) SetMouseControl(mouseControl_, nullptr);
    if (control == hintControl_) hintControl_ = nullptr;
    Unselect(control);
    // A scheme or layer can go while active from outside its root (one that
    // made itself the default inside a damaged document): never keep it.
    if (control == activeScheme_) {
      // The replacement is the first scheme of the root that is not the one going; when there is
      // none, no scheme is active.
      TVektCustomScheme* next = nullptr;
      for (int i = 0; i < schemes_->Count() && !next; ++i)
        if (schemes_->Children(i) != control) next = schemes_->GetScheme(i);
      SetActiveScheme(next);
    }
    if (control == activeLayer_) {
      TVektLayer* next = nullptr;
      for (int i = 0; i < layers_->Count() && !next; ++i)
        if (layers_->Children(i) != control) next = layers_->GetLayer(i);
      SetActiveLayer(next);
    }
  }
  // Controls outside the document reach OnNotify only with their destruction; the link hears every
  // notification. A null control counts as inside, so notifications about no control reach
  // OnNotify.
  if (OnNotify && (notify == fnDestroyed || !IsOutsideDocument(control))) OnNotify(this, control, notify);
  notifyLink_.ControlNotify(control, notify);
}

void TVektPanel::DoPropBeforeChanged(TVektControl* control, TCustomProp* prop) {
  if (OnPropBeforeChanged) OnPropBeforeChanged(control, prop);
}

void TVektPanel::DoPropChanged(TVektControl* control, TCustomProp* prop) {
  Modified = true;
  if (OnPropChanged) OnPropChanged(control, prop);
}

// Read-only identifiers and nested calls are left alone. While receivingId_ is set, ChangeID
// returns false for that control, so the identifier taken from the pool here is not handled a
// second time there.
void TVektPanel::AssignNewID(TVektControl* control) {
  if (receivingId_ || !control || (control->IDProp()->Flags() & pfReadOnly)) return;
  receivingId_ = control;
  control->SetID(static_cast<uint32_t>(pool_.NextId()));
  receivingId_ = nullptr;
}

// Takes the control's new identifier from the pool and gives the old one back. A new identifier of
// 0 only releases the old one. With a read-only identifier nothing changes hands: the answer is
// whether the new one is still free. Example: old 7, new 12 already used, so the control goes back
// to 7; with old 0 it gets the pool's next identifier instead.
bool TVektPanel::ChangeID(TVektControl* control, uint32_t oldId) {
  if (!control || control == receivingId_) return false;
  uint32_t newId = control->GetID();
  if (newId == 0) {
    pool_.Release(oldId);
    return true;
  }
  if ((control->IDProp()->Flags() & pfReadOnly)) return !pool_.IsUsed(newId);
  receivingId_ = control;
  if (pool_.Use(newId)) {
    pool_.Release(oldId);
  } else {
    // Taken by another control: the old identifier stays.
    control->SetID(oldId ? oldId : static_cast<uint32_t>(pool_.NextId()));
  }
  receivingId_ = nullptr;
  // While loading, references that name the identifier from the file are mapped to the one the
  // control ended with. It is the same number when that identifier was free.
  if (IsLoading()) control->Props().AddIdMapping(newId, control->GetID());
  return true;
}

// The pool is checked before the index. With within given, only within itself or one of its
// descendants is returned.
TVektControl* TVektPanel::FindControlByID(uint32_t id, TVektControl* within) {
  if (!pool_.IsUsed(id)) return nullptr;
  // The index holds every control of this panel by its identifier.
  TVektControl* c = IndexedControl(id);
  if (!c) return nullptr;
  if (within) return within == c || within->IsAncestorOf(c) ? c : nullptr;
  return c;
}

// Each control is held at most once.
void TVektPanel::AddParentless(TVektControl* control) {
  // The roots and the grid are made before the panel knows them.
  if (!control || control->Is(&TVektSchemes::Class) || control->Is(&TVektLayers::Class) ||
      control->Is(&TVektGrid::Class))
    return;
  if (std::find(parentless_.begin(), parentless_.end(), control) == parentless_.end()) parentless_.push_back(control);
}

void TVektPanel::RemoveParentless(TVektControl* control) {
  if (!control) return;
  std::erase(parentless_, control);
}

// Parentless controls are searched first, then their descendants, so a parentless control wins
// over a descendant with the same identifier.
TVektControl* TVektPanel::FindParentlessByID(uint32_t id) {
  for (TVektControl* c : parentless_)
    if (c->GetID() == id) return c;
  for (TVektControl* c : parentless_)
    if (TVektControl* x = c->FindByID(id)) return x;
  return nullptr;
}

// Outside means the topmost ancestor is neither the schemes root nor the layers root. Null is
// never outside.
bool TVektPanel::IsOutsideDocument(TVektControl* control) {
  if (!control) return false;
  TVektControl* top = control->Topmost();
  return top != schemes_ && top != layers_;
}

// The base is the class name without its "TVekt" prefix, or without a lone leading "T":
// "TVektText" gives "Text", "TFoo" gives "Foo". While loading, or without withNumber, the name is
// the base alone. Otherwise every other control whose name is the base followed by a positive
// number is collected, from scope or from both roots.
void TVektPanel::GenerateAutoName(TVektControl* control, TVektControl* scope, std::string& name, bool withNumber) {
  std::string base = control->ClassName();
  base = base.size() > 5 && base.rfind("TVekt", 0) == 0 ? base.substr(5) : (!base.empty() && base[0] == 'T' ? base.substr(1) : base);
  name = base;
  if (!withNumber || IsLoading()) return;
  std::set<long> used;
  auto collect = [&](TVektControl* root) {
    TPassControlRec rec;
    for (TVektControl* c = BeginPassControl(root, rec); c; c = NextPassControl(rec, false)) {
      if (c == control) continue;
      std::string n = c->GetName();
      if (n.size() <= base.size() || n.compare(0, base.size(), base) != 0) continue;
      char* end = nullptr;
      long v = std::strtol(n.c_str() + base.size(), &end, 10);
      // Only names whose whole rest is a number count. "Text02" counts as 2; "Text2a" and "Text0"
      // do not.
      if (end && *end == '\0' && v > 0) used.insert(v);
    }
  };
  if (scope) {
    collect(scope);
  } else {
    collect(schemes_);
    collect(layers_);
  }
  // The set is sorted, so k stops at the first gap: {1,2,4} gives 3, {2} gives 1, and an empty set
  // gives 1.
  long k = 1;
  for (long v : used) {
    if (v != k) break;
    ++k;
  }
  name = base + std::to_string(k);
}

// Counts the control and all its descendants, recursively; null counts 0.
int TVektPanel::CountControls(TVektControl* control) {
  if (!control) return 0;
  int n = 1;
  for (int i = 0; i < control->Count(); ++i) n += CountControls(control->Children(i));
  return n;
}

void TVektPanel::BeginLoading() { ++loadingCount_; }

// An end without a begin is ignored. References resolve only when the outermost loading bracket
// closes.
void TVektPanel::EndLoading() {
  if (loadingCount_ <= 0) return;
  if (--loadingCount_ == 0) refs_.ResolveAll();
}

// Non-positive values and the current value are ignored. The schemes root's property is written
// only when it differs. Connectors are collected first and rerouted afterwards, so rerouting never
// runs inside the tree walk.
void TVektPanel::SetConnectorsMinGap(int32_t value) {
  if (value == connectorsMinGap_ || value <= 0) return;
  connectorsMinGap_ = value;
  if (schemes_->ConnectorsMinGapProp()->GetValue() != value) schemes_->ConnectorsMinGapProp()->SetValue(value);
  std::vector<TVektControl*> connectors;
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(schemes_, rec); c; c = NextPassControl(rec, false))
    if (c->GetClass()->Flags & vcfConnector) connectors.push_back(c);
  for (TVektControl* c : connectors) c->Reroute();
}

// Runs without recording and clears the history and references. The active scheme and layer are
// set to null before their roots are emptied, so the deletions never make DoNotify search for
// replacements.
void TVektPanel::EmptyDocument() {
  TNoRecording off(history_.get());
  history_->Clear();
  refs_.Clear();
  UnselectAll();
  SetActiveScheme(nullptr);
  schemes_->DeleteAll();
  SetActiveLayer(nullptr);
  layers_->DeleteAll();
}

// Leaves exactly one new scheme and one new layer, both active.
void TVektPanel::NewDocument() {
  TNoRecording off(history_.get());
  EmptyDocument();
  SetActiveScheme(TVektControl::New<TVektScheme>(this, schemes_));
  SetActiveLayer(layers_->NewLayer());
}

// --- selection ---

void TVektPanel::Select(TVektControl* control) {
  // The set rejects duplicates. selection_ keeps the order in which controls were selected.
  if (!control || !selectedSet_.insert(control).second) return;
  selection_.push_back(control);
  control->Invalidate();
  DoNotify(control, fnSelect);
}

// A control that is destroying is not invalidated.
void TVektPanel::Unselect(TVektControl* control) {
  if (!control || selectedSet_.erase(control) == 0) return;
  // From the back: the last selected goes first when a selection is emptied.
  auto it = std::find(selection_.rbegin(), selection_.rend(), control);
  selection_.erase(std::next(it).base());
  if (!(control->State() & csDestroying)) control->Invalidate();
  DoNotify(control, fnSelect);
}

// The bracket gives listeners one begin and one end for the whole emptying.
void TVektPanel::UnselectAll() {
  BeginSelectionUpdate();
  while (!selection_.empty()) Unselect(selection_.back());
  EndSelectionUpdate();
}

// Brackets nest; only the outermost begin calls OnBeginSelectionUpdate.
void TVektPanel::BeginSelectionUpdate() {
  if (selectionUpdate_++ == 0 && OnBeginSelectionUpdate) OnBeginSelectionUpdate(this);
}

// An end without a begin is ignored; only the outermost end calls OnEndSelectionUpdate.
void TVektPanel::EndSelectionUpdate() {
  if (selectionUpdate_ > 0 && --selectionUpdate_ == 0 && OnEndSelectionUpdate) OnEndSelectionUpdate(this);
}
