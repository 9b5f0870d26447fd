/*
 * Implements a text box on top of TVektBox, adding font, alignment, layout, rotation and sizing
 * properties. PaintText picks one of three paths: precise layout through a TTextFormator, a single
 * rotated line drawn with TextOut, or ordinary DrawText output with wrap, alignment, layout and a
 * grayed copy. With calcOnly set the same routines measure instead of painting. AutoSize measures
 * on an off-screen 1 x 1 canvas and sets Width and Height, and AutoScaleFontSize turns size
 * changes into font height changes. reentry_ keeps these two from triggering each other.
 * GetRefreshRect caches the text's painted extent per panel scale in extent_, and extentScale_ 0
 * marks that cache stale.
 */
#include "VektText.h"

#include <QFontMetrics>
#include <QImage>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ScopeGuard.h"
#include "VektCanvas.h"
#include "VektShapeUtils.h"
#include "VektStyleProps.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektText::Class{"TVektText", &TVektBox::Class, &CreateVektControl<TVektText>, 0,
                                         vcCreateText};

namespace {

// These are the two colours used for grayed text: the offset highlight copy and the
// shadow-coloured main text.
constexpr TColor clBtnShadow = clSystemColor + 16;
constexpr TColor clBtnHighlight = clSystemColor + 20;

// Restores the canvas's clip, font colour and orientation on every exit.
struct TTextCanvasState {
  TVektCanvas& Canvas;
  std::optional<QRegion> Clip;
  TColor Color;
  int Orientation;
  explicit TTextCanvasState(TVektCanvas& c)
      : Canvas(c), Clip(c.ClipRegion()), Color(c.Font.Color), Orientation(c.Font.Orientation) {}
  ~TTextCanvasState() {
    Canvas.SetClipRegion(Clip);
    Canvas.Font.Color = Color;
    Canvas.Font.Orientation = Orientation;
  }
};

}  // namespace

void TVektText::CreateProperties() {
  TVektBox::CreateProperties();
  TPropList* l = &Props();
  autoSize_ = new TBoolProp(l, "AutoSize");
  text_ = new TStrListProp(l, "Text");
  font_ = new TFontProp(l, "Font");
  wordWrap_ = new TBoolProp(l, "WordWrap");
  grayed_ = new TBoolProp(l, "Grayed");
  angle_ = new TIntProp(l, "Angle");
  alignment_ = new TEnumProp(l, "Alignment");
  for (const char* n : {"LeftJustify", "RightJustify", "Center"}) alignment_->AddItem(n);
  layout_ = new TEnumProp(l, "Layout");
  for (const char* n : {"Top", "Center", "Bottom"}) layout_->AddItem(n);
  precise_ = new TBoolProp(l, "Precise");
  preciseJustify_ = new TBoolProp(l, "PreciseJustify");
  autoScaleFont_ = new TBoolProp(l, "AutoScaleFontSize");
  maxFontSize_ = new TIntProp(l, "MaxFontSize");
}

void TVektText::ControlCreate() {
  // New text starts as the control's name, with a clear pen so no frame is drawn; PropStored
  // writes the pen style only when it is not psClear.
  text_->SetText(GetName());
  pen_->SetStyle(psClear);
  hitAsFilled_ = true;
  TVektBox::ControlCreate();
}

void TVektText::ControlDestroy() {
  TVektBox::ControlDestroy();
  // The formator is released after the base destroy step.
  formator_.reset();
}

TTextAlignment TVektText::GetAlignment() const { return static_cast<TTextAlignment>(alignment_->EnumIndex()); }
void TVektText::SetAlignment(TTextAlignment v) { alignment_->SetEnumIndex(v); }
TTextLayout TVektText::GetLayout() const { return static_cast<TTextLayout>(layout_->EnumIndex()); }
void TVektText::SetLayout(TTextLayout v) { layout_->SetEnumIndex(v); }
bool TVektText::GetGrayed() const { return grayed_->GetValue(); }
void TVektText::SetGrayed(bool v) { grayed_->SetValue(v); }
std::string TVektText::GetText() const {
  std::string s;
  text_->GetText(s);
  return s;
}
void TVektText::SetText(const std::string& v) { text_->SetText(v); }
int32_t TVektText::GetAngle() const { return angle_->GetValue(); }
void TVektText::SetAngle(int32_t v) { angle_->SetValue(v); }

