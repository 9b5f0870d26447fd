/*
 * Implements a regular polygon control. A change of Sides or Angle recomputes a unit polygon: its
 * vertices lie on the unit circle and are shifted so the bounding box starts at 0,0. A change of
 * Sides, Angle or size then stretches that shape into the control's rectangle as cached vertices
 * and node types. Painting, hit regions and link points scale the same unit polygon into whatever
 * rectangle they are given, so the figure fills its box edge to edge. Changing Sides also rescales
 * Height to keep the figure's proportions.
 */
#include "VektRegularPolygon.h"

#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "PathGeometry.h"
#include "ScopeGuard.h"
#include "VektBox.h"
#include "VektCanvas.h"
#include "VektCurve.h"
#include "VektHistory.h"
#include "VektShapeUtils.h"
#include "VektStyleProps.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektRegularPolygon::Class{"TVektRegularPolygon", &TVektControl::Class,
                                                   &CreateVektControl<TVektRegularPolygon>, 0,
                                                   vcCreateControl};

void TVektRegularPolygon::CreateProperties() {
  TVektControl::CreateProperties();
  TPropList* l = &Props();
  brush_ = new TBrushProp(l, "Brush");
  pen_ = new TPenProp(l, "Pen");
  angle_ = new TIntProp(l, "Angle");
  sides_ = new TIntProp(l, "Sides");
}

void TVektRegularPolygon::ControlCreate() {
  SetWidth(1);
  SetHeight(1);
  // The brush colour starts as clNone and Sides as 4; PropStored writes Sides only when it differs
  // from 4.
  brush_->SetColor(clNone);
  brush_->SetStyle(bsSolid);
  SetSides(4);
  TVektControl::ControlCreate();
  SetVisible(true);
}

int32_t TVektRegularPolygon::GetSides() const { return sides_->GetValue(); }
void TVektRegularPolygon::SetSides(int32_t v) { sides_->SetValue(v); }
int32_t TVektRegularPolygon::GetAngle() const { return angle_->GetValue(); }
void TVektRegularPolygon::SetAngle(int32_t v) { angle_->SetValue(v); }

void TVektRegularPolygon::CalcUnitPolygon() {
  // The clamp here as well means a value not yet corrected by PropChanged still gives a valid
  // polygon.
  const int32_t n = std::clamp(GetSides(), 3, kMaxSides);
  unit_.resize(static_cast<size_t>(n));
  // Starting the extremes at 0 gives the correct box: n evenly spaced points on the unit circle
  // average to the origin, so the minimum is never above 0 and the maximum never below it.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Vertex 0 sits at Angle + 90 degrees. y is negated because screen y grows downward. With
    // Angle 0 and four sides the vertices land at 90, 180, 270 and 360 degrees: top, left, bottom,
    // right. That is a diamond with a 2 x 2 unit box.
    const double a = (GetAngle() + 90 + 360.0 * i / n) * std::numbers::pi / 180;
    unit_[i] = {std::cos(a), -std::sin(a)};
    minX = std::min(minX, unit_[i].first);
    maxX = std::max(maxX, unit_[i].first);
    minY = std::min(minY, unit_[i].second);
    maxY = std::max(maxY, unit_[i].second);
  }
  // After the shift each x lies in 0..unitWidth_ and each y in 0..unitHeight_.
  for (auto& v : unit_) {
    v.first -= minX;
    v.second -= minY;
  }
  unitWidth_ = maxX - minX;
  unitHeight_ = maxY - minY;
}

TPointArray TVektRegularPolygon::VerticesIn(const TRect& r) const {
  // A zero unit extent gives a factor of 0, collapsing that axis onto r.Left or r.Top instead of
  // dividing by zero. With unit width 2 and r 10000 wide, kx is 5000, so the diamond's right
  // vertex (x 2) lands at r.Left + 10000.
  const double kx = unitWidth_ > 0 ? r.Width() / unitWidth_ : 0;
  const double ky = unitHeight_ > 0 ? r.Height() / unitHeight_ : 0;
  TPointArray out(unit_.size());
  for (size_t i = 0; i < unit_.size(); ++i)
    out[i] = Point(ClampedSum(ClampRound(kx * unit_[i].first), r.Left), ClampedSum(ClampRound(ky * unit_[i].second), r.Top));
  return out;
}

