/*
 * Implements the ellipse and arc controls. The two angles live in integer properties, and the two
 * path points are derived from them on the axes rectangle. In arc-axes mode the control's
 * rectangle shrinks to the arc's bounds, while axes_ keeps the full ellipse relative to the
 * control. The ArcAxes text property carries the whole arc for undo. Angle changes flow through
 * PropChanged to UpdatePoints and FitToArc, which sets the document rectangle. Outside rectangle
 * changes arrive in DoNotify and rescale axes_. reentry_ stops these paths from re-running while
 * the control moves its own rectangle. The file also converts the shape to Bezier curves, paints
 * it as an ellipse, pie or arc, and hit-tests it.
 */
#include "VektEllipse.h"

#include <QPainterPath>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "PathEdit.h"
#include "PathGeometry.h"
#include "ScopeGuard.h"
#include "VektBox.h"
#include "VektCanvas.h"
#include "VektCurve.h"
#include "VektHistory.h"
#include "VektPropHistory.h"
#include "VektShapeUtils.h"
#include "VektStyleProps.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektEllipse::Class{"TVektEllipse", &TVektControl::Class, &CreateVektControl<TVektEllipse>, 0,
                                            vcCreateEllipse};
const TVektControlClass TVektArc::Class{"TVektArc", &TVektEllipse::Class, &CreateVektControl<TVektArc>, 0,
                                        vcCreateEllipse};

namespace {

constexpr double kPi = std::numbers::pi;

// ArcAxes carries a text into the control and shows the control's axes; it
// holds nothing of its own.
class TArcAxesProp : public TStrProp {
 public:
  // SetValue keeps the text in carried_ only while the change notifications run, so PropChanged
  // can read it through Carried(). It is cleared afterwards, and a read-only property ignores it.
  TArcAxesProp(TPropList* list, const std::string& name, TVektEllipse* owner) : TStrProp(list, name), owner_(owner) {}
  void SetValue(const std::string& s) override {
    if (IsReadOnly()) return;
    carried_ = s;
    DoBeforeChanged();
    DoChanged();
    carried_.clear();
  }
  // The value is always rebuilt from the owner, never from carried_.
  void GetValue(std::string& s) override { owner_->GetArcAxesText(s); }
  const std::string& Carried() const { return carried_; }

 private:
  TVektEllipse* owner_;
  std::string carried_;
};

TRect ScaleRect(const TRect& r, double kx, double ky) {
  // Each coordinate is multiplied and rounded. Example: (0,0,100,50) with kx 2 and ky 0.5 gives
  // (0,0,200,25).
  auto s = [](int32_t v, double k) { return ClampRound(v * k); };
  return Rect(s(r.Left, kx), s(r.Top, ky), s(r.Right, kx), s(r.Bottom, ky));
}

// The half-chord of the ellipse inscribed in R at row offset Dy from its
// centre: rx * sqrt(ry^2 - dy^2) / ry; 0 outside the ellipse.
long double HalfChord(const TRect& r, int64_t dy) {
  // Both radii use integer halves. Example: R (0,0,200,100) gives rx 100 and ry 50; at dy 30 the
  // result is 100*sqrt(2500-900)/50 = 80.
  int64_t rx = (static_cast<int64_t>(r.Right) - r.Left) / 2, ry = (static_cast<int64_t>(r.Bottom) - r.Top) / 2;
  if (ry <= 0 || std::llabs(dy) >= ry) return 0;
  long double ry2 = static_cast<long double>(ry) * ry, dy2 = static_cast<long double>(dy) * dy;
  return rx * std::sqrt(ry2 - dy2) / ry;
}

}  // namespace

// C++ % keeps the sign of a, hence the fix-up. Example: -90000 % 360000 is -90000, plus 360000
// gives 270000; 725000 gives 5000.
int32_t TVektEllipse::NormalizeAngle(int64_t a) {
  a %= 360000;
  if (a < 0) a += 360000;
  return static_cast<int32_t>(a);
}

// The angles 0 and 180000 return exact points, avoiding rounding in cos. Sine is subtracted
// because y points down. Example: axes (0,0,200,100) at 90000 give (100,0).
TPoint TVektEllipse::PointOfAngle(const TRect& axes, int32_t a) {
  const double rx = axes.Width() / 2.0, ry = axes.Height() / 2.0;
  const int32_t middle = ClampRound(axes.Top + ry);
  if (a == 0) return Point(axes.Right, middle);
  if (a == 180000) return Point(axes.Left, middle);
  const double rad = a / 1000.0 * kPi / 180;
  return Point(ClampRound(axes.Left + rx + rx * std::cos(rad)),
               ClampRound(axes.Top + ry - ry * std::sin(rad)));
}

