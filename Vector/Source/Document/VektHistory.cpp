/*
 * Records undo and redo steps as a list of actions, with a position marking the last step done;
 * actions are created through registered class descriptors, and groups nest further actions under
 * one entry. BeginAction creates an action, either in the open group or at the end of the list
 * after dropping the redo tail. It then lets handlers initialise and caption the action and starts
 * its recording. EndAction or CancelAction later closes or removes the innermost recording level,
 * one level per call. Undo and Redo ask OnGetActionSource for the object to act on and skip the
 * step unless it is enabled; groups replay their children the same way, in reverse order for undo.
 */
#include "VektHistory.h"

#include <QBuffer>
#include <algorithm>
#include <set>

#include "ScopeGuard.h"
#include "VektScopes.h"

namespace {

// A function-local static, built on first use, so classes registered during the static
// initialisation of other files find it ready; THistoryGroup is in it from the start, so groups
// can always be begun.
std::set<const THistoryActionClass*>& Registry() {
  static std::set<const THistoryActionClass*> registry{&THistoryGroup::Class};
  return registry;
}

}  // namespace

bool THistoryActionClass::InheritsFrom(const THistoryActionClass* other) const {
  // The chain starts at the class itself, so every class inherits from itself.
  for (const THistoryActionClass* c = this; c; c = c->Base)
    if (c == other) return true;
  return false;
}

// Only THistoryGroup gets a factory; these two pass nullptr.
const THistoryActionClass THistoryAction::Class{"THistoryAction", nullptr, nullptr};
const THistoryActionClass TIdHistoryAction::Class{"TIdHistoryAction", &THistoryAction::Class, nullptr};
const THistoryActionClass THistoryGroup::Class{
    "THistoryGroup", &THistoryAction::Class,
    [](THistory* h, THistoryGroup* p) -> std::unique_ptr<THistoryAction> { return std::make_unique<THistoryGroup>(h, p); }};

// --- THistoryAction ---

bool THistoryAction::BeginState(uint8_t state) {
  // Entering the current state again fails.
  if (state == state_) return false;
  // Recording, undoing and redoing, and any state coded between them, can only start from idle, so
  // an action never records while it replays, or the reverse.
  if (state >= hsRecording && state <= hsRedoing && state_ != hsIdle) return false;
  SetState(state);
  return true;
}

bool THistoryAction::EndState() {
  if (state_ == hsIdle) return false;
  SetState(hsIdle);
  return true;
}

bool THistoryAction::IsSame(const THistoryActionClass*, TVektObject*) { return false; }
void THistoryAction::GetCaption(TVektObject*, std::string&) {}

// THistory::BeginAction checks the state after this call, and an action left idle here is removed
// again.
void THistoryAction::BeginRecord(TVektObject*) {
  if (state_ == hsIdle) BeginState(hsRecording);
}

void THistoryAction::EndRecord() {
  if (state_ == hsRecording) EndState();
}

// --- THistoryStreamAction ---

void THistoryStreamAction::DoRecord(TVektObject* source) {
  // Captures only while recording; the new buffer replaces any earlier one.
  if (state_ != hsRecording) return;
  undo_ = std::make_unique<QByteArray>();
  ProcessState(*undo_, source, false);
}

void THistoryStreamAction::DoUndo(TVektObject* source) {
  // Does nothing when nothing was recorded or the action is busy; TFinally then returns the action
  // to idle even if ProcessState throws.
  if (!undo_ || !BeginState(hsUndoing)) return;
  TFinally end{[this] { EndState(); }};
  redo_ = std::make_unique<QByteArray>();
  // Before undo_ is processed with true, a fresh redo_ is filled the same way DoRecord filled
  // undo_, so Redo has a state to return to.
  ProcessState(*redo_, source, false);
  ProcessState(*undo_, source, true);
}

