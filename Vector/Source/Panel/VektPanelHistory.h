#pragma once
// The undo actions of the editor beside property changes, and the history
// every panel owns. Actions find their control again by its identifier
// through the panel, so undo works after a control was deleted and made
// again. Panel groups bracket one editing command each and give its caption;
// an empty one vanishes.
// GUI thread only; the history belongs to its panel.

#include <QByteArray>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "PathTypes.h"
#include "VektHistory.h"
#include "VektTypes.h"

class TVektControl;
class TVektPanel;
struct TVektControlClass;

// A control's document rectangle.
class TDocRectHistoryAction : public TIdHistoryAction {
 public:
  static const THistoryActionClass Class;
  using TIdHistoryAction::TIdHistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoRecord(TVektObject* source) override;
  void DoUndo(TVektObject* source) override;
  void DoRedo(TVektObject* source) override;
  void ProcessState(QByteArray&, TVektObject*, bool) override {}
  // A moved group's children record inside it: their undo rectangles move too.
  void OffsetUndoRect(int32_t dx, int32_t dy);

 private:
  TRect undoRect_, redoRect_;
  bool saved_ = false, captured_ = false;
};

// A control's place: parent, layer and index among its siblings.
class TOrderHistoryAction : public TIdHistoryAction {
 public:
  static const THistoryActionClass Class;
  using TIdHistoryAction::TIdHistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoRecord(TVektObject* source) override;
  void DoUndo(TVektObject* source) override;
  void DoRedo(TVektObject* source) override;
  void ProcessState(QByteArray&, TVektObject*, bool) override {}

  struct TPlace {
    bool Saved = false;
    int Index = -1;
    uint32_t ParentId = 0;
    uint32_t LayerId = 0;
  };

 private:
  static TPlace Capture(TVektControl* c);
  void Restore(TVektControl* c, const TPlace& place);
  TPlace undo_, redo_;
};

// A path control's rectangle, points and point types.
class TPointsHistoryAction : public TIdHistoryAction {
 public:
  static const THistoryActionClass Class;
  using TIdHistoryAction::TIdHistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoRecord(TVektObject* source) override;
  void DoUndo(TVektObject* source) override;
  void DoRedo(TVektObject* source) override;
  void ProcessState(QByteArray&, TVektObject*, bool) override {}
  void TakeOldRect(TVektControl* control);
  void OffsetUndoRect(int32_t dx, int32_t dy);

  struct TShape {
    bool Saved = false;
    TRect Rect;
    TPointArray Points;
    TPointTypeArray Types;
  };

 private:
  static void Restore(TVektControl* c, const TShape& shape);
  TShape undo_, redo_;
};

// Grouping and ungrouping: the group's class, name and members by identifier
// (the source identifier is the group's).
class TGroupUngroupHistoryAction : public TIdHistoryAction {
 public:
  static const THistoryActionClass Class;
  using TIdHistoryAction::TIdHistoryAction;
  void DoRecord(TVektObject* source) override;
  void ProcessState(QByteArray&, TVektObject*, bool) override {}

  // The routes of the connectors beside the group: they reroute as their
  // ends move in and out of it, and must come back as they were.
  struct TConnectorShape {
    uint32_t Id = 0;
    TRect Rect;
    TPointArray Points;
    TPointTypeArray Types;
  };
  using TConnectorShapes = std::vector<TConnectorShape>;
  static TConnectorShapes CaptureConnectors(TVektControl* parent);
  // The members' places among their siblings while not grouped.
  using TPlaces = std::vector<std::pair<uint32_t, int>>;
  static TPlaces CapturePlaces(const std::vector<TVektControl*>& members);
  // The connectors' routes and the members' places with the members not
  // grouped (grouping takes them before it starts).
  void SetUngrouped(TConnectorShapes shapes, TPlaces places) {
    ungrouped_ = std::move(shapes);
    places_ = std::move(places);
    haveUngrouped_ = true;
  }

