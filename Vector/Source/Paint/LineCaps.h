#pragma once
// Line caps: arrowheads, circles, squares and similar marks drawn at the
// first and last node of each open figure of a curve or connector.
// Styles are -1 .. -18; 0 means no cap and any other value draws nothing.

#include <cstdint>

#include "PathTypes.h"
#include "VektColors.h"

class TVektCanvas;

constexpr int32_t kLineCapStyleFirst = -18;
constexpr int32_t kLineCapStyleLast = -1;

inline bool IsLineCapStyle(int32_t style) { return style >= kLineCapStyleFirst && style <= kLineCapStyleLast; }

// The geometry of one cap.
struct TLineCapData {
  int32_t Size = 0;
  // In the cap's own frame: x runs along the line toward its end (the tip at
  // 0, the line behind at negative x), y across it. Used to widen refresh
  // rectangles; every point the cap draws lies within it, up to rounding.
  TRect Bounds;
  TPointArray Points;  // device coordinates
  TPointTypeArray Types;
};

// What one cap is painted with, for one paint.
struct TLineCapPaint {
  int32_t Style = 0;
  TColor OutlineColor = clNone;  // clNone: no outline
  TColor FillColor = clNone;     // clNone: not filled
  int32_t Size = 0;              // pixels
};

// Fills the size and bounds; false for a style outside -18 .. -1. A negative
// size counts as 0.
bool GetLineCapInfo(int32_t style, TLineCapData& data, int32_t size);

// The cap's points and types for a line that arrives at `tip` from the
// direction of `from`; false for a style outside -18 .. -1. With from = tip
// the construction collapses onto the tip.
bool BuildLineCap(int32_t style, TPoint from, TPoint tip, int32_t size, TLineCapData& data);

// Draws one cap with the canvas's current pen and brush.
void DrawLineCap(TVektCanvas& canvas, int32_t style, TPoint from, int32_t size, TPoint tip);

// Draws the begin and end caps of every open figure of at least two nodes, in
// device coordinates, with inside-frame pens of `penWidth` pixels; the
// canvas's pen and brush are restored afterwards. Nothing for an info that
// does not belong to the arrays.
void DrawPathCaps(TVektCanvas& canvas, int32_t penWidth, const TLineCapPaint& beginCap, const TPathInfo& info,
                  const TPointTypeArray& types, const TPointArray& points, const TLineCapPaint& endCap);