void THistoryStreamAction::DoRedo(TVektObject* source) {
  if (!redo_ || !BeginState(hsRedoing)) return;
  TFinally end{[this] { EndState(); }};
  // redo_ is left in place; the next DoUndo replaces it.
  ProcessState(*redo_, source, true);
}

void TIdHistoryAction::BeginRecord(TVektObject* source) {
  THistoryStreamAction::BeginRecord(source);
  // Runs after THistory::InitAction. An action whose SourceId is still 0 ends its recording at
  // once, so BeginAction discards it and returns nullptr.
  if (SourceId == 0) EndRecord();
}

// --- THistoryGroup ---

THistoryAction* THistoryGroup::BeginAction(const THistoryActionClass* actionClass, TVektObject* source, int32_t tag) {
  // Returns nullptr for an unregistered class, or when a child already records this class and
  // source according to IsRecorded, whose result OnIsRecorded may override; so a step is recorded
  // at most once per group.
  if (!THistory::IsRegistered(actionClass)) return nullptr;
  for (auto& a : actions_)
    if (history_->IsRecorded(a.get(), actionClass, source)) return nullptr;
  return AppendAction(actionClass, tag);
}

THistoryAction* THistoryGroup::AppendAction(const THistoryActionClass* actionClass, int32_t tag) {
  // The child gets this group as parent, which RemoveAction uses to find the list it lives in.
  actions_.push_back(actionClass->Create(history_, this));
  actions_.back()->Tag = tag;
  return actions_.back().get();
}

void THistoryGroup::EndRecord() {
  THistoryAction::EndRecord();
  // An empty group marked DropWhenEmpty is flagged, so closing it removes it.
  drop_ = DropWhenEmpty && actions_.empty();
}

void THistoryGroup::Replay(bool undo) {
  if (state_ != hsIdle) return;
  SetState(undo ? hsUndoing : hsRedoing);
  TFinally end{[this] {
    // Resetting the replay markers stops CurrentSource from descending into this group once the
    // replay is over.
    SetState(hsIdle);
    replayIndex_ = -1;
    replaySource_ = nullptr;
  }};
  int n = static_cast<int>(actions_.size());
  for (int k = 0; k < n; ++k) {
    // Undo walks the children from last to first: with three children the indices are 2, 1, 0.
    int i = undo ? n - 1 - k : k;
    replayIndex_ = i;
    bool enabled = false;
    // Cleared before the handler is asked, so a CurrentSource call made from OnGetActionSource
    // sees no source rather than the previous child's, while replayIndex_ already names this
    // child.
    replaySource_ = nullptr;
    replaySource_ = history_->GetActionSource(actions_[i].get(), enabled);
    // Children the handler does not enable are skipped; the rest still replay.
    if (!enabled) continue;
    if (undo) actions_[i]->DoUndo(replaySource_);
    else actions_[i]->DoRedo(replaySource_);
  }
}

void THistoryGroup::DoUndo(TVektObject*) { Replay(true); }
void THistoryGroup::DoRedo(TVektObject*) { Replay(false); }

// --- THistory ---

THistory::THistory(TVektObject* owner) : owner_(owner) {}

THistory::~THistory() = default;

void THistory::RegisterActionClass(const THistoryActionClass* actionClass) {
  if (actionClass) Registry().insert(actionClass);
}

bool THistory::IsRegistered(const THistoryActionClass* actionClass) { return Registry().count(actionClass) > 0; }

void THistory::DoChange() {
  if (OnChange) OnChange(this);
}

TVektObject* THistory::GetActionSource(THistoryAction* action, bool& enabled) {
  // Without an OnGetActionSource handler, enabled stays false, so Undo and Redo replay nothing and
  // return false.
  enabled = false;
  TVektObject* source = nullptr;
  if (OnGetActionSource) OnGetActionSource(this, action, enabled, source);
  return source;
}

void THistory::InitAction(THistoryAction* action, TVektObject* source) {
  if (OnInitAction) OnInitAction(this, action, source);
}

