#pragma once
// Point insertion and the node edit functions of the path editor. Pure
// functions on arrays the caller owns; on failure the arrays are unchanged.

#include <cstdint>

#include "PathTypes.h"

// Inserts a node on the segment from `index` to `nextIndex` (either order;
// nextIndex may lie just outside an open figure to add a node before its
// first or after its last node). On a straight segment the node snaps to the
// segment when within tolerance*1000 (squared distance); a curve is split
// there (within tolerance^2), reshaped so that it passes through a farther
// point. Answers the new node's index, or -1 when the indices name no segment.
int32_t InsertPathPoint(TPointArray& points, TPointTypeArray& types, int32_t index, const TPathInfo* info,
                        int32_t tolerance, TPoint point, int32_t nextIndex);

// The segment nearest to `point`: its start in `index` and the next index to
// insert at in `nextIndex` (outside the figure to append or prepend to an open
// one). True when a segment was found and the next index lies within its
// figure, or outside positions are allowed. `nearest` may be null.
bool FindNearestPathSegment(const TPointArray& points, const TPointTypeArray& types, TPoint point, bool allowOutside,
                            const TPathInfo* info, TNearestPoint* nearest, int32_t& nextIndex, int32_t& index);

// InsertPathPoint on the nearest segment; the new node's index or -1.
int32_t InsertNearestPoint(TPointArray& points, TPointTypeArray& types, TPoint point, const TPathInfo* info,
                           int32_t tolerance);

// The edit functions that apply to the selected points; empty for arrays of
// different lengths or a malformed path.
TPathEditFuncs GetEditPathCaps(const TPointArray& points, const TPointTypeArray& types,
                               const TSelectedArray& selected);

// Applies one edit function to the selection; nothing unless it is among the
// current caps. True when the path changed.
bool EditPath(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected,
              const TPathEditDelta& delta, TPathEditFunc func);