 protected:
  void Dissolve();
  void Rebuild();
  void RestoreConnectors(const TConnectorShapes& shapes);
  TVektPanel* panel_ = nullptr;
  const TVektControlClass* groupClass_ = nullptr;
  std::string groupName_;
  std::vector<uint32_t> members_;
  uint32_t parentId_ = 0;
  TConnectorShapes grouped_, ungrouped_;
  TPlaces places_;
  bool haveGrouped_ = false, haveUngrouped_ = false;
};

class TControlGroupHistoryAction : public TGroupUngroupHistoryAction {
 public:
  static const THistoryActionClass Class;
  using TGroupUngroupHistoryAction::TGroupUngroupHistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoUndo(TVektObject*) override { Dissolve(); }
  void DoRedo(TVektObject*) override { Rebuild(); }
};

class TControlUngroupHistoryAction : public TGroupUngroupHistoryAction {
 public:
  static const THistoryActionClass Class;
  using TGroupUngroupHistoryAction::TGroupUngroupHistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoUndo(TVektObject*) override { Rebuild(); }
  void DoRedo(TVektObject*) override { Dissolve(); }
};

// The creation or deletion of one control: its block in the binary form
// (it never leaves the process, and values with line breaks survive it),
// its identifier and its place. The nested actions are not replayed: the
// block stands for them.
class TCreateDestroyHistoryGroup : public THistoryGroup {
 public:
  static const THistoryActionClass Class;
  using THistoryGroup::THistoryGroup;
  void DoRecord(TVektObject* source) override;
  uint32_t ControlId() const { return id_; }

 protected:
  void SaveBlock(TVektControl* control);
  void Recreate();
  // Replays the nested actions on controls outside the block (a connector
  // letting go of a deleted control's child): the block does not hold them.
  void ReplayOutside(bool undo);
  void DestroyControl(TVektObject* source);
  QByteArray block_;
  TVektPanel* panel_ = nullptr;
  uint32_t id_ = 0, parentId_ = 0;
  int index_ = -1;
};

class TControlCreateHistoryGroup : public TCreateDestroyHistoryGroup {
 public:
  static const THistoryActionClass Class;
  using TCreateDestroyHistoryGroup::TCreateDestroyHistoryGroup;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoUndo(TVektObject* source) override;
  void DoRedo(TVektObject*) override {
    Recreate();
    ReplayOutside(false);
  }
};

class TControlDestroyHistoryGroup : public TCreateDestroyHistoryGroup {
 public:
  static const THistoryActionClass Class;
  using TCreateDestroyHistoryGroup::TCreateDestroyHistoryGroup;
  const THistoryActionClass* GetClass() const override { return &Class; }
  void DoRecord(TVektObject* source) override;
  void DoUndo(TVektObject*) override {
    Recreate();
    ReplayOutside(true);
  }
  void DoRedo(TVektObject* source) override {
    DestroyControl(source);
    ReplayOutside(false);
  }
};

// One editing command of a panel; vanishes when nothing in it changed.
class TVektPanelHistoryGroup : public THistoryGroup {
 public:
  static const THistoryActionClass Class;
  TVektPanelHistoryGroup(THistory* history, THistoryGroup* parent) : THistoryGroup(history, parent) {
    DropWhenEmpty = true;
  }
  const THistoryActionClass* GetClass() const override { return &Class; }
  // One action per class and source, found through an index: a command on
  // thousands of controls records each in constant time.
  THistoryAction* BeginAction(const THistoryActionClass* actionClass, TVektObject* source, int32_t tag) override;
  TVektPanel* Panel = nullptr;

 private:
  std::unordered_set<std::string> recorded_;
  bool sameAsAll_ = false;  // a nested action answers "already recorded" for every source
};

#define VEKT_PANEL_GROUP(Name)                                                                       \
  class Name : public TVektPanelHistoryGroup {                                                       \
   public:                                                                                           \
    static const THistoryActionClass Class;                                                          \
    using TVektPanelHistoryGroup::TVektPanelHistoryGroup;                                            \
    const THistoryActionClass* GetClass() const override { return &Class; }                          \
  };