std::string THistory::GetActionCaption(THistoryAction* action, TVektObject* source) {
  std::string caption;
  action->GetCaption(source, caption);
  // The handler sees, and may change, the caption the action produced.
  if (OnGetActionCaption) OnGetActionCaption(this, action, caption, source);
  return caption;
}

bool THistory::CanBeginAction(const THistoryActionClass*& actionClass, TVektObject*& source, THistoryAction* parent) {
  // The class's own IsRecordable test runs first; OnBeginAction is asked only when that test
  // passed, and it gets the class, the source and the parent group.
  bool enabled = !actionClass->IsRecordable || actionClass->IsRecordable(source, parent);
  if (enabled && OnBeginAction) OnBeginAction(this, actionClass, enabled, parent, source);
  // Also needs actionClass to be non-null after the handler has run.
  return enabled && actionClass;
}

bool THistory::IsRecorded(THistoryAction* action, const THistoryActionClass* actionClass, TVektObject* source) {
  bool recorded = action->IsSame(actionClass, source);
  if (OnIsRecorded) OnIsRecorded(this, action, recorded, source, actionClass);
  return recorded;
}

bool THistory::Undo() {
  // Nothing is undone during another replay or recording, or when position_ is -1 because no step
  // is done.
  if (state_ != hsIdle || position_ < 0) return false;
  SetState(hsUndoing);
  TFinally end{[this] {
    SetState(hsIdle);
    replaySource_ = nullptr;
  }};
  THistoryAction* action = actions_[position_].get();
  bool enabled = false;
  replaySource_ = GetActionSource(action, enabled);
  // A refused source leaves position_ where it was.
  if (!enabled) return false;
  action->DoUndo(replaySource_);
  // position_ moves only after DoUndo returns; an exception leaves it on the same step, while
  // TFinally resets the state.
  --position_;
  DoChange();
  return true;
}

bool THistory::Redo() {
  // Redo needs a step after position_.
  if (state_ != hsIdle || position_ + 1 >= Count()) return false;
  SetState(hsRedoing);
  TFinally end{[this] {
    SetState(hsIdle);
    replaySource_ = nullptr;
  }};
  THistoryAction* action = actions_[position_ + 1].get();
  bool enabled = false;
  replaySource_ = GetActionSource(action, enabled);
  if (!enabled) return false;
  action->DoRedo(replaySource_);
  ++position_;
  DoChange();
  return true;
}

void THistory::SetActive(bool value) {
  // Ignored while recording or replaying.
  if (value == active_ || state_ != hsIdle) return;
  active_ = value;
  if (!value) {
    // Switching off discards every step; switching on only sets the flag.
    actions_.clear();
    position_ = -1;
    DoChange();
  }
}

void THistory::Clear() {
  // An empty list returns here without resetting the group state.
  if (actions_.empty()) return;
  actions_.clear();
  position_ = -1;
  // Nothing is left to record into.
  openGroup_ = nullptr;
  groupDepth_ = 0;
  // Recording ends because the action it belonged to is gone.
  if (state_ == hsRecording) SetState(hsIdle);
  DoChange();
}

void THistory::DeleteRange(int from, int to) {
  // Both bounds are clamped to the list; an empty or reversed range deletes nothing.
  if (from < 0) from = 0;
  if (to >= Count()) to = Count() - 1;
  if (from > to) return;
  actions_.erase(actions_.begin() + from, actions_.begin() + to + 1);
  // position_ follows the step it pointed at: with five steps and position 3, deleting 1..2 gives
  // 1; a position inside the range moves to the step before it, so 1 becomes 0; a position below
  // the range stays.
  if (position_ >= to) position_ -= to - from + 1;
  else if (position_ >= from) position_ = from - 1;
  position_ = std::min(position_, Count() - 1);
}