// The y offset is scaled by rx/ry so the angle matches the circle that PointOfAngle stretches.
// Points on the centre column skip atan2: above the centre they give 90000, otherwise 270000,
// including when ry is 0. Example: axes (0,0,200,100) and p (100,0) give 90000.
int32_t TVektEllipse::AngleOfPoint(const TRect& axes, TPoint p) {
  const double rx = axes.Width() / 2.0, ry = axes.Height() / 2.0;
  const double cx = axes.Left + rx, cy = axes.Top + ry;
  const double k = ry == 0 ? 0 : rx / ry;
  if (p.X == cx) return (cy - p.Y) * k > 0 ? 90000 : 270000;
  int64_t a = RoundEven(1000 * std::atan2((cy - p.Y) * k, p.X - cx) * 180 / kPi);
  return NormalizeAngle(a);
}

void TVektEllipse::CreateProperties() {
  TVektControl::CreateProperties();
  TPropList* l = &Props();
  brush_ = new TBrushProp(l, "Brush");
  pen_ = new TPenProp(l, "Pen");
  beginAngle_ = new TIntProp(l, "BeginAngle");
  // The same flag value is set on both angle properties.
  beginAngle_->SetFlags(0x40);
  endAngle_ = new TIntProp(l, "EndAngle");
  endAngle_->SetFlags(0x40);
  arcAxes_ = new TArcAxesProp(l, "ArcAxes", this);
  // ArcAxes has pfDefault cleared.
  arcAxes_->SetFlags(arcAxes_->Flags() & ~pfDefault);
  // Every history action of the property list is routed through PropHistoryAction, so angle
  // changes can be redirected to ArcAxes.
  l->OnPropHistoryAction = [this](TPropList*, TCustomProp* prop, const THistoryActionClass*& cls) {
    PropHistoryAction(prop, cls);
  };
  CalcPathInfo(points_, types_, info_);
}

void TVektEllipse::ControlCreate() {
  // created_ marks a fresh control; if loading follows, PropChanged turns it into keepAxes_.
  created_ = true;
  SetWidth(1);
  SetHeight(1);
  TVektControl::ControlCreate();
  SetVisible(true);
}

int32_t TVektEllipse::GetBeginAngle() const { return beginAngle_->GetValue(); }
int32_t TVektEllipse::GetEndAngle() const { return endAngle_->GetValue(); }
void TVektEllipse::SetBeginAngle(int32_t v) { beginAngle_->SetValue(v); }
void TVektEllipse::SetEndAngle(int32_t v) { endAngle_->SetValue(v); }

TRect TVektEllipse::AxesRect() const { return arcAxesMode_ ? axes_ : Rect(0, 0, GetWidth(), GetHeight()); }

void TVektEllipse::RecordArcAxes() {
  THistory* h = Props().History;
  // An ArcAxes action is recorded only while a history exists and is recording.
  if (h && h->IsRecordable()) h->RecordAction(&TPropHistoryAction::Class, arcAxes_);
}

void TVektEllipse::PropHistoryAction(TCustomProp* prop, const THistoryActionClass*& actionClass) {
  if (prop == beginAngle_ || prop == endAngle_ || (arcAxesMode_ && (prop == width_ || prop == height_))) {
    RecordArcAxes();
    // A null class drops the property's own action; the ArcAxes record already covers it.
    actionClass = nullptr;
  }
}

bool TVektEllipse::IsGeometryProp(TCustomProp* prop) {
  if (prop == beginAngle_ || prop == endAngle_) return true;
  // In arc-axes mode the size follows the arc, so width and height are not geometry. The brush is
  // geometry there, because FitToArc adds the centre to the bounds of a filled pie.
  if (prop == width_ || prop == height_) return !arcAxesMode_;
  return prop == brush_ && arcAxesMode_;
}

// --- geometry upkeep ---

void TVektEllipse::UpdatePoints(bool refit) {
  if (reentry_) return;
  // The first call outside any update after loading ends both the loaded state and axes keeping.
  if (updateCount_ == 0 && loaded_) loaded_ = keepAxes_ = false;
  const int32_t b = GetBeginAngle(), e = GetEndAngle();
  // Arc-axes mode is on only for a real arc (angles differ) whose axes are not being kept from a
  // load.
  SetArcAxesMode(!keepAxes_ && b != e);
  TRect axes = AxesRect();
  points_[0] = PointOfAngle(axes, b);
  // Equal angles mean a whole ellipse, so both points coincide.
  points_[1] = b == e ? points_[0] : PointOfAngle(axes, e);
  if (b != e && refit) FitToArc();
  DoNotify(fnEditPoints);
}

