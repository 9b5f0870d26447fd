/*
 * Adds class and name checks, list notifications and upkeep of the active child to the service
 * control's child list. AddChild answers the index of a same-named child instead of adding it, and
 * a first child becomes active. Delete moves the active child to whichever child now holds the
 * deleted index, or to the last.
 */
#include "VektRootControl.h"

int TVektRootControl::AddChild(TVektControl* control) {
  if (!control || !control->Is(ChildClass())) return -1;
  for (int i = 0; i < Count(); ++i)
    if (Children(i) != control && Children(i)->GetName() == control->GetName()) return i;
  int index = TVektServiceControl::AddChild(control);
  if (index >= 0) {
    DoNotify(ListNotify());
    if (owner_ && !ActiveChild()) SetActiveChild(control);
  }
  return index;
}

void TVektRootControl::Delete(int index) {
  TVektControl* child = index >= 0 && index < Count() ? Children(index) : nullptr;
  bool wasActive = child && owner_ && ActiveChild() == child;
  TVektServiceControl::Delete(index);
  if (wasActive && IndexOf(child) < 0) SetActiveChild(Count() == 0 ? nullptr : Children(index < Count() ? index : Count() - 1));
  DoNotify(ListNotify());
}

void TVektRootControl::ChangeOrder(int curIndex, int newIndex) {
  TVektServiceControl::ChangeOrder(curIndex, newIndex);
  DoNotify(ListNotify());
}