void THistory::DeleteActions(int from, int to) {
  // A negative end counts from the end of the list: -1 with five steps means 4.
  if (to < 0) to += Count();
  DeleteRange(from, to);
}

int THistory::TrimToDepth() {
  // Keeps the newest max(Depth, 1) steps: with twelve steps and Depth 10, steps 0 and 1 are
  // deleted.
  int excess = Count() - std::max(Depth, 1);
  if (excess <= 0) return 0;
  DeleteRange(0, excess - 1);
  return excess;
}

THistoryAction* THistory::BeginAction(const THistoryActionClass* actionClass, TVektObject* source, bool recordNow,
                                      int32_t tag) {
  // Refused while inactive, while disabled_ is above 0, during a replay, or with no class.
  if (!active_ || disabled_ > 0 || state_ == hsUndoing || state_ == hsRedoing || !actionClass) return nullptr;
  if (!CanBeginAction(actionClass, source, openGroup_)) return nullptr;
  THistoryGroup* previousGroup = openGroup_;
  THistoryAction* action;
  if (openGroup_) {
    // Inside an open group the step becomes the group's child with tag 0, and the group may refuse
    // it as a duplicate.
    action = openGroup_->BeginAction(actionClass, source, 0);
    if (!action) return nullptr;
  } else {
    if (!IsRegistered(actionClass)) return nullptr;
    std::unique_ptr<THistoryAction> created = actionClass->Create(this, nullptr);
    // A new top-level step discards the redo tail after position_ before it is appended.
    DeleteRange(position_ + 1, Count() - 1);
    created->Tag = tag;
    action = created.get();
    actions_.push_back(std::move(created));
    position_ = Count() - 1;
    TrimToDepth();  // moves the position along with the list
    SetState(hsRecording);
  }
  bool opened = false;
  // The rollback restores the open group and its depth, removes the action, and sets the history
  // back to idle unless a group is still open or the current step is still recording.
  auto removeAgain = [&] {
    openGroup_ = previousGroup;
    if (opened) --groupDepth_;
    RemoveAction(action);
    if (!openGroup_ && (position_ < 0 || actions_[position_]->State() == hsIdle)) SetState(hsIdle);
  };
  {
    // removeAgain is also the rollback handed to plat::OnFailure for the steps below, which call
    // into handlers.
    plat::OnFailure undo("Undoing THistory::BeginAction", removeAgain);
    InitAction(action, source);
    action->Caption = GetActionCaption(action, source);
    // A group becomes the open group before it records, so the next BeginAction nests inside it.
    if (auto* group = dynamic_cast<THistoryGroup*>(action)) {
      openGroup_ = group;
      ++groupDepth_;
      opened = true;
    }
    action->BeginRecord(source);
    // An action that did not start recording, such as a TIdHistoryAction without a SourceId, is
    // rolled back.
    if (action->State() != hsRecording) {
      removeAgain();
      return nullptr;
    }
    // recordNow makes the action capture the source's state right away, as RecordAction does.
    if (recordNow) action->DoRecord(source);
  }
  DoChange();
  return action;
}

void THistory::RemoveAction(THistoryAction* action) {
  // A group's child is erased from its parent's list only; a top-level step goes through
  // DeleteRange so that position_ follows. An action found in neither list is left alone.
  if (THistoryGroup* g = action->Parent()) {
    auto& list = g->actions_;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == action) {
        list.erase(it);
        return;
      }
    return;
  }
  for (int i = 0; i < Count(); ++i)
    if (actions_[i].get() == action) {
      DeleteRange(i, i);
      return;
    }
}

