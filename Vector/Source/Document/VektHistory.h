#pragma once
// The undo history of a panel: a list of actions with a current position
// (the last done action), recording of new actions while an edit runs (nested
// in groups), undo and redo. Actions keep no object pointers across edits:
// they name their source (a control's identifier, a property's name) and the
// history finds it again when they replay.
// GUI thread only; actions are owned by their group or by the history.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VektObject.h"

class THistory;
class THistoryAction;
class THistoryGroup;

enum THistoryState : uint8_t { hsIdle = 0, hsRecording = 1, hsUndoing = 2, hsRedoing = 3 };

// An action class: its identity, its base (for "is a" tests), its factory
// and its recordability test. Only registered classes are ever created.
struct THistoryActionClass {
  const char* Name;
  const THistoryActionClass* Base;
  std::unique_ptr<THistoryAction> (*Create)(THistory* history, THistoryGroup* parent);
  bool (*IsRecordable)(TVektObject* source, THistoryAction* parent) = nullptr;

  bool InheritsFrom(const THistoryActionClass* other) const;
};

class THistoryAction {
 public:
  static const THistoryActionClass Class;

  THistoryAction(THistory* history, THistoryGroup* parent) : history_(history), parent_(parent) {}
  virtual ~THistoryAction() = default;
  THistoryAction(const THistoryAction&) = delete;
  THistoryAction& operator=(const THistoryAction&) = delete;

  virtual const THistoryActionClass* GetClass() const = 0;
  virtual void SetState(uint8_t state) { state_ = state; }
  virtual bool BeginState(uint8_t state);
  virtual bool EndState();
  virtual bool IsSame(const THistoryActionClass* actionClass, TVektObject* source);
  virtual void GetCaption(TVektObject* source, std::string& caption);
  virtual void BeginRecord(TVektObject* source);
  virtual void EndRecord();
  virtual void DoRecord(TVektObject* source) = 0;
  virtual void DoUndo(TVektObject* source) = 0;
  virtual void DoRedo(TVektObject* source) = 0;

  THistory* History() const { return history_; }
  THistoryGroup* Parent() const { return parent_; }
  uint8_t State() const { return state_; }
  bool Drop() const { return drop_; }
  std::string Caption;
  int32_t Tag = 0;

 protected:
  THistory* history_;
  THistoryGroup* parent_;
  uint8_t state_ = hsIdle;
  bool drop_ = false;
};

// An action that saves its source's state into an undo stream and, before
// undoing, the current state into a redo stream.
class THistoryStreamAction : public THistoryAction {
 public:
  using THistoryAction::THistoryAction;
  void DoRecord(TVektObject* source) override;
  void DoUndo(TVektObject* source) override;
  void DoRedo(TVektObject* source) override;
  // Saves Source's state into Stream, or restores it from Stream.
  virtual void ProcessState(QByteArray& stream, TVektObject* source, bool restore) = 0;

 protected:
  std::unique_ptr<QByteArray> undo_;
  std::unique_ptr<QByteArray> redo_;
};

// An action on a control (SourceId) or one of its properties (SourceName).
class TIdHistoryAction : public THistoryStreamAction {
 public:
  static const THistoryActionClass Class;
  using THistoryStreamAction::THistoryStreamAction;
  // An action without a source identifier stops recording at once.
  void BeginRecord(TVektObject* source) override;
  uint32_t SourceId = 0;
  std::string SourceName;
};

class THistoryGroup : public THistoryAction {
 public:
  static const THistoryActionClass Class;
  using THistoryAction::THistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }

  // Appends a new nested action of ActionClass; null for an unregistered
  // class or when one of the group's actions records Source already.
  virtual THistoryAction* BeginAction(const THistoryActionClass* actionClass, TVektObject* source, int32_t tag);
  void DoRecord(TVektObject*) override {}
  void EndRecord() override;
  void DoUndo(TVektObject* source) override;
  void DoRedo(TVektObject* source) override;

  int Count() const { return static_cast<int>(actions_.size()); }
  THistoryAction* Actions(int index) const { return actions_[index].get(); }
  int ReplayIndex() const { return replayIndex_; }
  TVektObject* ReplaySource() const { return replaySource_; }
  bool DropWhenEmpty = false;

 protected:
  // Appends a new action of a registered class without looking for one
  // that records the same source; groups that index their actions use it.
  THistoryAction* AppendAction(const THistoryActionClass* actionClass, int32_t tag);

 private:
  friend class THistory;
  void Replay(bool undo);
  std::vector<std::unique_ptr<THistoryAction>> actions_;
  int replayIndex_ = -1;
  TVektObject* replaySource_ = nullptr;
};