void TVektEllipse::SetArcAxesMode(bool value) {
  if (value == arcAxesMode_) return;
  // Turning the mode on takes the control's current rectangle as the axes, relative to itself.
  if (value) {
    axes_ = Rect(0, 0, GetWidth(), GetHeight());
    arcAxesMode_ = true;
    return;
  }
  // Turning it off moves and resizes the control to the stored axes, so its rectangle becomes the
  // full ellipse again. reentry_ keeps the resulting notifications from rerunning UpdatePoints,
  // and OnFailure restores the state if an exception occurs.
  arcAxesMode_ = false;
  const TRect axes = axes_;
  axes_ = {};
  bool saved = reentry_;
  reentry_ = true;
  BeginUpdate();
  {
    plat::OnFailure undo("Ending the update after a failed TVektEllipse::SetArcAxesMode", [&] {
      EndUpdate();
      reentry_ = saved;
    });
    SetLeft(ClampedSum(GetLeft(), axes.Left));
    SetTop(ClampedSum(GetTop(), axes.Top));
    SetWidth(axes.Width());
    SetHeight(axes.Height());
  }
  EndUpdate();
  reentry_ = saved;
}

void TVektEllipse::FitToArc() {
  if (!arcAxesMode_ || noRefit_ || keepAxes_) return;
  RecordArcAxes();
  const int32_t b = GetBeginAngle(), e = GetEndAngle();
  const TRect& a = axes_;
  TRect box;
  // Quadrants 0..3 of each end. When both ends share a quadrant and begin is greater than end, the
  // arc runs almost all the way round and takes the full axes.
  const int qb = b / 90000 % 4, qe = e / 90000 % 4;
  if (qb == qe && b > e) {
    box = a;
  } else {
    // Otherwise the bounds start at the begin point and walk counter-clockwise. Each axis crossed
    // adds one extreme of the axes: entering 1 adds the top, 2 the left, 3 the bottom, 0 the
    // right. Example: 45000 to 135000 enters quadrant 1 only, adding the top.
    TRect r = Rect(points_[0].X, points_[0].Y, points_[0].X, points_[0].Y);
    auto add = [&r](int32_t x, int32_t y) {
      r.Left = std::min(r.Left, x);
      r.Top = std::min(r.Top, y);
      r.Right = std::max(r.Right, x);
      r.Bottom = std::max(r.Bottom, y);
    };
    // Angles are kept in 0..359999, so the walk ends within four steps.
    for (int q = qb; q != qe;) {
      q = (q + 1) % 4;
      switch (q) {
        case 1: add(r.Left, a.Top); break;
        case 2: add(a.Left, r.Top); break;
        case 3: add(r.Left, a.Bottom); break;
        default: add(a.Right, r.Top); break;
      }
    }
    add(points_[1].X, points_[1].Y);
    // A filled arc is a pie, so the centre is part of its bounds.
    if (!brush_->IsClear()) add(Clamp32((int64_t{a.Left} + a.Right) / 2), Clamp32((int64_t{a.Top} + a.Bottom) / 2));
    box = r;
  }
  if (box.Left != 0 || box.Top != 0) {
    // The box's corner becomes the new origin: axes and points shift by its negation to stay
    // relative to the control.
    axes_ = OffsetRect(axes_, -static_cast<int64_t>(box.Left), -static_cast<int64_t>(box.Top));
    for (TPoint& p : points_) p = Point(ClampedSum(p.X, -int64_t{box.Left}), ClampedSum(p.Y, -int64_t{box.Top}));
  }
  if (box.Left != 0 || box.Top != 0 || box.Width() != GetWidth() || box.Height() != GetHeight()) {
    TRect doc = GetDocRect();
    bool saved = reentry_;
    reentry_ = true;
    {
      plat::OnFailure undo("Ending the reentry after a failed TVektEllipse::FitToArc", [&] { reentry_ = saved; });
      // The box is placed at the current document corner; reentry_ stops DoNotify from rescaling
      // axes_ for this move.
      SetDocRect(OffsetRect(box, doc.Left, doc.Top));
    }
    reentry_ = saved;
  }
}

