#pragma once
// A pre-order walk over a control's subtree that never leaves it:
//   TPassControlRec rec;
//   for (auto* c = BeginPassControl(start, rec); c; c = NextPassControl(rec, false)) ...
// The walk keeps a stack of child indexes, so a caller may skip a subtree
// (SkipChildren) but must not add or remove controls of the walked tree.

#include <cstdint>
#include <vector>

class TVektControl;

struct TPassControlRec {
  TVektControl* Current = nullptr;
  std::vector<int32_t> Stack;
};

// Current := Start; answers Start (null ends at once).
TVektControl* BeginPassControl(TVektControl* start, TPassControlRec& rec);
// The next control in pre-order, or null at the end.
TVektControl* NextPassControl(TPassControlRec& rec, bool skipChildren);
void EndPassControl(TPassControlRec& rec);
