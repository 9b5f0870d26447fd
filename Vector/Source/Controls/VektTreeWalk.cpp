/*
 * Walks a subtree in pre-order without recursion. Stack holds one entry per level, the current
 * control's index among its siblings. The start's own entry is never advanced, so the walk ends on
 * climbing back to the start.
 */
#include "VektTreeWalk.h"

#include "VektControl.h"

TVektControl* BeginPassControl(TVektControl* start, TPassControlRec& rec) {
  rec.Current = start;
  rec.Stack.clear();
  if (start) rec.Stack.push_back(0);
  return start;
}

TVektControl* NextPassControl(TPassControlRec& rec, bool skipChildren) {
  if (!rec.Current) return nullptr;
  if (!skipChildren && rec.Current->Count() > 0) {
    rec.Current = rec.Current->Children(0);
    rec.Stack.push_back(0);
    return rec.Current;
  }
  // A stack of size one means Current is the start again, so siblings of the start are never
  // visited.
  while (rec.Stack.size() > 1) {
    TVektControl* parent = rec.Current->Parent();
    int32_t next = rec.Stack.back() + 1;
    if (parent && next < parent->Count()) {
      rec.Stack.back() = next;
      rec.Current = parent->Children(next);
      return rec.Current;
    }
    rec.Stack.pop_back();
    rec.Current = parent;
  }
  EndPassControl(rec);
  return nullptr;
}

void EndPassControl(TPassControlRec& rec) {
  rec.Current = nullptr;
  rec.Stack.clear();
}