void TVektEllipse::PropChanged(TPropList* sender, TCustomProp* prop) {
  if (prop == beginAngle_ || prop == endAngle_) {
    auto* angle = static_cast<TIntProp*>(prop);
    int32_t v = angle->GetValue();
    // Documents may hold any integer; the quadrant walks need 0..359999.
    if (v != NormalizeAngle(v)) {
      angle->SetValue(NormalizeAngle(v));
      return;
    }
  }
  TVektControl::PropChanged(sender, prop);
  // A control that is created and then loaded keeps its stored rectangle as the axes (keepAxes_).
  if (created_ && Props().IsLoading()) {
    keepAxes_ = true;
    created_ = false;
  }
  if (reentry_) return;
  if (prop == arcAxes_) {
    SetArcAxesText(static_cast<TArcAxesProp*>(arcAxes_)->Carried());
  } else if (IsGeometryProp(prop)) {
    // An angle edit outside loading ends axes keeping, so the arc is refitted.
    if (!Props().IsLoading() && (prop == beginAngle_ || prop == endAngle_)) keepAxes_ = false;
    UpdatePoints(true);
  }
}

void TVektEllipse::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Angles are stored only when non-zero; ArcAxes only in arc-axes mode without kept axes.
  if (prop == beginAngle_) stored = GetBeginAngle() != 0;
  else if (prop == endAngle_) stored = GetEndAngle() != 0;
  else if (prop == arcAxes_) stored = arcAxesMode_ && !keepAxes_;
  else TVektControl::PropStored(sender, prop, subPropName, stored);
}

void TVektEllipse::GetArcAxesText(std::string& text) {
  // While an update is open, updateRect_ is the base. Example: a base corner (100,200) and axes
  // (-50,-20,150,80) give "50;180;250;280;b;e".
  TRect base = updateCount_ > 0 ? updateRect_ : GetDocRect();
  TRect a = arcAxesMode_ ? OffsetRect(axes_, base.Left, base.Top) : base;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d;%d;%d;%d;%d;%d", a.Left, a.Top, a.Right, a.Bottom, GetBeginAngle(), GetEndAngle());
  text = buf;
}

void TVektEllipse::SetArcAxesText(const std::string& text) {
  if (reentry_) return;
  std::vector<int32_t> v;
  size_t pos = 0;
  // Fields are split on ';' and trimmed, and each must be a whole decimal within int32. The first
  // bad or empty field stops the loop. Example: "0;0;100;50;0;90000;" stops at the empty seventh
  // field with six values, so it is accepted.
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string field(Trim(std::string_view(text).substr(pos, end - pos)));
    char* stop = nullptr;
    errno = 0;
    long long n = field.empty() ? 0 : std::strtoll(field.c_str(), &stop, 10);
    if (field.empty() || *stop != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX) break;
    v.push_back(static_cast<int32_t>(n));
    pos = end + 1;
  }
  // Anything but six integers is ignored and changes nothing.
  if (v.size() != 6) return;
  keepAxes_ = false;
  created_ = false;
  reentry_ = true;
  BeginUpdate();
  {
    plat::OnFailure undo("Ending the update after a failed TVektEllipse::SetArcAxesText", [&] {
      EndUpdate();
      reentry_ = false;
    });
    // The mode is turned off first, so the document rectangle is set as the full ellipse. reentry_
    // is cleared only around UpdatePoints, so it runs and refits to the arc.
    SetArcAxesMode(false);
    SetDocRect(NormalizeRect(Rect(v[0], v[1], v[2], v[3])));
    SetBeginAngle(v[4]);
    SetEndAngle(v[5]);
    reentry_ = false;
    UpdatePoints(true);
    reentry_ = true;
  }
  EndUpdate();
  reentry_ = false;
}

void TVektEllipse::DoNotify(uint8_t notify) {
  // Only outside rectangle changes in arc-axes mode rescale the axes, by the ratio of the new size
  // to the old. During a snapshot transform, scaling starts from the snapshot, so steps do not
  // compound. Example: width 100 becoming 150 turns an axes right edge of 120 into 180. An old
  // size of 0 gives a ratio of 0.
  if (notify == fnRect && !reentry_ && updateCount_ == 0 && arcAxesMode_) {
    const bool snapshot = state_ & csTransformSnapshot;
    const TRect old = snapshot ? transformRect_ : updateRect_;
    const TRect now = GetDocRect();
    if (old.Width() != now.Width() || old.Height() != now.Height()) {
      double kx = old.Width() > 0 ? static_cast<double>(now.Width()) / old.Width() : 0;
      double ky = old.Height() > 0 ? static_cast<double>(now.Height()) / old.Height() : 0;
      if (kx != 1 || ky != 1) axes_ = ScaleRect(snapshot ? axesSnapshot_ : axes_, kx, ky);
    }
    // No refit, because the rectangle was just set from outside.
    UpdatePoints(false);
  } else if (notify == fnLoaded) {
    // Loading is marked; UpdatePoints ends it at the first call outside an update.
    loaded_ = true;
  }
  TVektControl::DoNotify(notify);
}

