#pragma once
// Helpers the shape controls share: the scale and options of their panel,
// GDI-like regions over QRegion, and hit tests in 64-bit arithmetic (at
// 50000 % client coordinates reach 10^9 pixels, beyond 32-bit sums).

#include <QRegion>
#include <cstdint>

#include "VektControl.h"
#include "VektStyleProps.h"

// The panel's scale in percent; 100 without a panel.
int32_t ShapeScale(const TVektControl* control);
bool ShapeSelectAsFilled(const TVektControl* control);

// The pen as it paints at Scale: width in pixels, effective style.
struct TShapePen {
  int32_t Width = 0;
  TPenStyle Style = psClear;
  bool Geometric = false;
  // Neither clear nor inside-frame: the stroke straddles the outline.
  bool Straddles() const { return Style != psClear && Style != psInsideFrame; }
};
TShapePen ShapePenParams(const TPenProp* pen, int32_t scale);

TRect InflateRect(const TRect& r, int32_t d);
TRect InflateRect(const TRect& r, int32_t dx, int32_t dy);

// Regions of the platform's shape rules: the right and bottom edges are
// outside. A rounded rectangle takes corner ellipses of W x H pixels.
QRegion RectRegion(const TRect& r);
QRegion EllipseRegion(const TRect& r);
QRegion RoundRectRegion(const TRect& r, int32_t w, int32_t h);

// Point tests agreeing with the regions above, for any 32-bit coordinates.
bool PtInRectWide(const TRect& r, int64_t x, int64_t y);
bool PtInEllipseWide(const TRect& r, int64_t x, int64_t y);
bool PtInRoundRectWide(const TRect& r, int64_t w, int64_t h, int64_t x, int64_t y);
