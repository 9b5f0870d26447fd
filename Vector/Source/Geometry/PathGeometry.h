#pragma once
// Path bounds, hit testing and flattening. Pure functions on arrays
// the caller owns; GUI thread like the rest of the engine, no state.
//
// Every routine taking a `const TPathInfo*` accepts null (it then analyses the
// path itself) or the caller's info, which must be for these arrays.

#include <cstdint>
#include <string>

#include "PathTypes.h"

// Bounds of the flattened path (control points count through their curve
// only); min and max coordinates, so Right and Bottom are reached by points.
// False and the empty rectangle for an empty or malformed path.
bool GetPathBounds(const TPointArray& points, const TPointTypeArray& types, TRect& bounds, const TPathInfo* info);

// Hit test of point `p`. The stroke test (width `strokeWidth`, at least 1 to
// hit) covers every figure; the inside test (even-odd, boundary inside) the
// closed ones. When `nearest` is given it is zeroed and receives the nearest
// point of the walked figures, and the walk does not stop at the first hit.
bool PointOnPath(const TPointArray& points, const TPointTypeArray& types, TPoint p, const TPathInfo* info,
                 TNearestPoint* nearest, int32_t strokeWidth, bool testInside, bool testStroke);

// Replaces the path by a polyline whose vertices lie within 1/tolerance of
// the curves (rounded to whole units). False, arrays untouched, for a
// malformed path or a tolerance that is not a finite number.
bool FlattenPath(TPointArray& points, TPointTypeArray& types, const TPathInfo* info, float tolerance);

// Opens `count` entries at `position` (count > 0; their contents are the
// caller's to set) or deletes -count entries from there (count < 0). False
// for arrays of different lengths, a position outside 0..length or a
// deletion reaching past the end.
bool InsertPathPoints(TPointArray& points, TPointTypeArray& types, int32_t position, int32_t count);
