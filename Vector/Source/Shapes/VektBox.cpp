/*
 * Implements a box control whose brush, pen and roundness properties are created in
 * CreateProperties. Painting, hit testing, refresh bounds, conversion to a curve and link points
 * all follow from its width, height and Roundness. CreateRegion (as a QRegion) and HitsRegion (for
 * one point, in 64-bit coordinates) build the same hit shape: the whole widened box, or only its
 * outline band when the brush is clear. IsPointInside chooses between that precise test and a
 * plain rectangle. A change to Roundness announces fnAnchorPoints because the anchor and link
 * points move with it.
 */
#include "VektBox.h"

#include <algorithm>
#include <cmath>

#include "ScopeGuard.h"
#include "VektCanvas.h"
#include "VektCurve.h"
#include "VektRegistry.h"
#include "VektShapeUtils.h"
#include "VektStyleProps.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektBox::Class{"TVektBox", &TVektControl::Class, &CreateVektControl<TVektBox>, 0,
                                        vcCreateBox};

void TVektBox::CreateProperties() {
  TVektControl::CreateProperties();
  brush_ = new TBrushProp(&Props(), "Brush");
  pen_ = new TPenProp(&Props(), "Pen");
  roundness_ = new TIntProp(&Props(), "Roundness");
  roundness_->SetFlags(0x40);
}

void TVektBox::ControlCreate() {
  // The size is set before the base ControlCreate runs, and visibility only after it.
  SetWidth(1);
  SetHeight(1);
  TVektControl::ControlCreate();
  SetVisible(true);
}

int32_t TVektBox::GetRoundness() const { return roundness_->GetValue(); }
void TVektBox::SetRoundness(int32_t v) { roundness_->SetValue(v); }

void TVektBox::Transform(const TVektTransformParams& params) {
  TVektControl::Transform(params);
  // On top of the base geometry transform, the brush receives the rotation angle and the
  // mirroring.
  brush_->Transform(params.Angle, params.Mirror);
}

TVektCurve* NewCurveFrom(TVektControl* source, const std::function<void(TVektCurve*)>& fill) {
  TVektCurve* curve = TVektControl::New<TVektCurve>(source->Owner(), source->Parent(), source->Layer());
  {
    // The guards run in reverse order of their scopes, so on a throw EndUpdate runs before the
    // curve is destroyed.
    plat::OnFailure undo("Undoing NewCurveFrom", [&] { curve->Destroy(); });
    curve->BeginUpdate();
    {
      plat::OnFailure end("Ending the update after a failed NewCurveFrom", [&] { curve->EndUpdate(); });
      CopyControlProps(source, curve, nullptr, false);
      fill(curve);
    }
    curve->EndUpdate();
  }
  return curve;
}

TVektControl* TVektBox::CreateCurveControl() {
  const int32_t w = GetWidth(), h = GetHeight(), r = GetRoundness();
  // The lambda captures w, h and r by reference, which holds because NewCurveFrom calls it before
  // returning.
  return NewCurveFrom(this, [&](TVektCurve* curve) {
    TPointArray p;
    TPointTypeArray t;
    if (r == 0) {
      p = {Point(0, 0), Point(w, 0), Point(w, h), Point(0, h)};
      t = {ptNode, ptNode, ptNode, ptEndNodeClose};
    } else {
      // One minus the circle constant 0.5522847, times the corner radius.
      const int32_t e = r / 2, d = ClampRound(r * 0.44771525017 / 2);
      // Each corner is a node, two control points and a node, forming a cubic arc between the
      // straight edges. For example, r = 1000 gives e = 500 and d = 224, so each control point
      // lies 276 from its node along the edge.
      p = {Point(e, 0),     Point(w - e, 0), Point(w - d, 0), Point(w, d),     Point(w, e),
           Point(w, h - e), Point(w, h - d), Point(w - d, h), Point(w - e, h), Point(e, h),
           Point(d, h),     Point(0, h - d), Point(0, h - e), Point(0, e),     Point(0, d),
           Point(d, 0)};
      // The node (0, e) closes the path, and the two control points after it draw the last corner
      // back to the first point (e, 0).
      t = {ptNode, ptNode, ptControl, ptControl, ptNode, ptNode, ptControl, ptControl,
           ptNode, ptNode, ptControl, ptControl, ptNode, ptEndNodeClose, ptControl, ptControl};
    }
    curve->SetPointsInfo(p, t);
  });
}

