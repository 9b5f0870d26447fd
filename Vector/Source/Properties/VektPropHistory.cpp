/*
 * Records one property's state as a history step by writing it in its saved text form, and
 * restores it by reading that text back through the owning property list. While it reads or
 * writes, the list's HistoryState is set to the history's state, so TPropList::IsReadOnly can let
 * undo and redo write read-only values.
 */
#include "VektPropHistory.h"

#include <QBuffer>

#include "ScopeGuard.h"
#include "VektFiler.h"
#include "VektPropList.h"
#include "VektProps.h"

// Each class entry gives the name, the parent class and a factory that builds a blank action for
// the history to fill.
const THistoryActionClass TPropHistoryAction::Class{
    "TPropHistoryAction", &TIdHistoryAction::Class,
    [](THistory* h, THistoryGroup* p) -> std::unique_ptr<THistoryAction> { return std::make_unique<TPropHistoryAction>(h, p); }};

const THistoryActionClass TPropHistoryGroup::Class{
    "TPropHistoryGroup", &THistoryGroup::Class,
    [](THistory* h, THistoryGroup* p) -> std::unique_ptr<THistoryAction> { return std::make_unique<TPropHistoryGroup>(h, p); }};

void RegisterPropHistoryClasses() {
  // A function-local static runs the registration once, even though every TPropList constructor
  // calls this.
  static const bool done = [] {
    THistory::RegisterActionClass(&TPropHistoryAction::Class);
    THistory::RegisterActionClass(&TPropHistoryGroup::Class);
    return true;
  }();
  (void)done;
}

void TPropHistoryAction::ProcessState(QByteArray& stream, TVektObject* source, bool restore) {
  auto* prop = dynamic_cast<TCustomProp*>(source);
  if (!prop || !prop->OwnerList()) return;
  TPropList* list = prop->OwnerList();
  // HistoryState is put back on both paths: by the guard if loading or saving throws, and after
  // the block otherwise.
  uint8_t saved = list->HistoryState;
  list->HistoryState = history_->State();
  QBuffer buffer(&stream);
  {
    plat::OnFailure undo("Restoring the history state after a failed TPropHistoryAction::ProcessState", [&] {
      list->HistoryState = saved;
    });
    if (restore) {
      buffer.open(QIODevice::ReadOnly);
      TVektFiler filer(&buffer);
      std::string line;
      filer.ReadLine(line);
      // LoadProp handles both a "property" block and a single value line.
      list->LoadProp(filer, line);
    } else {
      stream.clear();
      buffer.open(QIODevice::WriteOnly);
      TVektFiler filer(&buffer);
      // The save is forced, so properties marked not saved or not stored are still captured for
      // undo.
      list->SaveProp(filer, prop, true, "", "");
    }
  }
  list->HistoryState = saved;
}
