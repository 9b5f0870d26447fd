#pragma once
// A control's properties by name: owns them, tells the control of every
// change through its hooks, records undo steps in the panel's history, and
// writes and reads them in both document forms. Names are unique and found
// without regard to case; Props(i) runs in name order.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VektProps.h"

class TVektFiler;
class TNotifyLink;
class TPropRefList;
class THistory;
struct THistoryActionClass;

// The words that start the lines of the document forms. The reader tells
// them by prefix, so no property name may begin like one or be a prefix of one.
inline constexpr const char* kVektKeywords[] = {"document", "clipboard", "library", "object",
                                                "property", "end",       "vektbinary"};
bool IsKeywordLike(std::string_view name);

class TPropList {
 public:
  using TPropEvent = std::function<void(TPropList* sender, TCustomProp* prop)>;
  using TStoredEvent = std::function<void(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored)>;
  using TReadOnlyEvent = std::function<void(TPropList* sender, TCustomProp* prop, bool& readOnly)>;
  using THistoryActionEvent = std::function<void(TPropList* sender, TCustomProp* prop, const THistoryActionClass*& actionClass)>;

  // Control: the owning control, not owned (null for a free-standing list).
  explicit TPropList(TVektObject* control = nullptr);
  ~TPropList();
  TPropList(const TPropList&) = delete;
  TPropList& operator=(const TPropList&) = delete;

  TVektObject* Control() const { return control_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCustomProp* Props(int index) const { return items_[index].Prop; }
  const std::string& Names(int index) const { return items_[index].Prop->listedName_; }
  TCustomProp* ByName(std::string_view name) const;
  int IndexOf(const TCustomProp* prop) const;
  void Delete(int index);
  void Clear();

  void BeginLoad();
  void BeginSave();
  void EndLoadSave();
  bool IsLoading() const { return mode_ == 1; }
  bool IsSaving() const { return mode_ == 2; }

  void BeginResolve(TPropRefList* refList);
  void EndResolve();
  bool IsResolving() const { return resolveDepth_ > 0; }
  TPropRefList* RefList() const { return refList_; }
  bool AddIdMapping(uint32_t oldId, uint32_t newId);

  bool IsReadOnly(TCustomProp* prop);
  bool IsStored(TCustomProp* prop, const std::string& subPropName);
  TCustomProp* GetSubProp(TCustomProp* prop, const std::string& subPropName);

  // Every property in name order; true.
  bool SaveToFiler(TVektFiler& filer, const std::string& indent, bool forced);
  // One property, under Name (empty: its listed name); true when written.
  bool SaveProp(TVektFiler& filer, TCustomProp* prop, bool forced, std::string name, const std::string& indent);
  // Reads the property that Line (already read) starts; the property that
  // took a value, or null. Conversion errors of values pass to the caller.
  TCustomProp* LoadProp(TVektFiler& filer, const std::string& line, bool noModeChange = false);
  TCustomProp* LoadPropRefs(TVektFiler& filer, const std::string& line, TPropRefList* refList);

  TNotifyLink* GetNotifyLink();

  // The panel's history while the control is on a panel; not owned.
  THistory* History = nullptr;
  // The history's state while a property undo step replays (copied by it).
  uint8_t HistoryState = 0;

  TPropEvent OnPropBeforeChanged;
  TPropEvent OnPropChanged;
  TStoredEvent OnPropStored;
  TReadOnlyEvent OnPropReadOnly;
  THistoryActionEvent OnPropHistoryAction;

 private:
  friend class TCustomProp;
  // Key: the first eight bytes of the name folded, big-endian, zero-padded;
  // names whose keys differ compare as their keys do.
  struct TItem {
    uint64_t Key;
    TCustomProp* Prop;
  };
  void Add(TCustomProp* prop, const std::string& name);
  void PropBeforeChanged(TCustomProp* prop);
  void PropChanged(TCustomProp* prop);
  void WriteBlock(TVektFiler& filer, TCustomProp* prop, bool forced, const std::string& name, const std::string& indent);
  bool WriteValue(TVektFiler& filer, TCustomProp* prop, const std::string& subPropName, bool forced, const std::string& name,
                  const std::string& indent);
  void ReadBlock(TVektFiler& filer, TCustomProp* prop);
  TCustomProp* ReadValueLine(TVektFiler& filer, TCustomProp* prop, const std::string& line);
  size_t LowerBound(std::string_view name, uint64_t key) const;

  TVektObject* control_;
  TPropRefList* refList_ = nullptr;
  // Owned properties in name order; each carries its listed name. Plain
  // items keep the sorted inserts of a control's few dozen properties to a
  // memmove, and most comparisons to one of keys.
  std::vector<TItem> items_;
  std::unique_ptr<TNotifyLink> link_;
  bool applying_ = false;
  int resolveDepth_ = 0;
  uint8_t mode_ = 0;
  int modeDepth_ = 0;
};
