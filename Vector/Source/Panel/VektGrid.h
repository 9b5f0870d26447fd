#pragma once
// The panel's grid: draws the document grid and the pixel grid under the
// controls and snaps moved or resized rectangles to the grid. One per
// panel, created and owned by it; never part of a document (no identifier,
// never saved, no creation notice). GUI thread only.

#include <cstdint>

#include "VektColors.h"
#include "VektServiceControl.h"
#include "VektToolIds.h"

enum TVektSnap : uint8_t { snLeft = 1, snTop = 2, snRight = 4, snBottom = 8, snCenter = 16, snAll = 32 };
using TVektSnaps = uint8_t;  // a set of TVektSnap bits
enum TVektGridStyle : uint8_t { gsLines = 0, gsDots = 1 };

class TVektGrid : public TVektServiceControl {
 public:
  VEKT_CONTROL_CLASS(TVektServiceControl);

  void CreateProperties() override;
  void ControlCreate() override;

  // Corrects Delta (document units) so that Rect moved (hdNone) or resized
  // by one of the eight handles lands on the grid.
  virtual void Snap(const TRect& rect, TPoint& delta, int32_t sizeX, int32_t sizeY, int32_t offsetX, int32_t offsetY,
                    int handle, TVektSnaps snapStyle);
  void SnapDelta(const TRect& rect, TPoint& delta, int handle) {
    Snap(rect, delta, horzSize_, vertSize_, 0, 0, handle, snapStyle_);
  }
  // Rect: the document rectangle in client pixels. Only the part inside
  // the panel's paint rectangle is walked.
  void Paint(TVektCanvas& canvas, const TRect& rect) override;

  bool SnapToGrid = false;
  TVektSnaps SnapStyle() const { return snapStyle_; }
  void SetSnapStyle(TVektSnaps v) { snapStyle_ = v; }
  bool ShowPixGrid() const { return showPixGrid_; }
  TVektGridStyle Style() const { return style_; }
  TColor Color() const { return color_; }
  TColor PixColor() const { return pixColor_; }
  int32_t HorzSize() const { return horzSize_; }
  int32_t VertSize() const { return vertSize_; }
  void SetShowPixGrid(bool v);
  void SetStyle(TVektGridStyle v);
  void SetColor(TColor v);
  void SetPixColor(TColor v);
  void SetHorzSize(int32_t v);
  void SetVertSize(int32_t v);

 private:
  void Repaint(bool when);

  TVektSnaps snapStyle_ = snLeft | snTop;
  bool showPixGrid_ = false;
  TVektGridStyle style_ = gsDots;
  TColor color_ = 0x808080;
  TColor pixColor_ = 0xC0C0C0;
  int32_t horzSize_ = 10000;
  int32_t vertSize_ = 10000;
};