int32_t TVektText::PenWidth() { return pen_->GetActualWidth(); }

// Rotation counts as possible only when a raw font can be built from the canvas's current font.
bool TVektText::IsRotatable(TVektCanvas& canvas) const { return QRawFont::fromFont(canvas.CurrentQFont()).isValid(); }

// --- painting ---

void TVektText::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  TVektBox::Paint(canvas, paintRect);
  TRect r = paintRect;
  // With a pen, the text area shrinks by the pen width on each side. Without a pen and with square
  // corners, only the right and bottom edges move in by one.
  const int32_t pw = ShapePenParams(pen_, ShapeScale(this)).Width;
  if (pw > 0) {
    r = InflateRect(r, -pw);
  } else if (GetRoundness() == 0) {
    --r.Right;
    --r.Bottom;
  }
  PaintText(canvas, r, true, false);
}

bool TVektText::ClipText(TVektCanvas& canvas, const TRect& rect, bool& noClip) {
  // Text is left unclipped when it is autosized, unrotated, not precise and not wrapped, and
  // GetRefreshRect has already computed its extent (extentScale_ non-zero).
  noClip = autoSize_->GetValue() && extentScale_ != 0 && GetAngle() == 0 && !precise_->GetValue() &&
           !wordWrap_->GetValue();
  if (noClip) return true;
  TRect r = rect;
  // With a pen, the clip reaches one unit further right and down.
  if (PenWidth() > 0) {
    ++r.Right;
    ++r.Bottom;
  }
  if (r.Width() <= 0 || r.Height() <= 0) return false;
  const int32_t scale = ShapeScale(this);
  // The corner is the roundness minus 1.5 pen widths, at panel scale; roundness 20 with pen 4
  // gives 14 before scaling. A negative result falls back to a plain rectangle.
  const int32_t corner = ScaleValue(ClampTrunc(GetRoundness() - 1.5L * PenWidth()), scale);
  QRegion clip = GetRoundness() != 0 && corner >= 0 ? RoundRectRegion(r, corner, corner) : RectRegion(r);
  // The clip is intersected with any clip already set, so the text never paints outside it.
  if (std::optional<QRegion> current = canvas.ClipRegion()) clip &= *current;
  canvas.SetClipRegion(clip);
  return true;
}

void TVektText::PaintText(TVektCanvas& canvas, TRect& rect, bool scaled, bool calcOnly) {
  const std::string text = GetText();
  // Empty text paints nothing, but a measurement still runs so that calcOnly reports a size.
  if (text.empty() && !calcOnly) return;
  // From here on, every return restores the canvas's clip, font colour and orientation.
  TTextCanvasState state(canvas);
  // MeasureText passes scaled false, so measuring works at 100 percent.
  const int32_t scale = scaled ? ShapeScale(this) : 100;
  font_->Setup(canvas, scale);
  canvas.Brush.Style = bsClear;
  if (precise_->GetValue()) {
    PaintPrecise(canvas, rect, scaled, calcOnly, text);
    return;
  }
  const int32_t angle = GetAngle();
  // Rotated non-precise text paints only its first line, and when measuring it reports an empty
  // size.
  if (angle != 0 && IsRotatable(canvas)) {
    if (calcOnly) {
      rect.Right = rect.Left;
      rect.Bottom = rect.Top;
      return;
    }
    bool noClip;
    if (!ClipText(canvas, rect, noClip)) return;
    const double a = angle * std::numbers::pi / 180;
    const int32_t w = rect.Width(), h = rect.Height();
    TPoint start;
    // The start point moves around the rectangle with the quadrant. At 90 degrees with height 50
    // it starts at the bottom-left (Top + 50), at 180 at the bottom-right, at 270 at the
    // top-right. Angles outside 0..359 start at the top-left.
    if (angle >= 0 && angle <= 90) start = Point(rect.Left, rect.Top + static_cast<int32_t>(std::lround(std::sin(a) * h)));
    else if (angle >= 91 && angle <= 180)
      start = Point(rect.Left + static_cast<int32_t>(std::lround(std::fabs(std::cos(a)) * w)), rect.Bottom);
    else if (angle >= 181 && angle <= 270)
      start = Point(rect.Right, rect.Bottom + static_cast<int32_t>(std::lround(std::sin(a) * h)));
    else if (angle >= 271 && angle <= 359)
      start = Point(rect.Right - static_cast<int32_t>(std::lround(std::fabs(std::cos(a)) * w)), rect.Top);
    else start = Point(rect.Left, rect.Top);
    // Font orientation is given in tenths of a degree.
    canvas.Font.Orientation = angle * 10;
    // Only the text before the first CR or LF is drawn.
    canvas.TextOut(start.X, start.Y, text.substr(0, text.find_first_of("\r\n")));
    return;
  }
  PaintOrdinary(canvas, rect, calcOnly, text);
}