void TVektRegularPolygon::UpdateVertices() {
  // vertices_ are relative to the control's own origin; hit tests, link points, the anchor and
  // curve conversion all read them.
  vertices_ = VerticesIn(Rect(0, 0, GetWidth(), GetHeight()));
  // Every vertex is a plain node except the last, which closes the path.
  types_.assign(vertices_.size(), ptNode);
  if (!types_.empty()) types_.back() = ptEndNodeClose;
}

void TVektRegularPolygon::PropChanged(TPropList* sender, TCustomProp* prop) {
  if (prop == sides_ && (GetSides() < 3 || GetSides() > kMaxSides)) {
    // The corrected value arrives as a change of its own.
    SetSides(std::clamp(GetSides(), 3, kMaxSides));
    return;
  }
  if (prop == sides_ || prop == angle_) {
    // The old unit box is kept to compare with the new one.
    const double w0 = unitWidth_, h0 = unitHeight_;
    CalcUnitPolygon();
    const double w1 = unitWidth_, h1 = unitHeight_;
    // Height is scaled by (w0/h0)·(h1/w1), which keeps the figure's stretch relative to its unit
    // shape. Going from 4 sides (2 x 2) to 3 sides at Angle 0 gives a unit box of about 1.732 x
    // 1.5, so a 10000 x 10000 control becomes about 10000 x 8660. This is skipped when any extent
    // is zero, or while loading, where the stored Height stands.
    if (prop == sides_ && w0 != 0 && h0 != 0 && w1 != 0 && h1 != 0 && !Props().IsLoading()) {
      // Keep the figure's proportions; not an undo step of its own.
      THistory* h = owner_ ? owner_->History() : nullptr;
      if (h) h->DisableRecording();
      {
        // The guard re-enables recording when the block is left by a failure; on normal exit the
        // line after the block does it.
        plat::OnFailure undo("Enabling recording after a failed TVektRegularPolygon::PropChanged", [&] {
          if (h) h->EnableRecording();
        });
        SetHeight(ClampRound(GetHeight() * (w0 / h0) * (h1 / w1)));
      }
      if (h) h->EnableRecording();
    }
  }
  // The vertices are rebuilt before the base PropChanged runs.
  if (prop == sides_ || prop == angle_ || prop == width_ || prop == height_) UpdateVertices();
  TVektControl::PropChanged(sender, prop);
}

void TVektRegularPolygon::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName,
                                     bool& stored) {
  if (prop == sides_) stored = GetSides() != 4;
  else if (prop == angle_) stored = GetAngle() != 0;
  else TVektControl::PropStored(sender, prop, subPropName, stored);
}

void TVektRegularPolygon::Transform(const TVektTransformParams& params) {
  TVektControl::Transform(params);
  // C++ % keeps the sign, so the angle is first brought into 0..359: -30 becomes 330. Mirroring
  // negates it, then the transform's angle is added. Angle 30, mirrored, with params.Angle 90
  // gives -30 + 90 = 60.
  int32_t a = ((GetAngle() % 360) + 360) % 360;
  int32_t n = (((params.Mirror ? -a : a) + params.Angle) % 360 + 360) % 360;
  // The angle is written only when it differs, so no needless property change is raised.
  if (n != GetAngle()) SetAngle(n);
  brush_->Transform(params.Angle, params.Mirror);
}

TVektControl* TVektRegularPolygon::CreateCurveControl() {
  // The curve takes the cached vertices and types, so it matches the control's current size.
  return NewCurveFrom(this, [&](TVektCurve* curve) { curve->SetPointsInfo(vertices_, types_); });
}