class THistory {
 public:
  using TChangeEvent = std::function<void(THistory* sender)>;
  using TCaptionEvent = std::function<void(THistory* sender, THistoryAction* action, std::string& caption, TVektObject* source)>;
  using TSourceEvent = std::function<void(THistory* sender, THistoryAction* action, bool& enabled, TVektObject*& source)>;
  using TInitEvent = std::function<void(THistory* sender, THistoryAction* action, TVektObject* source)>;
  using TBeginEvent = std::function<void(THistory* sender, const THistoryActionClass*& actionClass, bool& enabled,
                                         THistoryAction* parent, TVektObject*& source)>;
  using TRecordedEvent = std::function<void(THistory* sender, THistoryAction* action, bool& recorded, TVektObject* source,
                                            const THistoryActionClass* actionClass)>;

  static constexpr int kDefaultDepth = 100;

  // Owner: the panel, not owned. Created inactive.
  explicit THistory(TVektObject* owner = nullptr);
  virtual ~THistory();
  THistory(const THistory&) = delete;
  THistory& operator=(const THistory&) = delete;

  static void RegisterActionClass(const THistoryActionClass* actionClass);
  static bool IsRegistered(const THistoryActionClass* actionClass);

  virtual void SetState(uint8_t state) { state_ = state; }
  virtual void DoChange();
  virtual TVektObject* GetActionSource(THistoryAction* action, bool& enabled);
  virtual void InitAction(THistoryAction* action, TVektObject* source);
  virtual std::string GetActionCaption(THistoryAction* action, TVektObject* source);
  virtual bool CanBeginAction(const THistoryActionClass*& actionClass, TVektObject*& source, THistoryAction* parent);
  virtual bool IsRecorded(THistoryAction* action, const THistoryActionClass* actionClass, TVektObject* source);
  // Undoes the current action; false when idle with nothing to undo or its
  // source is gone. Exceptions of the action pass after the state is idle
  // again; the position moves only on success.
  virtual bool Undo();
  virtual bool Redo();

  void SetActive(bool value);
  bool Active() const { return active_; }
  void Clear();
  void DeleteActions(int from, int to);
  int TrimToDepth();
  THistoryAction* BeginAction(const THistoryActionClass* actionClass, TVektObject* source, bool recordNow, int32_t tag = 0);
  void EndAction();
  THistoryAction* RecordAction(const THistoryActionClass* actionClass, TVektObject* source, int32_t tag = 0);
  void CancelAction();
  bool ReopenLastGroup();
  void DisableRecording() { ++disabled_; }
  bool EnableRecording();
  bool IsRecordable() const { return active_ && (state_ == hsIdle || state_ == hsRecording); }
  bool RecordingDisabled() const { return disabled_ > 0; }
  TVektObject* CurrentSource() const;

  int Count() const { return static_cast<int>(actions_.size()); }
  THistoryAction* GetAction(int index) const { return actions_[index].get(); }
  int Position() const { return position_; }
  uint8_t State() const { return state_; }
  THistoryGroup* OpenGroup() const { return openGroup_; }
  int GroupDepth() const { return groupDepth_; }
  TVektObject* Owner() const { return owner_; }
  int Depth = kDefaultDepth;

  TChangeEvent OnChange;
  TCaptionEvent OnGetActionCaption;
  TSourceEvent OnGetActionSource;
  TInitEvent OnInitAction;
  TBeginEvent OnBeginAction;
  TRecordedEvent OnIsRecorded;

 private:
  // Removes Action from its group or from the list, keeping the position.
  void RemoveAction(THistoryAction* action);
  void DeleteRange(int from, int to);

  TVektObject* owner_;
  bool active_ = false;
  std::vector<std::unique_ptr<THistoryAction>> actions_;
  int position_ = -1;
  THistoryGroup* openGroup_ = nullptr;
  int groupDepth_ = 0;
  int disabled_ = 0;
  uint8_t state_ = hsIdle;
  TVektObject* replaySource_ = nullptr;
};

// Undo recording of History (may be null) is off for the scope.
struct TNoRecording {
  THistory* History;
  explicit TNoRecording(THistory* h) : History(h) {
    if (History) History->DisableRecording();
  }
  ~TNoRecording() {
    if (History) History->EnableRecording();
  }
  TNoRecording(const TNoRecording&) = delete;
  TNoRecording& operator=(const TNoRecording&) = delete;
};