// --- transforms ---

void TVektEllipse::Transform(const TVektTransformParams& params) {
  const TRect doc0 = GetDocRect();
  // The axes are taken in absolute units before the base transform moves the rectangle. noRefit_
  // keeps FitToArc from resizing in the middle of the transform.
  const TRect axesAbs = OffsetRect(axes_, doc0.Left, doc0.Top);
  noRefit_ = true;
  reentry_ = true;
  {
    plat::OnFailure undo("Ending the reentry after a failed TVektEllipse::Transform", [&] {
      reentry_ = false;
      noRefit_ = false;
    });
    TVektControl::Transform(params);
    brush_->Transform(params.Angle, params.Mirror);
    auto turn = [&](int32_t a) {
      // A mirror reflects an angle to 180000 - a, then the rotation (in degrees) is added in
      // thousandths.
      return NormalizeAngle(static_cast<int64_t>(params.Mirror ? 180000 - a : a) + int64_t{params.Angle} * 1000);
    };
    int32_t b = turn(GetBeginAngle()), e = turn(GetEndAngle());
    // Mirroring reverses direction, so the ends swap to keep the arc counter-clockwise. Example:
    // 0..90000 mirrored gives 180000 and 90000, swapped to 90000..180000.
    if (params.Mirror) std::swap(b, e);
    SetBeginAngle(b);
    SetEndAngle(e);
    if (arcAxesMode_) {
      const TRect doc = GetDocRect();
      // The absolute axes are rotated and then made relative to the new rectangle.
      axes_ = OffsetRect(RotateRect(axesAbs, params), -static_cast<int64_t>(doc.Left), -static_cast<int64_t>(doc.Top));
    }
    reentry_ = false;
    UpdatePoints(false);
  }
  noRefit_ = false;
}

void TVektEllipse::BeginGroupTransform(TPoint origin) {
  TVektControl::BeginGroupTransform(origin);
  // DoNotify scales from this copy while the group transform runs.
  axesSnapshot_ = axes_;
}

void TVektEllipse::MirrorTransformPoints(bool horizontal, bool vertical) {
  TVektControl::MirrorTransformPoints(horizontal, vertical);
  // Only the snapshot axes are mirrored, within the snapshot rectangle. Example: width 100 and
  // axes 10..40 become 60..90.
  if (!(state_ & csTransformSnapshot)) return;
  const int32_t w = transformRect_.Width(), h = transformRect_.Height();
  TRect& a = axesSnapshot_;
  if (horizontal) a = Rect(w - a.Right, a.Top, w - a.Left, a.Bottom);
  if (vertical) a = Rect(a.Left, h - a.Bottom, a.Right, h - a.Top);
}

// --- points ---

TPoint TVektEllipse::GetPoint(int index) { return index == 0 || index == 1 ? points_[index] : TPoint{}; }

// Any index other than 0 or 1 reads as ptNode.
TPointType TVektEllipse::GetPointType(int index) { return index == 0 || index == 1 ? types_[index] : ptNode; }

void TVektEllipse::SetPoint(int index, TPoint p) {
  if ((index != 0 && index != 1) || points_[index] == p) return;
  points_[index] = p;
  const TRect axes = AxesRect();
  // Both ends are turned back into angles, so the moved point snaps onto the ellipse once the
  // angles recompute the points.
  const int32_t b = AngleOfPoint(axes, points_[0]), e = AngleOfPoint(axes, points_[1]);
  bool changed = b != GetBeginAngle() || e != GetEndAngle();
  SetBeginAngle(b);
  SetEndAngle(e);
  // When neither angle changes, fnEditPoints is sent here instead.
  if (!changed) DoNotify(fnEditPoints);
}

