#pragma once
// The engine's one representation of vector paths: two parallel arrays of
// points and point types, and the analysis of such a pair into figures.
// Every routine working on paths takes arrays its caller owns.

#include <cstdint>
#include <string>
#include <vector>

#include "VektTypes.h"

// One byte per point.
enum TPointType : uint8_t {
  ptNode = 0,          // an ordinary node
  ptEndNode = 1,       // last node of an open figure
  ptEndNodeClose = 2,  // last node of a closed figure; a segment runs back to its first node
  ptControl = 3,       // a Bezier control point (always two, after the segment's start node)
};

using TPointArray = std::vector<TPoint>;
using TPointTypeArray = std::vector<TPointType>;
using TSelectedArray = std::vector<bool>;  // selected nodes in the editor, parallel to the points
using TRectArray = std::vector<TRect>;

// One figure of a path.
struct TPathFigureInfo {
  int32_t FirstNode = 0;   // index of its first point
  int32_t LastNode = -1;   // index of its end node; -1 when the types never reach one
  int32_t LastPoint = -1;  // last index of the figure: the end node or a closing curve's second control
  bool IsClosed = false;   // the end node is ptEndNodeClose
  bool IsCurve = false;    // the figure holds a control point
  bool operator==(const TPathFigureInfo&) const = default;
};
using TPathFigureInfos = std::vector<TPathFigureInfo>;

// The analysis of one path. Controls keep one per path and pass it in, so the
// analysis runs once per change of the points. A routine given an info whose
// PointCount differs from the path's length, or that is not IsValid, fails.
struct TPathInfo {
  int32_t PointCount = 0;  // length of the arrays it was computed for; -1 for arrays of different lengths
  bool IsCurved = false;   // some figure has a curve
  bool IsValid = false;    // the types follow the path grammar (see CheckPathTypes)
  TPathFigureInfos Figures;
};

// Checks a type sequence against the path grammar. Empty when it follows it;
// otherwise what is wrong and where, for the loader to report. A path is a
// run of figures, each ending with ptEndNode or ptEndNodeClose; a segment
// starts at a node, and is a curve when exactly two control points follow it
// and a node ends it; only a closed figure's end node may start a (closing)
// curve. A last run of nodes without an end node is allowed and never drawn.
std::string CheckPathTypes(const TPointTypeArray& types);

// Analyses a path into figures. Arrays of different lengths give PointCount
// -1 and no figures; an info of a path that breaks the grammar is not IsValid.
void CalcPathInfo(const TPointArray& points, const TPointTypeArray& types, TPathInfo& info);

// Index of the figure that holds point `index` (FirstNode <= index <= LastPoint), or -1.
int32_t GetFigureIndex(const TPathInfo& info, int32_t index);

// Result of the hit tests that look for the nearest point; zeroed (Index -1)
// by the routine that fills it.
struct TNearestPoint {
  TPoint Point;             // nearest point found
  int32_t Index0 = 0;       // start index of the segment being tested
  int32_t Index1 = 0;       // end index of that segment
  int32_t Index = -1;       // segment index of the best point, -1 when none
  float DistSqr = 0;        // squared distance from the test point to Point
  float CurvePos = 0;       // Bezier parameter 0..1 of Point on a curve segment
  bool IsNewFound = false;  // the last tested piece improved the result
};

// Node edit functions; each is also bit n of TPathEditFuncs.
enum TPathEditFunc : int32_t {
  pfOffset = 0,
  pfJoin = 1,
  pfBreak = 2,
  pfClose = 3,
  pfToLine = 4,
  pfToCurve = 5,
};
using TPathEditFuncs = uint32_t;
constexpr TPathEditFuncs EditFuncBit(TPathEditFunc f) { return 1u << static_cast<uint32_t>(f); }

// Movement for pfOffset: the delta and whether the control points next to a
// moved node follow it.
struct TPathEditDelta {
  int32_t X = 0;
  int32_t Y = 0;
  bool WithControls = false;
};