VEKT_PANEL_GROUP(TPanelSizeMoveHistoryGroup)
VEKT_PANEL_GROUP(TPanelAlignHistoryGroup)
VEKT_PANEL_GROUP(TPanelCreateControlsHistoryGroup)
VEKT_PANEL_GROUP(TPanelDestroyControlsHistoryGroup)
VEKT_PANEL_GROUP(TPanelUngroupControlsHistoryGroup)
VEKT_PANEL_GROUP(TPanelDuplicateHistoryGroup)
VEKT_PANEL_GROUP(TPanelCloneHistoryGroup)
VEKT_PANEL_GROUP(TPanelOrderHistoryGroup)
VEKT_PANEL_GROUP(TPanelPointsHistoryGroup)
VEKT_PANEL_GROUP(TPanelRerouteHistoryGroup)
VEKT_PANEL_GROUP(TPanelColorHistoryGroup)
VEKT_PANEL_GROUP(TPanelPropsHistoryGroup)
#undef VEKT_PANEL_GROUP

// A resize of the whole selection. Redo replays the resize with the recorded
// deltas and handle; undo puts back what the resize changed in each control
// (rectangle, points, font), since scaled values do not round back.
class TResizeSelectedHistoryGroup : public THistoryGroup {
 public:
  static const THistoryActionClass Class;
  using THistoryGroup::THistoryGroup;
  const THistoryActionClass* GetClass() const override { return &Class; }
  THistoryAction* BeginAction(const THistoryActionClass*, TVektObject*, int32_t) override { return nullptr; }
  bool IsSame(const THistoryActionClass*, TVektObject*) override { return true; }
  void BeginRecord(TVektObject* source) override;
  // A resize that never moved an edge leaves no step. (Back to the start
  // is not nothing: connectors may have found other routes meanwhile.)
  void EndRecord() override;
  void DoUndo(TVektObject* source) override;
  void DoRedo(TVektObject* source) override;

  int32_t DX = 0, DY = 0;
  bool Moved = false;
  int Handle = 0;
  bool KeepAspect = false, ScaleFonts = false;
  // Made with the font-scaling corner tool (mode 8), where a text's font
  // follows its height itself: redo resizes there too.
  bool FontsTool = false;
  struct TControlState {
    uint32_t Id = 0;
    TRect Rect;
    bool Connector = false;
    bool HasPoints = false;
    TPointArray Points;
    TPointTypeArray Types;
    // Every property in the text form (empty when a value cannot take it):
    // a mirrored text turns its angle, a text scales its font.
    std::string Props;
  };
  const std::vector<uint32_t>& Selected() const { return selected_; }

 private:
  void SelectRemembered();
  TVektPanel* panel_ = nullptr;
  std::vector<uint32_t> selected_;
  std::vector<TControlState> states_;
};

class TVektPanelHistory : public THistory {
 public:
  explicit TVektPanelHistory(TVektPanel* panel);
  TVektPanel* Panel() const { return panel_; }

  void DoChange() override;
  bool Undo() override;
  bool Redo() override;
  void InitAction(THistoryAction* action, TVektObject* source) override;
  TVektObject* GetActionSource(THistoryAction* action, bool& enabled) override;
  bool CanBeginAction(const THistoryActionClass*& actionClass, TVektObject*& source, THistoryAction* parent) override;
  bool IsRecorded(THistoryAction* action, const THistoryActionClass* actionClass, TVektObject* source) override;
  std::string GetActionCaption(THistoryAction* action, TVektObject* source) override;

  // Opens a panel group only when no group is open; null otherwise.
  THistoryAction* BeginPanelGroup(const THistoryActionClass* groupClass);
  void EndPanelGroup(const THistoryActionClass* groupClass);
  // One creation group per selected control of the first selected control's
  // scheme, in paint order, inside a "Create control(s)" group.
  bool RecordSelectedCreated();

 private:
  TVektPanel* panel_;
};

// Registers every class above with the history; runs once.
void RegisterPanelHistoryClasses();

// The class the controls of a panel record for Kind.
const THistoryActionClass* PanelHistoryClass(int kind);