void TVektBox::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  const int32_t scale = ShapeScale(this);
  TRect r = paintRect;
  pen_->Setup(canvas, scale);
  brush_->Setup(canvas, scale);
  if (brush_->IsPaintAlternate()) {
    // The alternate fill is clipped to the box region, intersected with any clip already set, and
    // the previous clip is restored afterwards.
    std::optional<QRegion> saved = canvas.ClipRegion();
    QRegion clip = CreateRegion(r, false);
    if (saved) clip &= *saved;
    canvas.SetClipRegion(clip);
    brush_->PaintAlternate(canvas, r, false, scale, r);
    canvas.SetClipRegion(saved);
    // Setup runs again so the shape below is drawn with the box's own pen and brush, whatever
    // PaintAlternate left on the canvas.
    pen_->Setup(canvas, scale);
    brush_->Setup(canvas, scale);
  }
  if (pen_->GetActualWidth() == 0) {
    // With no visible outline, the shape is drawn one unit further to the right and bottom.
    ++r.Right;
    ++r.Bottom;
  }
  if (GetRoundness() != 0) {
    // The roundness is a diameter at document scale; it is scaled to the canvas and used for both
    // corner axes.
    int32_t c = ScaleValue(GetRoundness(), scale);
    canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, c, c);
  } else {
    canvas.Rectangle(r);
  }
}

namespace {

// Widening of a hit-test rectangle by the pen: c = min(w, 2), plus half the
// pen when it straddles the outline.
struct THitFrame {
  int32_t C = 0;
  int32_t Widen = 0;
};

THitFrame HitFrame(const TShapePen& pen) {
  THitFrame f;
  f.C = std::min(pen.Width, 2);
  // For example, a straddling pen of width 5 gives C = 2 and Widen = 4, while a width-1 pen gives
  // C = 1 and Widen = 1.
  f.Widen = (!pen.Straddles() || pen.Width < 2) ? f.C : f.C + pen.Width / 2;
  return f;
}

}  // namespace

QRegion TVektBox::CreateRegion(const TRect& rect, bool forHitTest) {
  const int32_t scale = ShapeScale(this);
  TShapePen pen = ShapePenParams(pen_, scale);
  const int32_t w = pen.Width;
  TRect r = rect;
  THitFrame f;
  if (forHitTest) {
    f = HitFrame(pen);
    r = InflateRect(r, f.Widen);
  }
  const int32_t round = ScaleValue(GetRoundness(), scale);
  QRegion outer;
  if (GetRoundness() != 0) {
    // For rounded corners, a pen wider than 1 moves the region in by one on the left and top;
    // otherwise it grows by one on the right and bottom.
    TRect q = w > 1 ? Rect(r.Left + 1, r.Top + 1, r.Right, r.Bottom) : Rect(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
    outer = RoundRectRegion(q, round, round);
  } else {
    outer = RectRegion(r);
  }
  // Painting, a visible brush, or a box hit as filled uses the whole area; only a clear
  // outline-only box continues to the band below.
  if (!forHitTest || !brush_->IsClear() || hitAsFilled_ || ShapeSelectAsFilled(this)) return outer;
  const int32_t w2 = std::max(w, 3);
  // The inner cut-out lies f.C plus at least 3 inside the widened rectangle. For example, rect
  // 0..100 with a width-1 pen widens to -1..101, giving an inner rectangle of 3..96.
  TRect in = InflateRect(r, -(f.C + w2));
  QRegion inner = GetRoundness() == 0 ? RectRegion(Rect(in.Left, in.Top, in.Right - 1, in.Bottom - 1))
                                      : RoundRectRegion(in, round - w2, round - w2);
  return outer.xored(inner);
}

// CreateRegion's hit-test shape, decided for one point in 64 bits.
bool TVektBox::HitsRegion(const TRect& rect, int64_t x, int64_t y) {
  const int32_t scale = ShapeScale(this);
  TShapePen pen = ShapePenParams(pen_, scale);
  const int32_t w = pen.Width;
  THitFrame f = HitFrame(pen);
  TRect r = InflateRect(rect, f.Widen);
  const int64_t round = ScaleValue(GetRoundness(), scale);
  bool inOuter;
  if (GetRoundness() != 0) {
    TRect q = w > 1 ? Rect(r.Left + 1, r.Top + 1, r.Right, r.Bottom) : Rect(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
    inOuter = PtInRoundRectWide(q, round, round, x, y);
  } else {
    inOuter = PtInRectWide(r, x, y);
  }
  if (!brush_->IsClear() || hitAsFilled_ || ShapeSelectAsFilled(this)) return inOuter;
  const int32_t w2 = std::max(w, 3);
  TRect in = InflateRect(r, -(f.C + w2));
  bool inInner = GetRoundness() == 0 ? PtInRectWide(Rect(in.Left, in.Top, in.Right - 1, in.Bottom - 1), x, y)
                                     : PtInRoundRectWide(in, round - w2, round - w2, x, y);
  // The point must be in exactly one of the two shapes, which matches the xored region of
  // CreateRegion.
  return inOuter != inInner;
}

bool TVektBox::IsPointInside(int32_t x, int32_t y) {
  // Rounded or unfilled boxes need the shape test; a filled square box uses its refresh rectangle,
  // which includes a straddling pen, converted to client coordinates.
  if (GetRoundness() != 0 || brush_->IsClear()) return HitsRegion(GetClientRect(), x, y);
  TRect doc = GetDocRect();
  TRect r = GetRefreshRect(doc.Left, doc.Top);
  if (owner_) owner_->DocToClient(r);
  return PtInRectWide(r, x, y);
}

TRect TVektBox::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektControl::GetRefreshRect(refX, refY);
  TShapePen pen = ShapePenParams(pen_, ShapeScale(this));
  if (pen.Width >= 2 && pen.Straddles()) {
    // For example, a pen of width 6 widens the rectangle by 3, or by 6 when it is geometric with a
    // square end cap.
    int32_t d = pen.Geometric && pen_->EndCap() == pecSquare ? pen_->Width() : pen_->Width() / 2;
    r = InflateRect(r, d);
  }
  return r;
}

void TVektBox::PropChanged(TPropList* sender, TCustomProp* prop) {
  TVektControl::PropChanged(sender, prop);
  // The anchor and link points depend on the roundness, so a change to it moves them.
  if (prop == roundness_) DoNotify(fnAnchorPoints);
}

void TVektBox::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Roundness is stored only when it is non-zero.
  if (prop == roundness_) stored = GetRoundness() != 0;
  else TVektControl::PropStored(sender, prop, subPropName, stored);
}

