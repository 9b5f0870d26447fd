/*
 * Keeps a path as points relative to the control's top-left corner, each with a type (node, open
 * or closed end node, control point), and keeps the control's rectangle fitted to them. Edits
 * record an undo action with PointsChanging before mutating and finish with PointsChanged, which
 * measures the bounds, shifts the points so the bounds start at 0,0, moves and resizes the control
 * by the same offset, and syncs IsSolid with the last figure's closing. Path analysis is cached in
 * info_ and rebuilt when marked dirty or when the point count differs. Resizes rescale the points
 * in DoNotify, either from a group-transform snapshot or from the rectangle held when the update
 * began. Saving writes the PathPoints format; the older Points format is only read.
 */
#include "VektCurve.h"

#include <algorithm>
#include <cstring>

#include "LineCaps.h"
#include "NotifyLink.h"
#include "PathDraw.h"
#include "PathEdit.h"
#include "PathGeometry.h"
#include "ScopeGuard.h"
#include "VektCanvas.h"
#include "VektHistory.h"
#include "VektLayers.h"
#include "VektShapeUtils.h"
#include "VektStyleProps.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektCurve::Class{"TVektCurve", &TVektControl::Class, &CreateVektControl<TVektCurve>, 0,
                                          vcCreateCurve};

namespace {

// Writes four bytes, least significant first, so the stored layout does not depend on host byte
// order.
void PutInt32(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Reads four little-endian bytes at `at`; there is no bounds check, so callers must ensure at + 4
// <= size.
int32_t GetInt32(const std::string& in, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

// Layout is an int32 count, then count X/Y int32 pairs, then one byte per type; two points give 4
// + 16 + 2 = 22 bytes, the 9 * n + 4 that ReadPathPoints checks. An empty path encodes as an empty
// string, not a zero count.
std::string TVektCurve::EncodePathPoints(const TPointArray& points, const TPointTypeArray& types) {
  std::string out;
  if (points.empty()) return out;
  PutInt32(out, static_cast<int32_t>(points.size()));
  for (const TPoint& p : points) {
    PutInt32(out, p.X);
    PutInt32(out, p.Y);
  }
  for (TPointType t : types) out.push_back(static_cast<char>(t));
  return out;
}

void TVektCurve::CreateProperties() {
  TVektControl::CreateProperties();
  TPropList* l = &Props();
  brush_ = new TBrushProp(l, "Brush");
  pen_ = new TPenProp(l, "Pen");
  beginCap_ = new TLineCapProp(l, "BeginCap");
  endCap_ = new TLineCapProp(l, "EndCap");
  isSolid_ = new TBoolProp(l, "IsSolid");
  oldPoints_ = new TDataProp(l, "Points");
  oldPoints_->SetFlags(oldPoints_->Flags() & ~pfDefault);
  // The old format is 8 bytes per point with no count and no types.
  oldPoints_->OnGetData = [this](TDataProp*, TVektValue& v) {
    std::string bytes;
    for (const TPoint& p : points_) {
      PutInt32(bytes, p.X);
      PutInt32(bytes, p.Y);
    }
    v = TVektValue::Raw(bytes);
  };
  oldPoints_->OnSetData = [this](TDataProp*, const TVektValue& v) { ReadOldPoints(v); };
  pathPoints_ = new TDataProp(l, "PathPoints");
  pathPoints_->SetFlags(pathPoints_->Flags() & ~pfDefault);
  pathPoints_->OnGetData = [this](TDataProp*, TVektValue& v) { v = TVektValue::Raw(EncodePathPoints(points_, types_)); };
  pathPoints_->OnSetData = [this](TDataProp*, const TVektValue& v) { ReadPathPoints(v); };
}

void TVektCurve::ReadOldPoints(const TVektValue& v) {
  // Since types are not stored, every point becomes a plain node, and the last one is closed only
  // if IsSolid already reads true, so that property must be loaded first for a closed figure to
  // come back closed.
  if (v.Type != vvtBytes || v.Bytes.size() % 8 != 0) return;
  Invalidate();
  PointsChanging();
  size_t n = v.Bytes.size() / 8;
  bool solid = GetIsSolid();
  points_.assign(n, TPoint{});
  types_.assign(n, ptNode);
  for (size_t i = 0; i < n; ++i) points_[i] = Point(GetInt32(v.Bytes, 8 * i), GetInt32(v.Bytes, 8 * i + 4));
  if (n > 0) types_.back() = solid ? ptEndNodeClose : ptEndNode;
  creationFit_ = false;
  PointsChanged();
}

void TVektCurve::ReadPathPoints(const TVektValue& v) {
  if (v.Type != vvtBytes || v.Bytes.size() < 4) return;
  // The count is read signed; a negative count makes 9 * n + 4 negative, so it can never match the
  // length and is rejected.
  const int64_t n = GetInt32(v.Bytes, 0);
  // In 64 bits: a huge count must not wrap onto a short value's length.
  if (9 * n + 4 != static_cast<int64_t>(v.Bytes.size())) return;
  // After the length check n is at least 0; the max only guards the conversion.
  TPointArray points(static_cast<size_t>(std::max<int64_t>(n, 0)));
  TPointTypeArray types(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = Point(GetInt32(v.Bytes, 4 + 8 * i), GetInt32(v.Bytes, 8 + 8 * i));
    // Type bytes follow the count and every coordinate: for n = 2 they sit at offsets 20 and 21.
    uint8_t t = static_cast<uint8_t>(v.Bytes[4 + 8 * points.size() + i]);
    // Everything is parsed into locals, so a bad type byte or a sequence CheckPathTypes rejects
    // leaves the curve untouched.
    if (t > ptControl) return;
    types[i] = static_cast<TPointType>(t);
  }
  if (!CheckPathTypes(types).empty()) return;
  Invalidate();
  PointsChanging();
  points_ = std::move(points);
  types_ = std::move(types);
  creationFit_ = false;
  PointsChanged();
}

// A new curve is a degenerate two-point line at the origin; creationFit_ lets the first sized rect
// drag its last point to the far corner in DoNotify.
void TVektCurve::ControlCreate() {
  points_ = {Point(0, 0), Point(0, 0)};
  types_ = {ptNode, ptEndNode};
  infoDirty_ = true;
  creationFit_ = true;
  TVektControl::ControlCreate();
  SetVisible(true);
}

void TVektCurve::ControlDestroy() {
  TVektControl::ControlDestroy();
  points_.clear();
  types_.clear();
  snapshot_.clear();
  infoDirty_ = true;
}

// --- points ---

const TPathInfo* TVektCurve::GetPathInfo() {
  // The count comparison also catches points_ resized without infoDirty_ being set.
  if (infoDirty_ || info_.PointCount != static_cast<int32_t>(points_.size())) {
    CalcPathInfo(points_, types_, info_);
    infoDirty_ = false;
  }
  return &info_;
}

bool TVektCurve::LayerMoveable() const { return !layer_ || layer_->Moveable(); }

TPoint TVektCurve::GetPoint(int index) {
  return index >= 0 && index < GetPointCount() ? points_[index] : TPoint{};
}

void TVektCurve::SetPoint(int index, TPoint p) {
  // Out-of-range indexes, a locked layer and unchanged values are ignored without recording
  // history.
  if (index < 0 || index >= GetPointCount() || !LayerMoveable() || points_[index] == p) return;
  PointsChanging();
  points_[index] = p;
  PointsChanged();
}

TPointType TVektCurve::GetPointType(int index) {
  return index >= 0 && index < GetPointCount() ? types_[index] : ptNode;
}

void TVektCurve::SetPointType(int index, TPointType type) {
  if (index < 0 || index >= GetPointCount() || !LayerMoveable()) return;
  PointsChanging();
  types_[index] = type;
  PointsChanged();
}

bool TVektCurve::GetIsSolid() { return isSolid_->GetValue(); }
void TVektCurve::SetIsSolid(bool v) { isSolid_->SetValue(v); }

void TVektCurve::PointsChanging() {
  // Records nothing without an owner, a recordable history or a history class for point edits; it
  // must run before the points change so the action holds the old state.
  THistory* h = owner_ ? owner_->History() : nullptr;
  if (!h || !h->IsRecordable()) return;
  if (const THistoryActionClass* cls = owner_->HistoryClass(vhcPoints)) h->RecordAction(cls, this);
}

void TVektCurve::PointsChanged() {
  infoDirty_ = true;
  // Fitting is deferred while an update is open (EndUpdate calls back), while loading, and while
  // already fitting, because the SetLeft/SetWidth calls below re-enter DoNotify and PropChanged,
  // which would otherwise rescale the points again.
  if (updateCount_ > 0 || fitting_ || (owner_ && owner_->IsLoading())) return;
  fitting_ = true;
  {
    plat::OnFailure undo("Ending the fit after a failed TVektCurve::PointsChanged", [&] { fitting_ = false; });
    if (!IsRestoring()) {
      if (points_.empty()) {
        SetWidth(0);
        SetHeight(0);
      } else {
        TRect b;
        if (GetPathInfo()->IsCurved) {
          // Curved bounds come from the path helper because control points can lie outside the
          // drawn curve; straight paths just take the min and max of the points.
          GetPathBounds(points_, types_, b, GetPathInfo());
        } else {
          b = Rect(points_[0].X, points_[0].Y, points_[0].X, points_[0].Y);
          for (const TPoint& p : points_) {
            b.Left = std::min(b.Left, p.X);
            b.Top = std::min(b.Top, p.Y);
            b.Right = std::max(b.Right, p.X);
            b.Bottom = std::max(b.Bottom, p.Y);
          }
        }
        // Size is at least 1 so a horizontal or vertical line keeps a nonzero rect; only an empty
        // path gets 0 x 0.
        int32_t w = std::max(b.Width(), 1), h = std::max(b.Height(), 1);
        // Example: points (5,3) and (15,13) give bounds (5,3)-(15,13); the points become (0,0) and
        // (10,10), Left grows by 5 and Top by 3, and the size is 10 x 10, so nothing moves on
        // screen.
        if (b.Left != 0 || b.Top != 0) {
          for (TPoint& p : points_) {
            p.X = Clamp32(int64_t{p.X} - b.Left);
            p.Y = Clamp32(int64_t{p.Y} - b.Top);
            // Once any point leaves the origin the path has real shape, so the creation drag fit
            // is dropped.
            if (p.X != 0 || p.Y != 0) creationFit_ = false;
          }
        }
        // The four rect changes are batched; the EndUpdate override below does not refit here
        // because fitting_ is still set.
        BeginUpdate();
        {
          plat::OnFailure end("Ending the update after a failed TVektCurve::PointsChanged", [&] { EndUpdate(); });
          SetLeft(ClampedSum(GetLeft(), b.Left));
          SetTop(ClampedSum(GetTop(), b.Top));
          SetWidth(w);
          SetHeight(h);
        }
        EndUpdate();
      }
    }
    const TPathInfo* info = GetPathInfo();
    // IsSolid is written while fitting_ is set so PropChanged does not turn around and retype the
    // end node.
    isSolid_->SetValue(!info->Figures.empty() && info->Figures.back().IsClosed);
  }
  fitting_ = false;
  DoNotify(fnEditPoints);
}

bool TVektCurve::EndUpdate() {
  // Deferred fitting runs once the outermost update ends.
  bool ended = TVektControl::EndUpdate();
  if (ended && !fitting_) PointsChanged();
  return ended;
}

void TVektCurve::ScalePoints(const TPointArray& from, TRect oldRect, TRect newRect, int32_t min) {
  // Each axis scales by new size over old size; an old size below min collapses that axis to 0.
  // Example: width 10 to 20 moves x = 3 to 6.
  double kx = oldRect.Width() < min ? 0 : static_cast<double>(newRect.Width()) / oldRect.Width();
  double ky = oldRect.Height() < min ? 0 : static_cast<double>(newRect.Height()) / oldRect.Height();
  points_.resize(from.size());
  for (size_t i = 0; i < from.size(); ++i)
    points_[i] = Point(ClampRound(from[i].X * kx), ClampRound(from[i].Y * ky));
}

void TVektCurve::DoNotify(uint8_t notify) {
  // A loaded curve was drawn long ago: no creation drag follows.
  if (notify == fnLoaded) creationFit_ = false;
  // Only rect changes outside restoring, open updates, loading and fitting rescale the points.
  if (notify == fnRect && !IsRestoring() && !points_.empty() && updateCount_ == 0 && !(state_ & csLoading) &&
      !fitting_) {
    TRect now = GetDocRect();
    // During creation the first positive size moves the point GetCreateInfo names from (0,0) to
    // (width, height): a drag to 40 x 30 makes the last point (40,30).
    if (creationFit_) {
      if (GetWidth() > 0 && GetHeight() > 0) {
        TVektCreateInfo info;
        GetCreateInfo(info);
        if (info.DragPoint && info.PointIndex >= 0 && info.PointIndex < GetPointCount() &&
            points_[info.PointIndex] == Point(0, 0))
          MovePathPoint(info.PointIndex, Point(GetWidth(), GetHeight()), false, false, nullptr);
        creationFit_ = false;
      }
    } else if ((state_ & csTransformSnapshot) && snapshot_.size() == points_.size()) {
      ScalePoints(snapshot_, transformRect_, now, 1);
      PointsChanged();
    } else if (updateRect_.Width() > 0 && updateRect_.Height() > 0 && updateRect_ != now) {
      if (updateRect_.Width() != now.Width() || updateRect_.Height() != now.Height()) {
        TPointArray from = points_;
        ScalePoints(from, updateRect_, now, 1);
        PointsChanged();
      }
    }
  }
  TVektControl::DoNotify(notify);
}

void TVektCurve::PropChanged(TPropList* sender, TCustomProp* prop) {
  if ((prop == width_ || prop == height_) && fitting_ && points_.empty()) {
    // An empty path is 0 x 0; the base would make it one unit.
    DoNotify(fnRect);
    Invalidate();
    if (owner_) owner_->DoPropChanged(this, prop);
    if (notifyLink_) notifyLink_->PropNotify(prop, false);
    return;
  }
  TVektControl::PropChanged(sender, prop);
  // A user toggle of IsSolid retypes the last figure's end node as closed or open, with history;
  // during loading or fitting the value comes from the points instead.
  if (prop == isSolid_ && !Props().IsLoading() && !fitting_ && !points_.empty()) {
    const TPathInfo* info = GetPathInfo();
    if (info->Figures.empty() || info->Figures.back().LastNode < 0) return;
    Invalidate();
    PointsChanging();
    types_[info->Figures.back().LastNode] = isSolid_->GetValue() ? ptEndNodeClose : ptEndNode;
    PointsChanged();
  }
}

void TVektCurve::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Width and height are stored only above the fitted minimum of 1, IsSolid only when true, the
  // old Points format never, and PathPoints only when there are points.
  if (prop == width_) stored = GetWidth() > 1;
  else if (prop == height_) stored = GetHeight() > 1;
  else if (prop == isSolid_) stored = isSolid_->GetValue();
  else if (prop == oldPoints_) stored = false;
  else if (prop == pathPoints_) stored = !points_.empty();
  else TVektControl::PropStored(sender, prop, subPropName, stored);
}

// --- transforms ---

void TVektCurve::Transform(const TVektTransformParams& params) {
  // Links stay frozen while link points and path points are transformed; the guard unfreezes them
  // if the block throws.
  FreezeLinks();
  {
    plat::OnFailure undo("Unfreezing the links after a failed TVektCurve::Transform", [&] { UnfreezeLinks(); });
    TransformLinkPoints(params);
    if (!points_.empty()) {
      PointsChanging();
      TRect doc = GetDocRect();
      TVektTransformParams local = params;
      // The center moves from document to control coordinates: center (100,50) with the doc rect
      // at (40,20) becomes (60,30).
      local.Center = Point(ClampedSum(params.Center.X, -int64_t{doc.Left}), ClampedSum(params.Center.Y, -int64_t{doc.Top}));
      RotatePoints(points_, local);
      PointsChanged();
    }
  }
  UnfreezeLinks();
  // The brush is transformed even for an empty path.
  brush_->Transform(params.Angle, params.Mirror);
}

void TVektCurve::BeginGroupTransform(TPoint origin) {
  // The snapshot is taken only on the first begin, so nested begins keep the original points.
  bool taken = state_ & csTransformSnapshot;
  TVektControl::BeginGroupTransform(origin);
  if (!taken) snapshot_ = points_;
}

void TVektCurve::EndGroupTransform() {
  TVektControl::EndGroupTransform();
  snapshot_.clear();
}

void TVektCurve::MirrorTransformPoints(bool horizontal, bool vertical) {
  TVektControl::MirrorTransformPoints(horizontal, vertical);
  if (!(state_ & csTransformSnapshot)) return;
  for (TPoint& p : snapshot_) {
    // The snapshot is mirrored inside transformRect_ so later scaling from it stays mirrored: with
    // width 100, x = 30 becomes 70.
    if (horizontal) p.X = transformRect_.Width() - p.X;
    if (vertical) p.Y = transformRect_.Height() - p.Y;
  }
}

void TVektCurve::GetCreateInfo(TVektCreateInfo& info) {
  info.DragPoint = true;
  // Creation drags the last point.
  info.PointIndex = GetPointCount() - 1;
  info.Flag = 1;
}

bool TVektCurve::MovePathPoint(int index, TPoint delta, bool smooth, bool symmetric, const TSelectedArray* selected) {
  // History is recorded before the base class moves the point.
  PointsChanging();
  return TVektControl::MovePathPoint(index, delta, smooth, symmetric, selected);
}

bool TVektCurve::MovePathSegment(int index, int nextIndex, double t, TPoint delta) {
  PointsChanging();
  return TVektControl::MovePathSegment(index, nextIndex, t, delta);
}

// --- editing ---

int TVektCurve::InsertPoint(int index, TPoint p) {
  // Inserting in front of a control point would split a curve segment, so it is refused; an index
  // at or past the end reads as ptNode and passes.
  if (GetPointType(index) == ptControl && index < GetPointCount()) return -1;
  Invalidate();
  PointsChanging();
  if (!InsertPathPoints(points_, types_, index, 1)) return -1;
  points_[index] = p;
  types_[index] = ptNode;
  PointsChanged();
  return index;
}

// Inserts a node followed by its two control points.
int TVektCurve::InsertCurvePoints(int index, TPoint p, TPoint c1, TPoint c2) {
  if (GetPointType(index) == ptControl && index < GetPointCount()) return -1;
  Invalidate();
  PointsChanging();
  if (!InsertPathPoints(points_, types_, index, 3)) return -1;
  points_[index] = p;
  points_[index + 1] = c1;
  points_[index + 2] = c2;
  types_[index] = ptNode;
  types_[index + 1] = types_[index + 2] = ptControl;
  PointsChanged();
  return index;
}

void TVektCurve::DeletePoint(int index) {
  const int count = GetPointCount();
  // Control points are only removed together with their node.
  if (index < 0 || index >= count || types_[index] == ptControl) return;
  const TPathInfo* info = GetPathInfo();
  int f = GetFigureIndex(*info, index);
  if (f < 0) return;
  const TPathFigureInfo fig = info->Figures[f];
  // prev is the preceding node: the figure's last node when deleting its first, three back after a
  // curve segment (node, control, control), otherwise one back. Types node, control, control, node
  // with index 3 give prev 0.
  int prev = index == fig.FirstNode ? fig.LastNode : types_[index - 1] == ptControl ? index - 3 : index - 1;
  PointsChanging();
  // Deleting a figure's last node makes prev the new end, keeping the figure open or closed.
  if (index == fig.LastNode && prev >= 0) types_[prev] = fig.IsClosed ? ptEndNodeClose : ptEndNode;
  Invalidate();
  // A node starting a curve segment is removed with its two control points; if the previous
  // segment is also curved, it takes the deleted segment's second control point so the merged
  // curve enters the next node as before.
  const bool startsCurve = index < count - 2 && types_[index + 1] == ptControl;
  if (startsCurve && prev >= 0 && prev != index && prev + 2 < count && types_[prev + 1] == ptControl)
    points_[prev + 2] = points_[index + 2];
  InsertPathPoints(points_, types_, index, startsCurve ? -3 : -1);
  PointsChanged();
}

int TVektCurve::InsertNearestPoint(TPoint p) {
  PointsChanging();
  // The snap distance is 4 screen units converted to shape units; on failure only the cache is
  // marked dirty.
  int32_t i = ::InsertNearestPoint(points_, types_, p, GetPathInfo(), UnScaleValue(4, ShapeScale(this)));
  if (i >= 0) PointsChanged();
  else infoDirty_ = true;
  return i;
}

void TVektCurve::SetPointsInfo(const TPointArray& points, const TPointTypeArray& types) {
  Invalidate();
  PointsChanging();
  points_ = points;
  types_ = types;
  // Types are padded with plain nodes or cut to match the point count.
  types_.resize(points_.size(), ptNode);
  creationFit_ = false;  // the path is given: no corner-to-corner drag follows
  PointsChanged();
}

void TVektCurve::GetPointsInfo(TPointArray& points, TPointTypeArray& types) {
  points = points_;
  types = types_;
}

bool TVektCurve::EditPoints(TPathEditFunc func, const TSelectedArray& selected, const TPathEditDelta& delta) {
  PointsChanging();
  bool changed = EditPath(points_, types_, selected, delta, func);
  if (changed) PointsChanged();
  return changed;
}

bool TVektCurve::IsPointsEditable(const TSelectedArray* selected) {
  // With no selection an all-false mask stands in.
  TSelectedArray none(points_.size(), false);
  return GetEditPathCaps(points_, types_, selected ? *selected : none) != 0;
}

bool TVektCurve::FlattenCurve(double tolerance) {
  PointsChanging();
  bool done = FlattenPath(points_, types_, GetPathInfo(), static_cast<float>(tolerance));
  infoDirty_ = true;
  if (done) PointsChanged();
  return done;
}

bool TVektCurve::FindNearestPoint(TPoint p, TNearestPoint& nearest) {
  // Always reports success; the result is in nearest.
  PointOnPath(points_, types_, p, GetPathInfo(), &nearest, 0, false, true);
  return true;
}

bool TVektCurve::FindNearestPathSegment(TPoint p, TNearestPoint& nearest, bool allowOutside, bool strict) {
  int32_t next = 0, index = 0;
  if (!::FindNearestPathSegment(points_, types_, p, allowOutside, GetPathInfo(), &nearest, next, index)) return false;
  if (strict) {
    // Strict matching accepts only segments within 4 screen units plus half the pen width.
    double t = UnScaleValue(4, ShapeScale(this)) + pen_->GetActualWidth() / 2;
    if (nearest.DistSqr > t * t) return false;
  }
  return true;
}

// --- painting and hit tests ---

bool TVektCurve::IsPointInside(int32_t x, int32_t y) {
  TPoint p = ClientToControl(Point(x, y));
  // Same tolerance as strict segment matching; points outside the tolerance-inflated box are
  // rejected before the path test, and the interior counts when the brush is not clear or the
  // selection treats the shape as filled.
  const int64_t t = static_cast<int64_t>(UnScaleValue(4, ShapeScale(this))) + pen_->GetActualWidth() / 2;
  if (p.X < -t || p.X > GetWidth() + t || p.Y < -t || p.Y > GetHeight() + t) return false;
  const bool inside = !brush_->IsClear() || ShapeSelectAsFilled(this);
  const bool stroke = pen_->GetActualWidth() > 0;
  return PointOnPath(points_, types_, p, GetPathInfo(), nullptr, static_cast<int32_t>(t), inside, stroke);
}

TRect TVektCurve::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektControl::GetRefreshRect(refX, refY);
  TShapePen pen = ShapePenParams(pen_, 100);
  int64_t m;
  // The margin grows with the pen: miter joins get five times the width because their spikes reach
  // far, then the largest cap extent is added and the sum is capped at 2^28 so the int32 cast
  // cannot overflow.
  if (pen.Width == 0) m = 1000;
  else if (pen.Geometric && pen_->Join() == pjMiter) m = static_cast<int64_t>(pen.Width) * 5000;
  else m = static_cast<int64_t>(pen.Width) * 1000 + 2000;
  int64_t caps = 0;
  for (TLineCapProp* cap : {beginCap_, endCap_}) {
    TLineCapData data;
    if (cap->CapStyle() != 0 && GetLineCapInfo(cap->CapStyle(), data, cap->GetActualSize(pen.Width * 1000, 1000)))
      caps = std::max<int64_t>(caps, std::max(data.Bounds.Width(), data.Bounds.Height()));
  }
  m = std::min<int64_t>(m + caps, 1 << 28);
  return InflateRect(r, static_cast<int32_t>(m));
}

TPoint TVektCurve::GetAnchorPoint() {
  // An empty path anchors at the control's origin.
  return ControlToClient(points_.empty() ? Point(0, 0) : points_[0]);
}

// Default link points are the path nodes.
int TVektCurve::GetDefaultLinkPointCount() { return NodeCount(); }

TPoint TVektCurve::GetDefaultLinkPoint(int index) { return GetNodePoint(index); }

void TVektCurve::Paint(TVektCanvas& canvas, const TRect& paintRect) {
  const int32_t scale = ShapeScale(this);
  TPointArray pts;
  GetTransformedPoints(paintRect.Left, paintRect.Top, pts, scale);
  if (pts.empty()) return;
  // The client points keep the types, so the control's analysis holds.
  const TPathInfo* info = GetPathInfo();
  if (!info->IsValid) return;
  pen_->Setup(canvas, scale);
  const TColor penColor = canvas.Pen.Color;
  const int32_t penWidth = canvas.Pen.Width;
  brush_->Setup(canvas, scale);
  // PaintAlternate changes the canvas, so pen and brush are set up again after it.
  auto setup = [&] {
    pen_->Setup(canvas, scale);
    brush_->Setup(canvas, scale);
  };
  auto paintClipped = [&](const QPainterPath& path) {
    std::optional<QRegion> saved = canvas.ClipRegion();
    // The clip is the polygonized path intersected with any existing clip, and the saved clip is
    // restored afterwards.
    QRegion clip(path.toFillPolygon().toPolygon(), Qt::OddEvenFill);
    if (saved) clip &= *saved;
    canvas.SetClipRegion(clip);
    QRect b = path.boundingRect().toAlignedRect();
    // QRect right and bottom are inclusive, hence the +1 for the exclusive TRect.
    brush_->PaintAlternate(canvas, TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1}, false, scale, paintRect);
    canvas.SetClipRegion(saved);
    setup();
  };
  bool complete = true;
  bool drawn = true;
  // Curves and multi-figure paths go through a QPainterPath; a single straight figure uses Polygon
  // or Polyline.
  if (info->IsCurved || info->Figures.size() >= 2) {
    QPainterPath path;
    if (brush_->IsClear()) {
      if (CreatePath(path, pts, types_, true, true, complete, false, info)) canvas.DrawPath(path, false);
    } else if (brush_->IsPaintAlternate()) {
      if (CreatePath(path, pts, types_, true, false, complete, false, info)) paintClipped(path);
      if (CreatePath(path, pts, types_, true, true, complete, false, info)) canvas.DrawPath(path, false);
      else drawn = false;
    } else {
      if (CreatePath(path, pts, types_, true, false, complete, false, info)) canvas.DrawPath(path, true);
      // When CreatePath reports the combined path incomplete, the outline is drawn in a second
      // pass.
      if (!complete && CreatePath(path, pts, types_, false, true, complete, false, info)) canvas.DrawPath(path, false);
    }
  } else if (!info->Figures.empty()) {
    const TPathFigureInfo& fig = info->Figures[0];
    // A negative LastNode means the figure runs to the final point.
    const int first = fig.FirstNode, last = fig.LastNode < 0 ? static_cast<int>(pts.size()) - 1 : fig.LastNode;
    const int n = last - first + 1;
    if (fig.IsClosed) {
      if (brush_->IsPaintAlternate()) {
        QPainterPath path;
        QPolygon poly;
        for (int i = first; i <= last; ++i) poly << QPoint(pts[i].X, pts[i].Y);
        path.addPolygon(poly);
        paintClipped(path);
      }
      canvas.Polygon(&pts[first], n);
    } else {
      canvas.Polyline(&pts[first], n);
    }
  }
  // Caps use the pen colour and width captured right after the first pen setup, before brush
  // painting could change the canvas.
  if (drawn && (beginCap_->CapStyle() != 0 || endCap_->CapStyle() != 0)) {
    // Caps get ten times the shape scale, and the pen width is scaled by scale / 100.
    const int32_t capScale = scale * 10, capPen = MulDiv(pen_->GetActualWidth(), scale, 100);
    DrawPathCaps(canvas, penWidth, beginCap_->GetPaint(penColor, capPen, capScale), *info, types_, pts,
                 endCap_->GetPaint(penColor, capPen, capScale));
  }
}