bool TVektEllipse::EditPoints(TPathEditFunc func, const TSelectedArray& selected, const TPathEditDelta& delta) {
  // The edit runs on copies. Only the resulting angles are kept, and UpdatePoints then recomputes
  // the points and refits.
  TPointArray p = points_;
  TPointTypeArray t = types_;
  if (!EditPath(p, t, selected, delta, func)) return false;
  const TRect axes = AxesRect();
  SetBeginAngle(AngleOfPoint(axes, p[0]));
  SetEndAngle(AngleOfPoint(axes, p[1]));
  UpdatePoints(true);
  return true;
}

bool TVektEllipse::IsPointsEditable(const TSelectedArray* selected) {
  // With no selection given, two unselected points are checked; editing is possible when an offset
  // is allowed.
  TSelectedArray none(2, false);
  return (GetEditPathCaps(points_, types_, selected ? *selected : none) & EditFuncBit(pfOffset)) != 0;
}

TPoint TVektEllipse::GetAnchorPoint() {
  // An arc anchors at its begin point; a whole ellipse anchors at its top middle.
  if (GetBeginAngle() != GetEndAngle()) return ControlToClient(points_[0]);
  return ControlToClient(Point(GetWidth() / 2, 0));
}

TPoint TVektEllipse::GetDefaultLinkPoint(int index) {
  const int32_t w = GetWidth(), h = GetHeight();
  // The midpoints of the four sides, then the centre as index 4; any other index gives the origin.
  switch (index) {
    case 0: return Point(w / 2, 0);
    case 1: return Point(w, h / 2);
    case 2: return Point(w / 2, h);
    case 3: return Point(0, h / 2);
    case 4: return Point(w / 2, h / 2);
    default: return {};
  }
}

// --- conversion ---

TVektControl* TVektEllipse::CreateCurveControl() {
  const TRect axes = AxesRect();
  const int32_t b = GetBeginAngle(), e = GetEndAngle();
  const bool open = brush_->IsClear();
  return NewCurveFrom(this, [&](TVektCurve* curve) {
    TPointArray p;
    TPointTypeArray t;
    // A whole ellipse becomes four cubic quarters between the side midpoints, closed at the left
    // midpoint.
    if (b == e) {
      const int32_t w = curve->GetWidth(), h = curve->GetHeight();
      const int32_t d = ClampRound(w * 0.44771525017 / 2);
      const int32_t k = ClampRound(h * 0.44771525017 / 2);
      p = {Point(w / 2, 0), Point(w - d, 0), Point(w, k),     Point(w, h / 2), Point(w, h - k), Point(w - d, h),
           Point(w / 2, h), Point(d, h),     Point(0, h - k), Point(0, h / 2), Point(0, k),     Point(d, 0)};
      t = {ptNode, ptControl, ptControl, ptNode, ptControl, ptControl,
           ptNode, ptControl, ptControl, ptEndNodeClose, ptControl, ptControl};
    } else {
      const double rx = axes.Width() / 2.0, ry = axes.Height() / 2.0;
      const double cx = axes.Left + rx, cy = axes.Top + ry;
      int64_t a0 = b, a1 = e;
      // An end not after the begin is moved a full turn on, so the span always runs
      // counter-clockwise.
      if (a1 <= a0) a1 += 360000;
      std::vector<int64_t> cuts{a0};
      // Cuts fall at each multiple of 90000 strictly inside the span, so no piece exceeds a
      // quarter. Example: 45000..135000 cuts at 90000.
      for (int64_t k = a0 / 90000 + 1; k * 90000 < a1; ++k) cuts.push_back(k * 90000);
      cuts.push_back(a1);
      TPoint last{};
      for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double s = (cuts[i + 1] - cuts[i]) / 1000.0 * kPi / 180;
        if (s <= 0) continue;  // no span: sin 0 would divide by zero
        const double h = s / 2, bis = (cuts[i] + cuts[i + 1]) / 2000.0 * kPi / 180;
        const double ch = std::cos(h), sh = std::sin(h);
        // Each piece is a cubic for a unit-circle arc of half-angle h centred on the x axis. Its
        // control points are ((4 - cos h)/3, ±q); map rotates them to the piece's bisector and
        // scales them by rx and ry, with y negated.
        const double q = (1 - ch) * (3 - ch) / (3 * sh);
        auto map = [&](double x, double y) {
          return Point(ClampRound(cx + rx * (x * std::cos(bis) - y * std::sin(bis))),
                       ClampRound(cy - ry * (x * std::sin(bis) + y * std::cos(bis))));
        };
        p.push_back(map(ch, -sh));
        p.push_back(map((4 - ch) / 3, -q));
        p.push_back(map((4 - ch) / 3, q));
        t.insert(t.end(), {ptNode, ptControl, ptControl});
        last = map(ch, sh);
      }
      p.push_back(last);
      // A clear brush leaves the arc open; otherwise a closing node at the centre makes a pie.
      t.push_back(open ? ptEndNode : ptNode);
      if (!open) {
        p.push_back(Point(ClampRound(cx), ClampRound(cy)));
        t.push_back(ptEndNodeClose);
      }
    }
    curve->SetPointsInfo(p, t);
  });
}