void TVektText::PaintPrecise(TVektCanvas& canvas, TRect& rect, bool scaled, bool calcOnly, const std::string& text) {
  const int32_t scale = scaled ? ShapeScale(this) : 100;
  // The font height is used as an absolute value.
  const int64_t fontHeight = std::llabs(static_cast<int64_t>(font_->Height()));
  if (!formator_) formator_ = std::make_unique<TTextFormator>();
  // A character under one pixel high draws nothing and measures empty.
  if (fontHeight == 0 || !formator_->Setup(canvas, static_cast<double>(fontHeight) * scale / 100000.0, true)) {
    if (calcOnly) {
      rect.Right = rect.Left;
      rect.Bottom = rect.Top;
    }
    return;
  }
  const int64_t em = formator_->EmSquare();
  const int64_t inner = static_cast<int64_t>(GetWidth()) - 2 * static_cast<int64_t>(PenWidth());
  // The inner width (Width less the pen on both sides) is converted into the formator's em units
  // and clamped to 0..INT32_MAX. An inner width of 100000 with em 2048 and font height 12000 gives
  // 17066.
  const int32_t maxWidth = static_cast<int32_t>(std::clamp<int64_t>(inner * em / fontHeight, 0, INT32_MAX));
  const int32_t angle = GetAngle();
  const bool justify = preciseJustify_->GetValue(), wrap = wordWrap_->GetValue();
  if (angle != 0 && IsRotatable(canvas)) {
    if (calcOnly) {
      rect.Right = rect.Left;
      rect.Bottom = rect.Top;
      return;
    }
    bool noClip;
    if (!ClipText(canvas, rect, noClip)) return;
    canvas.Font.Orientation = angle * 10;
    formator_->Paint(rect, text, angle, maxWidth, justify, GetLayout(), GetAlignment(), wrap);
    return;
  }
  int64_t docW = 0, docH = 0;
  // Measuring happens only to report a size or to place centred or bottom text. The results come
  // back in em units and are converted by fontHeight / em.
  if (calcOnly || GetLayout() != tlTop) {
    int32_t w, h;
    formator_->Measure(text, maxWidth, wrap, w, h);
    docW = std::llround(static_cast<double>(w) * fontHeight / em);
    docH = std::llround(static_cast<double>(h) * fontHeight / em);
  }
  if (calcOnly) {
    rect.Right = static_cast<int32_t>(std::min<int64_t>(rect.Left + docW, INT32_MAX));
    rect.Bottom = static_cast<int32_t>(std::min<int64_t>(rect.Top + docH, INT32_MAX));
    return;
  }
  bool noClip;
  if (!ClipText(canvas, rect, noClip)) return;
  TRect r = rect;
  if (GetLayout() != tlTop) {
    // Bottom layout moves the text down by the whole spare height, centre layout by half of it. In
    // a rectangle 100 high with text 40 high, centring moves the top down 30.
    const int32_t textPx = ScaleValue(static_cast<int32_t>(std::min<int64_t>(docH, INT32_MAX)), scale);
    const int32_t diff = r.Height() - textPx;
    r.Top += GetLayout() == tlBottom ? diff : diff / 2;
    r.Bottom = r.Top + textPx;
  }
  // The formator then paints top-aligned inside the shifted rectangle.
  formator_->Paint(r, text, angle, maxWidth, justify, tlTop, GetAlignment(), wrap);
}

