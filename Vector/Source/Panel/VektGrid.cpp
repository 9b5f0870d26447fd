/*
 * A service control for a panel's document grid. Its position and size properties are read-only
 * and come from the owner. Setters repaint the whole panel only when the value changed and the
 * grid is visible. Snap moves a drag or resize delta onto the nearest grid line. Paint draws the
 * pixel grid and then the lines or dots of the main grid, limited to the owner's paint rectangle.
 */
#include "VektGrid.h"

#include <algorithm>
#include <cmath>

#include "VektCanvas.h"
#include "VektLinkProps.h"
#include "VektMath.h"
#include "VektProps.h"
#include "VektValueProps.h"

const TVektControlClass TVektGrid::Class{"TVektGrid", &TVektServiceControl::Class, &CreateVektControl<TVektGrid>};

namespace {

// The first k >= 0 with round(from + k * step) >= limit - 1, so that a walk
// from there visits every position at or after Limit that a walk from From
// would.
int64_t FirstStep(double from, double step, int32_t limit) {
  if (limit <= from) return 0;
  return std::max<int64_t>(0, static_cast<int64_t>(std::floor((limit - from) / step)) - 1);
}

}  // namespace

void TVektGrid::CreateProperties() {
  TVektServiceControl::CreateProperties();
  // Read-only, never saved, no repaint; the size is the document's.
  for (TCustomProp* p : {static_cast<TCustomProp*>(left_), static_cast<TCustomProp*>(top_),
                         static_cast<TCustomProp*>(width_), static_cast<TCustomProp*>(height_),
                         static_cast<TCustomProp*>(layerProp_), static_cast<TCustomProp*>(reference_)})
    p->SetFlags(0x0D);
  // Size reads from the owner's document, or 0 without an owner.
  width_->OnGetValue = [this](TIntProp*, int32_t& v) { v = owner_ ? owner_->DocWidth() : 0; };
  height_->OnGetValue = [this](TIntProp*, int32_t& v) { v = owner_ ? owner_->DocHeight() : 0; };
}

void TVektGrid::ControlCreate() {
  // Not the control's creation: no identifier, no name number, no notice.
  noClipTest_ = true;
  showHint_->SetValue(true);
  selectable_->SetValue(true);
  visible_->SetValue(false);
  name_->SetValue("Grid");
}

// When is false nothing repaints; SetPixColor passes showPixGrid_ so a hidden pixel grid needs no
// repaint.
void TVektGrid::Repaint(bool when) {
  if (when && GetVisible() && owner_) owner_->InvalidateAll();
}

void TVektGrid::SetShowPixGrid(bool v) {
  if (v == showPixGrid_) return;
  showPixGrid_ = v;
  Repaint(true);
}
void TVektGrid::SetStyle(TVektGridStyle v) {
  if (v == style_) return;
  style_ = v;
  Repaint(true);
}
void TVektGrid::SetColor(TColor v) {
  if (v == color_) return;
  color_ = v;
  Repaint(true);
}
void TVektGrid::SetPixColor(TColor v) {
  if (v == pixColor_) return;
  pixColor_ = v;
  Repaint(showPixGrid_);
}
void TVektGrid::SetHorzSize(int32_t v) {
  if (v == horzSize_) return;
  horzSize_ = v;
  Repaint(true);
}
void TVektGrid::SetVertSize(int32_t v) {
  if (v == vertSize_) return;
  vertSize_ = v;
  Repaint(true);
}

