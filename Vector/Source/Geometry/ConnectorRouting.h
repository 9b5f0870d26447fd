#pragma once
// The route finder of connectors: a straight line, or an orthogonal route of
// horizontal and vertical segments that leaves each linked control through
// one of its sides, keeps a gap around the controls and bends as little as it
// can. A pure routine on the connector's arrays.

#include <cstdint>

#include "PathTypes.h"

enum TRerouteMode : int32_t {
  rmAlways = 0,    // every call makes a full route
  rmAsNeeded = 1,  // a hand-made route is kept while it avoids the controls
  rmNever = 2,     // only the end points follow their links
};

// Filled by the connector; coordinates relative to the connector.
struct TRouteParams {
  TRect RectA;  // control linked at end A, or the empty rectangle at PointA
  TRect RectB;
  TRerouteMode RerouteMode = rmAlways;
  bool Ortogonal = true;
  int32_t Gap = 0;           // distance kept from the controls; a negative one counts as 0
  bool SameControl = false;  // both ends link to one control
  TPoint PointA;
  TPoint PointB;
};

// Rewrites the route; True when the path was rewritten. False, and nothing
// touched, unless the arrays have equal lengths, every type but the last is
// ptNode and the last ptEndNode (or the path is empty). On True the first
// point is PointA and the last PointB; an orthogonal route that is rerouted
// (Always) or kept (AsNeeded) has only horizontal and vertical segments.
bool RouteConnector(TPointArray& points, TPointTypeArray& types, const TRouteParams& params);