QRegion TVektRegularPolygon::CreateRegion(const TRect& rect, bool forHitTest) {
  const int32_t scale = ShapeScale(this);
  int32_t p = ScaleValue(pen_->GetActualWidth(), scale);
  TRect r = rect;
  if (forHitTest) {
    // For a hit test the pen widening is capped at 4 pixels.
    p = std::min(p, 4);
    r = InflateRect(r, p);
  }
  auto polygon = [this](const TRect& box) {
    QPolygon poly;
    for (const TPoint& v : VerticesIn(box)) poly << QPoint(v.X, v.Y);
    return QRegion(poly, Qt::WindingFill);
  };
  QRegion outer = polygon(r);
  // Painting, and filled shapes, get the whole polygon. A hit test on a clear brush without
  // select-as-filled gets only the band between the outer polygon and one inset further. With p 2
  // and a pen 3 pixels wide, the inner box is inset 2 + 5 = 7 more on each side.
  if (!(forHitTest && brush_->IsClear() && !ShapeSelectAsFilled(this))) return outer;
  TShapePen pen = ShapePenParams(pen_, scale);
  TRect in = InflateRect(InflateRect(r, -p), -std::max(pen.Width, 5));
  return outer.xored(polygon(in));
}

void TVektRegularPolygon::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  const int32_t scale = ShapeScale(this);
  TPointArray v = VerticesIn(paintRect);
  if (v.empty()) return;
  pen_->Setup(canvas, scale);
  brush_->Setup(canvas, scale);
  if (brush_->IsPaintAlternate()) {
    // The alternate fill is clipped to the polygon, intersected with any clip already set. The old
    // clip is then restored, and pen and brush are set up again before the outline is drawn over
    // the fill.
    std::optional<QRegion> saved = canvas.ClipRegion();
    QRegion clip = CreateRegion(paintRect, false);
    if (saved) clip &= *saved;
    canvas.SetClipRegion(clip);
    brush_->PaintAlternate(canvas, paintRect, false, scale, paintRect);
    canvas.SetClipRegion(saved);
    pen_->Setup(canvas, scale);
    brush_->Setup(canvas, scale);
  }
  canvas.Polygon(v.data(), static_cast<int>(v.size()));
}

bool TVektRegularPolygon::IsPointInside(int32_t x, int32_t y) {
  TPoint p = ClientToControl(Point(x, y));
  // The tolerance is 4 screen pixels turned into document units at the panel scale, plus half the
  // pen width. It is computed in 64 bits, then used first for a bounding-box rejection.
  const int64_t t = static_cast<int64_t>(UnScaleValue(4, ShapeScale(this))) + pen_->GetActualWidth() / 2;
  if (p.X < -t || p.X > GetWidth() + t || p.Y < -t || p.Y > GetHeight() + t) return false;
  const bool inside = !brush_->IsClear() || ShapeSelectAsFilled(this);
  const bool stroke = pen_->GetActualWidth() > 0;
  // The interior counts only when the brush is not clear or the panel selects as filled, and the
  // outline only when the pen has width.
  return PointOnPath(vertices_, types_, p, nullptr, nullptr, static_cast<int32_t>(t), inside, stroke);
}

TRect TVektRegularPolygon::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektControl::GetRefreshRect(refX, refY);
  const int32_t w = pen_->GetActualWidth();
  // A visible pen widens the refresh area by half its width plus 2000 units.
  return w > 0 ? InflateRect(r, w / 2 + 2000) : r;
}

TPoint TVektRegularPolygon::GetAnchorPoint() {
  // The anchor is vertex 0 in client coordinates, or the control origin when there are no
  // vertices.
  return ControlToClient(vertices_.empty() ? Point(0, 0) : vertices_[0]);
}

TPoint TVektRegularPolygon::GetDefaultLinkPoint(int index) {
  // Link points are the vertices themselves, matching GetDefaultLinkPointCount; out-of-range
  // indices give a default TPoint.
  return index >= 0 && index < static_cast<int>(vertices_.size()) ? vertices_[index] : TPoint{};
}