// --- painting and hit tests ---

QRegion TVektEllipse::CreateRegion(const TRect& r) {
  TShapePen pen = ShapePenParams(pen_, ShapeScale(this));
  // Pens wider than one pixel move the left and top in by one; thinner pens extend the right and
  // bottom by one.
  return EllipseRegion(pen.Width > 1 ? Rect(r.Left + 1, r.Top + 1, r.Right, r.Bottom)
                                     : Rect(r.Left, r.Top, r.Right + 1, r.Bottom + 1));
}

TPoint TVektEllipse::ToClient(TPoint p, TPoint origin, int32_t scale) {
  const TRect doc = GetDocRect();
  return Point(ScaleFromCorner(p.X, doc.Left, scale, origin.X), ScaleFromCorner(p.Y, doc.Top, scale, origin.Y));
}

void TVektEllipse::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  const int32_t scale = ShapeScale(this);
  auto setup = [&] {
    pen_->Setup(canvas, scale);
    brush_->Setup(canvas, scale);
  };
  // The alternate brush is painted inside Region intersected with any existing clip. The clip is
  // then restored, and the pen and brush are set up again.
  auto paintClipped = [&](const QRegion& region, const TRect& rect) {
    std::optional<QRegion> saved = canvas.ClipRegion();
    QRegion clip = region;
    if (saved) clip &= *saved;
    canvas.SetClipRegion(clip);
    brush_->PaintAlternate(canvas, rect, false, scale, paintRect);
    canvas.SetClipRegion(saved);
    setup();
  };
  setup();
  const int32_t b = GetBeginAngle(), e = GetEndAngle();
  if (b == e) {
    if (brush_->IsPaintAlternate()) paintClipped(CreateRegion(paintRect), paintRect);
    TRect r = paintRect;
    // A zero-width pen extends the ellipse by one pixel right and down.
    if (pen_->GetActualWidth() == 0) {
      ++r.Right;
      ++r.Bottom;
    }
    canvas.Ellipse(r);
    return;
  }
  const TPoint origin = Point(paintRect.Left, paintRect.Top);
  TRect axes = paintRect;
  // In arc-axes mode the ellipse is axes_ in client pixels; otherwise it fills the paint
  // rectangle.
  if (arcAxesMode_) {
    TPoint a = ToClient(Point(axes_.Left, axes_.Top), origin, scale);
    TPoint c = ToClient(Point(axes_.Right, axes_.Bottom), origin, scale);
    axes = Rect(a.X, a.Y, c.X, c.Y);
  }
  TPoint p0 = ToClient(points_[0], origin, scale), p1 = ToClient(points_[1], origin, scale);
  if (std::abs(p1.X - p0.X) < 2 && std::abs(p1.Y - p0.Y) < 2 && points_[0] != points_[1]) {
    // A device draws a whole ellipse for ends on one pixel: push both ends
    // out along their rays until they lie two pixels apart.
    const double cx = (static_cast<double>(axes.Left) + axes.Right) / 2, cy = (static_cast<double>(axes.Top) + axes.Bottom) / 2;
    // f converts document units to pixels at Scale.
    const double f = scale / 100000.0;
    const TRect doc = GetDocRect();
    // Exact client positions: the paint origin is the rounded control corner.
    auto exact = [&](int32_t docPos, int32_t rel, int32_t org) {
      return org + ((static_cast<double>(docPos) + rel) * f - ScaleValue(docPos, scale));
    };
    const double x0 = exact(doc.Left, points_[0].X, origin.X), y0 = exact(doc.Top, points_[0].Y, origin.Y);
    const double x1 = exact(doc.Left, points_[1].X, origin.X), y1 = exact(doc.Top, points_[1].Y, origin.Y);
    const double d = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    if (d > 0) {
      // Offsets from the centre are multiplied by k, so the ends end up 2 pixels apart. Example: d
      // 0.5 gives k 4.
      const double k = 2 / d;
      p0 = Point(static_cast<int32_t>(std::lround(cx + (x0 - cx) * k)), static_cast<int32_t>(std::lround(cy + (y0 - cy) * k)));
      p1 = Point(static_cast<int32_t>(std::lround(cx + (x1 - cx) * k)), static_cast<int32_t>(std::lround(cy + (y1 - cy) * k)));
    }
  }
  if (brush_->IsPaintAlternate()) {
    const double rx = axes.Width() / 2.0, ry = axes.Height() / 2.0;
    const double cx = axes.Left + rx, cy = axes.Top + ry;
    auto param = [&](TPoint p) {
      // The ellipse parameter of a point in degrees, with y up; a zero radius is replaced by 1.
      return std::atan2(-(p.Y - cy) / (ry ? ry : 1), (p.X - cx) / (rx ? rx : 1)) * 180 / kPi;
    };
    double t0 = param(p0), sweep = param(p1) - t0;
    // The sweep always runs counter-clockwise and is positive.
    if (sweep <= 0) sweep += 360;
    QPainterPath pie;
    pie.moveTo(cx, cy);
    pie.arcTo(QRectF(axes.Left, axes.Top, axes.Width(), axes.Height()), t0, sweep);
    pie.closeSubpath();
    paintClipped(QRegion(pie.toFillPolygon().toPolygon()), axes);
    // The outline is drawn over the filled area with a clear brush.
    canvas.Brush.Style = bsClear;
    canvas.Pie(axes.Left, axes.Top, axes.Right, axes.Bottom, p0.X, p0.Y, p1.X, p1.Y);
  } else if (!brush_->IsClear()) {
    canvas.Pie(axes.Left, axes.Top, axes.Right, axes.Bottom, p0.X, p0.Y, p1.X, p1.Y);
  } else {
    // A clear brush draws only the arc, with no radii.
    canvas.Arc(axes.Left, axes.Top, axes.Right, axes.Bottom, p0.X, p0.Y, p1.X, p1.Y);
  }
}