void THistory::EndAction() {
  // Not held back by DisableRecording: a group opened before recording was
  // disabled must still close.
  if (!active_ || position_ < 0 || state_ != hsRecording) return;
  // Closes one level per call, the innermost one: a recording non-group child of the open group,
  // or else the open group itself.
  if (THistoryGroup* g = openGroup_) {
    THistoryAction* last = g->actions_.empty() ? nullptr : g->actions_.back().get();
    if (last && last->State() == hsRecording && !dynamic_cast<THistoryGroup*>(last)) {
      last->EndRecord();
      if (last->Drop()) RemoveAction(last);
    } else {
      g->EndRecord();
    }
    // A group that went idle is closed: its parent becomes the open group, and the group is
    // removed if DropWhenEmpty flagged it.
    if (g->State() == hsIdle) {
      openGroup_ = g->Parent();
      --groupDepth_;
      if (g->Drop()) RemoveAction(g);
    }
    // The history stops recording only when no group is open any more.
    if (!openGroup_) SetState(hsIdle);
  } else {
    THistoryAction* current = actions_[position_].get();
    if (current->State() == hsRecording) current->EndRecord();
    // A top-level step ends the history's recording when it went idle or is to be dropped.
    if (current->State() == hsIdle || current->Drop()) SetState(hsIdle);
    if (current->Drop()) RemoveAction(current);
  }
  DoChange();
}

THistoryAction* THistory::RecordAction(const THistoryActionClass* actionClass, TVektObject* source, int32_t tag) {
  THistoryAction* action = BeginAction(actionClass, source, true, tag);
  // A one-shot step: begun, captured and closed in a single call.
  if (action) EndAction();
  return action;
}

void THistory::CancelAction() {
  if (state_ != hsRecording) return;
  // Removes the innermost recording level instead of closing it; a cancelled group goes with all
  // its children, and its parent becomes the open group.
  if (THistoryGroup* g = openGroup_) {
    THistoryAction* last = g->actions_.empty() ? nullptr : g->actions_.back().get();
    if (last && last->State() == hsRecording && !dynamic_cast<THistoryGroup*>(last)) {
      RemoveAction(last);
    } else {
      openGroup_ = g->Parent();
      --groupDepth_;
      RemoveAction(g);
    }
    if (!openGroup_) SetState(hsIdle);
  } else if (position_ >= 0 && actions_[position_]->State() == hsRecording) {
    RemoveAction(actions_[position_].get());
    SetState(hsIdle);
  }
  DoChange();
}

bool THistory::ReopenLastGroup() {
  // Allowed only for the very last step, with no redo tail, while nothing records or replays.
  if (state_ != hsIdle || actions_.empty() || position_ != Count() - 1) return false;
  auto* g = dynamic_cast<THistoryGroup*>(actions_.back().get());
  // The group must be idle and accept recording again; it then becomes the open group, so further
  // actions join it.
  if (!g || g->State() != hsIdle || !g->BeginState(hsRecording)) return false;
  openGroup_ = g;
  ++groupDepth_;
  SetState(hsRecording);
  return true;
}

bool THistory::EnableRecording() {
  // Returns true only when recording was not disabled; otherwise it lowers the count and returns
  // false, even when the count reaches 0.
  if (disabled_ == 0) return true;
  --disabled_;
  return false;
}

TVektObject* THistory::CurrentSource() const {
  // Only meaningful during Undo or Redo; otherwise returns nullptr.
  if (state_ != hsUndoing && state_ != hsRedoing) return nullptr;
  TVektObject* source = replaySource_;
  // Undo acts on position_ and Redo on position_ + 1, because position_ moves only after the
  // replay.
  int index = state_ == hsUndoing ? position_ : position_ + 1;
  THistoryAction* a = index >= 0 && index < Count() ? actions_[index].get() : nullptr;
  // Descends through groups that are replaying a child, so the innermost source wins: a group
  // replaying a child group that replays its own child gives that grandchild's source.
  while (auto* g = dynamic_cast<THistoryGroup*>(a)) {
    if (g->ReplayIndex() < 0) break;
    source = g->ReplaySource();
    a = g->Actions(g->ReplayIndex());
  }
  return source;
}
