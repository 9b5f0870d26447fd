#pragma once
// The undo step of one property change, and the group of property changes
// that vanishes when nothing in it changed.

#include "VektHistory.h"

class TPropHistoryAction : public TIdHistoryAction {
 public:
  static const THistoryActionClass Class;
  using TIdHistoryAction::TIdHistoryAction;
  const THistoryActionClass* GetClass() const override { return &Class; }
  // Saves the property (a forced text-form line) or loads it back; the list
  // sees the history's state meanwhile, so that read-only values restore.
  void ProcessState(QByteArray& stream, TVektObject* source, bool restore) override;
};

class TPropHistoryGroup : public THistoryGroup {
 public:
  static const THistoryActionClass Class;
  TPropHistoryGroup(THistory* history, THistoryGroup* parent) : THistoryGroup(history, parent) { DropWhenEmpty = true; }
  const THistoryActionClass* GetClass() const override { return &Class; }
};

// Registers both classes with the history; runs once.
void RegisterPropHistoryClasses();
