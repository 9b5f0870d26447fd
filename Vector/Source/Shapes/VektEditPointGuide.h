#pragma once
// The insertion guide of the path editor: the piece of path a new node would
// make, shown while Ctrl is held over a path being edited. Points are in the
// control's own coordinates, like its path points.

#include <cstdint>

#include "PathTypes.h"

class TVektControl;

struct TVektEditPointGuide {
  int Count() const { return static_cast<int>(Points.size()); }
  TPoint ActivePoint;  // where the new node goes
  TPointArray Points;
  TPointTypeArray Types;
  TSelectedArray Selected;
};

// The guide for inserting a node of Control near Point (control
// coordinates) at Scale. A connector gets one only inside a segment, never
// before its first or after its last node.
void GetEditPointGuide(TVektControl* control, TPoint point, TVektEditPointGuide& guide, int32_t scale);