void TVektGrid::Snap(const TRect& rect, TPoint& delta, int32_t sizeX, int32_t sizeY, int32_t offsetX, int32_t offsetY,
                     int handle, TVektSnaps snapStyle) {
  // A move (no handle) shifts the whole rectangle and tries the edges in SnapStyle. A resize tries
  // only the edges its handle moves, plus the centre if SnapStyle asks. With snAll all five
  // candidates are tried.
  bool limited = !(snapStyle & snAll);
  TRect r = rect;
  TVektSnaps candidates;
  if (handle == hdNone) {
    r.Left += delta.X;
    r.Right += delta.X;
    r.Top += delta.Y;
    r.Bottom += delta.Y;
    candidates = snapStyle;
  } else {
    candidates = 0;
    if (handle == hdTopLeft || handle == hdLeft || handle == hdBottomLeft) r.Left += delta.X, candidates |= snLeft;
    if (handle == hdTopLeft || handle == hdTop || handle == hdTopRight) r.Top += delta.Y, candidates |= snTop;
    if (handle == hdTopRight || handle == hdRight || handle == hdBottomRight) r.Right += delta.X, candidates |= snRight;
    if (handle == hdBottomLeft || handle == hdBottom || handle == hdBottomRight) r.Bottom += delta.Y, candidates |= snBottom;
    candidates |= snapStyle & snCenter;
    if (limited) candidates &= snapStyle;
  }
  if (!limited) candidates = snLeft | snTop | snRight | snBottom | snCenter;
  int64_t sumX = static_cast<int64_t>(r.Left) + r.Right, sumY = static_cast<int64_t>(r.Top) + r.Bottom;
  bool haveX = false, haveY = false;
  int64_t bestX = 0, bestY = 0;
  auto consider = [&](bool horizontal, int64_t v, bool centre) {
    int32_t size = horizontal ? sizeX : sizeY, offset = horizontal ? offsetX : offsetY;
    // An axis with no grid size is not snapped.
    if (size <= 0) return;
    // Snaps to the nearest grid line of size and offset. With size 10, offset 3 and v = 27, n =
    // RoundEven(2.4) = 2, so d = 23 - 27 = -4.
    int64_t n = RoundEven(static_cast<double>(v - offset) / size);
    int64_t d = n * size + offset - v;
    // In a resize only one edge moves, so moving it by d shifts the centre by d / 2. Doubling
    // makes the centre land on the line: d = 2 * line - (edge1 + edge2).
    if (centre && handle != hdNone) d = 2 * (n * size + offset) - (horizontal ? sumX : sumY);
    int64_t& best = horizontal ? bestX : bestY;
    bool& have = horizontal ? haveX : haveY;
    // The smallest correction wins; on a tie the first candidate tried (left or top) keeps it.
    if (!have || std::llabs(d) < std::llabs(best)) {
      best = d;
      have = true;
    }
  };
  if (candidates & snLeft) consider(true, r.Left, false);
  if (candidates & snTop) consider(false, r.Top, false);
  if (candidates & snRight) consider(true, r.Right, false);
  if (candidates & snBottom) consider(false, r.Bottom, false);
  if (candidates & snCenter) {
    consider(true, sumX / 2, true);
    consider(false, sumY / 2, true);
  }
  if (haveX) delta.X += static_cast<int32_t>(bestX);
  if (haveY) delta.Y += static_cast<int32_t>(bestY);
}

void TVektGrid::Paint(TVektCanvas& canvas, const TRect& rect) {
  if (!owner_) return;
  int32_t scale = owner_->Scale();
  // What the walks may touch: the paint rectangle (every position outside it
  // would be clipped anyway).
  TRect clip = owner_->PaintRect();
  // An empty paint rectangle falls back to Rect.
  if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) clip = rect;
  bool frame = owner_->ShowDocFrame();
  canvas.Brush.Style = bsSolid;
  auto vLines = [&](double step, int32_t right) {
    for (int64_t k = FirstStep(rect.Left, step, clip.Left);; ++k) {
      int32_t x = ClampRound(rect.Left + k * step);
      if (x >= right || x > clip.Right) break;
      canvas.FillRect(Rect(x, std::max(rect.Top, clip.Top - 1), x + 1, std::min(rect.Bottom, clip.Bottom + 1)));
    }
  };
  auto hLines = [&](double step, int32_t bottom) {
    for (int64_t k = FirstStep(rect.Top, step, clip.Top);; ++k) {
      int32_t y = ClampRound(rect.Top + k * step);
      if (y >= bottom || y > clip.Bottom) break;
      canvas.FillRect(Rect(std::max(rect.Left, clip.Left - 1), y, std::min(rect.Right, clip.Right + 1), y + 1));
    }
  };
  // The pixel grid shows only from 400 percent, one line per document pixel (scale / 100 screen
  // pixels). With the document frame shown it stops one pixel short of the far edges.
  if (showPixGrid_ && scale >= 400) {
    canvas.Brush.Color = pixColor_;
    double s = scale / 100.0;
    vLines(s, frame ? rect.Right - 1 : rect.Right);
    hLines(s, frame ? rect.Bottom - 1 : rect.Bottom);
  }
  // Sizes under 2, or colour clNone, turn the main grid off.
  if (horzSize_ < 2 || vertSize_ < 2 || color_ == clNone) return;
  canvas.Brush.Color = color_;
  // The step in pixels is size * scale / 100000.
  double k = scale / 100000.0;
  double sx = horzSize_ * k, sy = vertSize_ * k;
  while (sx < 4) sx *= 2;
  while (sy < 4) sy *= 2;
  if (style_ == gsLines) {
    vLines(sx, rect.Right);
    hLines(sy, rect.Bottom);
    return;
  }
  // Dots style puts one pixel at each intersection, and rows and columns outside the clip are
  // skipped.
  int64_t kx0 = FirstStep(rect.Left, sx, clip.Left), ky0 = FirstStep(rect.Top, sy, clip.Top);
  for (int64_t j = ky0;; ++j) {
    int32_t y = ClampRound(rect.Top + j * sy);
    if (y > rect.Bottom || y > clip.Bottom) break;
    if (y < clip.Top) continue;
    for (int64_t i = kx0;; ++i) {
      int32_t x = ClampRound(rect.Left + i * sx);
      if (x > rect.Right || x > clip.Right) break;
      if (x >= clip.Left) canvas.FillRect(Rect(x, y, x + 1, y + 1));
    }
  }
}