void TVektText::PaintOrdinary(TVektCanvas& canvas, TRect& rect, bool calcOnly, const std::string& text) {
  unsigned flags = dtExpandTabs | dtNoPrefix;
  if (wordWrap_->GetValue()) flags |= dtWordBreak;
  if (GetAlignment() == taRightJustify) flags |= dtRight;
  else if (GetAlignment() == taCenter) flags |= dtCenter;
  if (calcOnly) {
    TRect r = rect;
    // A font height of zero measures as empty.
    if (canvas.Font.Height == 0) {
      r.Right = r.Left;
      r.Bottom = r.Top;
    } else {
      canvas.DrawText(text, r, flags | dtCalcRect);
      // Grayed text measures one unit larger for its offset copy.
      if (GetGrayed()) {
        ++r.Right;
        ++r.Bottom;
      }
    }
    // The pixel measurement is multiplied by 1000 into document units, saturating: 120 x 16 pixels
    // becomes 120000 x 16000.
    rect.Right = ClampedSum(rect.Left, int64_t{r.Width()} * 1000);
    rect.Bottom = ClampedSum(rect.Top, int64_t{r.Height()} * 1000);
    return;
  }
  bool noClip;
  if (!ClipText(canvas, rect, noClip)) return;
  // Unclipped text gets dtNoClip, so it may overhang the box.
  if (noClip) flags |= dtNoClip;
  TRect r = rect;
  if (GetLayout() != tlTop) {
    TRect calc = r;
    canvas.DrawText(text, calc, flags | dtCalcRect);
    const int32_t diff = r.Height() - calc.Height();
    r.Top += GetLayout() == tlBottom ? diff : diff / 2;
    r.Bottom = r.Top + calc.Height();
  }
  if (GetGrayed()) {
    // Grayed text first draws a highlight copy one pixel down-right, then the main text in the
    // shadow colour. The canvas state restores the font colour afterwards.
    TRect shifted = Rect(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1);
    canvas.Font.Color = clBtnHighlight;
    canvas.DrawText(text, shifted, flags);
    canvas.Font.Color = clBtnShadow;
  }
  canvas.DrawText(text, r, flags);
}

// --- automatic sizes ---

void TVektText::MeasureText(TPoint& size) {
  // The 1 x 1 image only supplies a canvas with font metrics; PaintText is asked to measure at 100
  // percent.
  QImage scratch(1, 1, QImage::Format_RGB32);
  TVektCanvas canvas(scratch);
  // The available width in pixels is (Width - 2 pen widths) / 1000, and the height starts at 0.
  // Width 104000 with pen 2000 gives 100 pixels.
  TRect r = Rect(0, 0, Clamp32((GetWidth() - 2 * int64_t{PenWidth()}) / 1000), 0);
  PaintText(canvas, r, false, true);
  size = Point(r.Width(), r.Height());
}

void TVektText::UpdateAutoSize() {
  // reentry_ stops nested calls while this routine or AutoScaleFont is changing the size or font.
  if (reentry_) return;
  auto setReadOnly = [](TIntProp* p, bool ro) { p->SetFlags(ro ? p->Flags() | pfReadOnly : p->Flags() & ~pfReadOnly); };
  // With AutoSize off, or with any rotation, both sizes are unlocked.
  if (!autoSize_->GetValue() || GetAngle() != 0) {
    setReadOnly(width_, false);
    setReadOnly(height_, false);
    return;
  }
  // A document's stored size stands while it loads.
  if ((owner_ && owner_->IsLoading()) || Props().IsLoading()) return;
  // Resetting extentScale_ forces GetRefreshRect to remeasure.
  extentScale_ = 0;
  TPoint size;
  MeasureText(size);
  // When nothing measures (both sides 0 or less), the current size is kept.
  if (size.X <= 0 && size.Y <= 0) return;
  const int64_t pw2 = 2 * int64_t{PenWidth()};
  reentry_ = true;
  {
    plat::OnFailure undo("Ending the reentry after a failed TVektText::UpdateAutoSize", [&] { reentry_ = false; });
    setReadOnly(width_, false);
    setReadOnly(height_, false);
    BeginUpdate();
    {
      plat::OnFailure end("Ending the update after a failed TVektText::UpdateAutoSize", [&] { EndUpdate(); });
      // Height always follows the text plus the pen on both sides, at least 1. Width follows only
      // without word wrap, because wrapped text takes its width from the box.
      SetHeight(std::max(ClampedSum(size.Y, pw2), 1));
      if (!wordWrap_->GetValue()) SetWidth(std::max(ClampedSum(size.X, pw2), 1));
    }
    EndUpdate();
  }
  reentry_ = false;
  // After sizing, Width stays editable only with word wrap, and Height only with font autoscaling
  // on.
  setReadOnly(width_, !wordWrap_->GetValue());
  setReadOnly(height_, !autoScaleFont_->GetValue());
}