TPoint TVektBox::GetAnchorPoint() {
  // Half the rounding, capped at half the width. For example, r = 1000 and w = 600 put the anchor
  // at x = 300 on the top edge.
  return ControlToClient(Point(std::min(GetRoundness(), GetWidth()) / 2, 0));
}

int TVektBox::GetDefaultLinkPointCount() { return GetRoundness() != 0 ? 13 : 9; }

TPoint TVektBox::GetDefaultLinkPoint(int index) {
  const int32_t w = GetWidth(), h = GetHeight(), r = GetRoundness();
  if (r == 0) {
    // The codes 0, 1 and 2 stand for start, middle and end. Points 0 to 7 run clockwise from the
    // top-left corner, and 8 is the centre.
    static const int kx[9] = {0, 1, 2, 2, 2, 1, 0, 0, 1}, ky[9] = {0, 0, 0, 1, 2, 2, 2, 1, 1};
    if (index < 0 || index > 8) return {};
    auto at = [](int k, int32_t size) { return k == 0 ? 0 : k == 1 ? size / 2 : size; };
    return Point(at(kx[index], w), at(ky[index], h));
  }
  // Too narrow (or too low) for the rounding: the corner points collapse
  // onto the edge middles.
  if (w < r) {
    // For example, with w = 400 and r = 1000, points 0 and 2 both become (200, 0).
    if (index == 0 || index == 2) index = 1;
    else if (index == 6 || index == 8) index = 7;
  }
  if (h < r) {
    if (index == 3 || index == 5) index = 4;
    else if (index == 9 || index == 11) index = 10;
  }
  // m is the rounding radius, so points 0, 2, 3, 5, 6, 8, 9 and 11 lie where the corner arcs meet
  // the straight edges.
  const int32_t m = r / 2;
  switch (index) {
    case 0: return Point(m, 0);
    case 1: return Point(w / 2, 0);
    case 2: return Point(w - m, 0);
    case 3: return Point(w, m);
    case 4: return Point(w, h / 2);
    case 5: return Point(w, h - m);
    case 6: return Point(w - m, h);
    case 7: return Point(w / 2, h);
    case 8: return Point(m, h);
    case 9: return Point(0, h - m);
    case 10: return Point(0, h / 2);
    case 11: return Point(0, m);
    case 12: return Point(w / 2, h / 2);
    default: return {};
  }
}