TRect TVektEllipse::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektControl::GetRefreshRect(refX, refY);
  // In arc-axes mode the rectangle grows by the pen plus a fixed margin. Otherwise only pens of
  // two or more pixels that straddle the edge widen it.
  if (arcAxesMode_) return InflateRect(r, pen_->GetActualWidth() + 2000);
  TShapePen pen = ShapePenParams(pen_, ShapeScale(this));
  if (pen.Width >= 2 && pen.Straddles()) r = InflateRect(r, pen_->Width() / 2 + 1000);
  return r;
}

bool TVektEllipse::IsPointInside(int32_t x, int32_t y) {
  const int32_t scale = ShapeScale(this);
  TShapePen pen = ShapePenParams(pen_, scale);
  TRect client = GetClientRect();
  TRect r = client;
  if (arcAxesMode_) {
    TPoint a = ControlToClient(Point(axes_.Left, axes_.Top)), c = ControlToClient(Point(axes_.Right, axes_.Bottom));
    r = Rect(a.X, a.Y, c.X, c.Y);
  }
  // The ellipse is the axes in arc-axes mode, grown by 4 pixels plus half of a straddling pen.
  r = InflateRect(r, 4 + (pen.Width >= 2 && pen.Straddles() ? pen.Width / 2 : 0));
  if (!PtInRectWide(r, x, y)) return false;
  const int64_t cx = (static_cast<int64_t>(r.Left) + r.Right) / 2, cy = (static_cast<int64_t>(r.Top) + r.Bottom) / 2;
  const int64_t dx = x - cx, dy = y - cy;
  long double xo = HalfChord(r, dy);
  if (xo == 0) return false;
  long double xi = 0;
  // An unfilled ellipse that is not selected as filled is hit only on a ring. The inner edge is
  // the ellipse shrunk by the pen plus 8 pixels.
  if (brush_->IsClear() && !ShapeSelectAsFilled(this)) xi = HalfChord(InflateRect(r, -(pen.Width + 8)), dy);
  if (dx < 0) {
    xo = -xo;
    xi = -xi;
  }
  // Example: r 200 by 100 and dy 30 give xo 80; dx -90 lies beyond -80 and misses.
  const bool hit = dx < 0 ? (dx >= xo && dx <= xi) : (dx >= xi && dx <= xo);
  if (!hit) return false;
  // For an arc, the ring hit must also fall within the control's rectangle grown by 4 pixels; the
  // angles themselves are not tested.
  if (GetBeginAngle() != GetEndAngle()) return PtInRectWide(InflateRect(client, 4), x, y);
  return true;
}