void TVektText::AutoScaleFont(bool turnedOn) {
  if (reentry_ || (owner_ && owner_->IsLoading()) || Props().IsLoading()) return;
  const int32_t angle = GetAngle();
  // Only right angles are handled. "vertical" means the text height runs along the control's
  // Height (0 or 180 degrees), otherwise along Width.
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return;
  const bool vertical = angle == 0 || angle == 180;
  // When just turned on, "before" is the current size, so the ratio is 1 and the font height is
  // kept. After a resize it comes from updateRect_. A Height change from 20000 to 30000 with font
  // height 12000 gives 18000.
  const int32_t before = turnedOn ? (vertical ? GetHeight() : GetWidth())
                                  : (vertical ? updateRect_.Height() : updateRect_.Width());
  if (before == 0) return;
  const int32_t now = vertical ? GetHeight() : GetWidth();
  int64_t height;
  // Without an owner, or in tool mode 8, the font height is set to the size itself.
  if (!owner_ || owner_->ToolMode() == 8) height = now;
  else height = std::llround(static_cast<double>(now) / before * font_->Height());
  const int32_t maxSize = maxFontSize_->GetValue();
  // A positive MaxFontSize that the computed height exceeds replaces it with minus MaxFontSize.
  if (maxSize > 0 && maxSize < height) height = -static_cast<int64_t>(maxSize);
  reentry_ = true;
  {
    plat::OnFailure undo("Ending the reentry after a failed TVektText::AutoScaleFont", [&] { reentry_ = false; });
    // The value is clamped into the 32-bit range, excluding INT32_MIN.
    font_->SetHeight(static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN + 1, INT32_MAX)));
  }
  reentry_ = false;
}

void TVektText::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektBox::PropChanged(sender, prop);
  // Any change other than the position marks the cached extent stale.
  if (prop != left_ && prop != top_) extentScale_ = 0;
  const int32_t angle = GetAngle();
  const bool vertical = angle == 0 || angle == 180;
  if (prop == autoScaleFont_ && autoScaleFont_->GetValue()) {
    AutoScaleFont(true);
  } else if ((prop == height_ && vertical) || (prop == width_ && !vertical)) {
    const int mode = owner_ ? owner_->ToolMode() : 0;
    // In edit mode, with tool mode 7 or 8 and the panel's option to scale fonts on resize, a
    // resize scales the font even when AutoScaleFontSize is off.
    const bool resizeScales = owner_ && owner_->EditMode() && (mode == 7 || mode == 8) && owner_->ResizeScalesFonts();
    if (autoScaleFont_->GetValue() || resizeScales) AutoScaleFont(false);
  }
  // While AutoSize is on, every change other than the position re-measures.
  if (prop == autoSize_) UpdateAutoSize();
  else if (autoSize_->GetValue() && prop != left_ && prop != top_) UpdateAutoSize();
}


void TVektText::DoNotify(uint8_t notify) {
  // Read-only sizes would refuse the document's Width and Height lines, so
  // a loaded text box locks them only now.
  if (notify == fnLoaded && autoSize_->GetValue() && GetAngle() == 0) {
    if (!wordWrap_->GetValue()) width_->SetFlags(width_->Flags() | pfReadOnly);
    if (!autoScaleFont_->GetValue()) height_->SetFlags(height_->Flags() | pfReadOnly);
  }
  TVektBox::DoNotify(notify);
}

void TVektText::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Flags are written only when true, the text only when it has lines, enums and integers only
  // when non-zero, and the pen style only when it is not psClear.
  if (prop == autoSize_ || prop == wordWrap_ || prop == grayed_ || prop == precise_ || prop == preciseJustify_ ||
      prop == autoScaleFont_)
    stored = static_cast<TBoolProp*>(prop)->GetValue();
  else if (prop == text_) stored = text_->GetCount() > 0;
  else if (prop == alignment_ || prop == layout_) stored = static_cast<TEnumProp*>(prop)->EnumIndex() != 0;
  else if (prop == angle_ || prop == maxFontSize_) stored = static_cast<TIntProp*>(prop)->GetValue() != 0;
  else if (prop == pen_ && SameText(subPropName, "Style")) stored = pen_->Style() != psClear;
  else TVektBox::PropStored(sender, prop, subPropName, stored);
}

void TVektText::Transform(const TVektTransformParams& params) {
  // The angle is normalised to 0..359 without mirroring. TVektControl::Transform is called
  // directly, not TVektBox's.
  SetAngle(((GetAngle() + params.Angle) % 360 + 360) % 360);
  TVektControl::Transform(params);
}

TRect TVektText::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektBox::GetRefreshRect(refX, refY);
  // The extended area applies only on screen to unrotated, autosized, non-precise text; otherwise
  // the base rectangle is returned.
  if (!owner_ || owner_->IsExporting() || GetAngle() != 0 || !autoSize_->GetValue() || precise_->GetValue()) return r;
  const int32_t scale = ShapeScale(this);
  // The extent is recomputed only when the panel scale differs from the cached one.
  if (extentScale_ != scale) {
    QImage scratch(1, 1, QImage::Format_RGB32);
    TVektCanvas canvas(scratch);
    const int64_t pw2 = 2 * int64_t{PenWidth()};
    TRect m = Rect(0, 0, ScaleValue(Clamp32(GetWidth() - pw2), scale), 0);
    PaintText(canvas, m, true, true);
    // The measured size plus the pens is converted back to 100 percent, then padded by 1000 when
    // non-zero. A width of 150000 at scale 150 gives 100000, then 101000.
    int64_t w = std::llround((static_cast<double>(m.Width()) + pw2) * 100 / scale);
    int64_t h = std::llround((static_cast<double>(m.Height()) + pw2) * 100 / scale);
    if (w > 0) w += 1000;
    if (h > 0) h += 1000;
    font_->Setup(canvas, 100);
    QFontMetrics fm(canvas.CurrentQFont());
    // Negative font bearings widen the extent by that many pixels, in document units, on each
    // side.
    const int64_t left = std::max(0, -fm.minLeftBearing()) * 1000, right = std::max(0, -fm.minRightBearing()) * 1000;
    w += left + right;
    const int64_t bw = GetWidth(), bh = GetHeight();
    int64_t x = -left;
    // Text wider than the box overhangs according to its alignment: right-justified text to the
    // left, centred text equally on both sides, other text to the right. A box 100000 wide with
    // text 120000 wide, centred, gives x -10000.
    if (w > bw) x = GetAlignment() == taRightJustify ? bw - w : GetAlignment() == taCenter ? (bw - w) / 2 : -left;
    int64_t y = 0;
    if (h > bh) y = GetLayout() == tlCenter ? (bh - h) / 2 : GetLayout() == tlBottom ? bh - h : 0;
    // Each edge is clamped to half the 32-bit range.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    // extent_ always contains the box itself, from 0,0 to Width, Height.
    extent_ = Rect(clamp(std::min<int64_t>(x, 0)), clamp(std::min<int64_t>(y, 0)), clamp(std::max(x + w, bw)),
                   clamp(std::max(y + h, bh)));
    extentScale_ = scale;
  }
  // The result is the base refresh rectangle joined with the cached extent placed at refX, refY.
  return Rect(std::min(r.Left, ClampedSum(refX, extent_.Left)), std::min(r.Top, ClampedSum(refY, extent_.Top)),
              std::max(r.Right, ClampedSum(refX, extent_.Right)), std::max(r.Bottom, ClampedSum(refY, extent_.Bottom)));
}
