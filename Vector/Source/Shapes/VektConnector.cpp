/*
 * Implements a connector: a curve whose two ends are tied to controls through the LinkA and LinkB
 * link-point properties. A change reported by a linked control (LinkNotified) or by the
 * connector's routing properties leads to DoReroute, which rebuilds the points with RouteConnector
 * or, when neither end is linked, only moves the ends. Point edits go the other way: DoNotify
 * writes the end positions back into the links. While linked, the geometry properties are
 * read-only, and SuspendLock/ResumeLock lift that around the connector's own point changes.
 * Orthogonal connectors keep segments alternating horizontal and vertical while dragged, snapping
 * within four view units and removing collapsed pairs when the edit ends.
 */
#include "VektConnector.h"

#include <cstdlib>

#include "NotifyLink.h"
#include "ScopeGuard.h"
#include "VektHistory.h"
#include "VektLinkProps.h"
#include "VektSchemes.h"
#include "VektShapeUtils.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektConnector::Class{"TVektConnector", &TVektCurve::Class, &CreateVektControl<TVektConnector>,
                                              vcfConnector};

namespace {

// A zero-length segment also counts as horizontal.
bool Horizontal(TPoint a, TPoint b) { return a.Y == b.Y; }

}  // namespace

void TVektConnector::CreateProperties() {
  TVektCurve::CreateProperties();
  TPropList* l = &Props();
  rerouteMode_ = new TEnumProp(l, "RerouteMode");
  // The order of the names fixes the indices that GetRerouteMode casts to TRerouteMode.
  for (const char* name : {"Always", "AsNeeded", "Never"}) rerouteMode_->AddItem(name);
  ortogonal_ = new TBoolProp(l, "Ortogonal");
  linkA_ = new TLinkPointProp(l, "LinkA");
  linkB_ = new TLinkPointProp(l, "LinkB");
  minimalGap_ = new TIntProp(l, "MinimalGap");
  minimalGap_->SetFlags(0x48);
  // Notifications from both link properties go to LinkNotified.
  for (TLinkPointProp* p : {linkA_, linkB_})
    p->OnNotify = [this](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo& info) { LinkNotified(info); };
}

void TVektConnector::ControlCreate() {
  TVektCurve::ControlCreate();
  // The connector starts as three coincident points. Ortogonal is turned on only after the base
  // creation, and PropStored writes it only when it is false.
  points_ = {Point(0, 0), Point(0, 0), Point(0, 0)};
  types_ = {ptNode, ptNode, ptEndNode};
  infoDirty_ = true;
  ortogonal_->SetValue(true);
}

void TVektConnector::ControlDestroy() {
  linkA_->SetLinkedControl(nullptr);
  linkB_->SetLinkedControl(nullptr);
  TVektCurve::ControlDestroy();
}

bool TVektConnector::GetOrtogonal() const { return ortogonal_->GetValue(); }
void TVektConnector::SetOrtogonal(bool v) { ortogonal_->SetValue(v); }
TRerouteMode TVektConnector::GetRerouteMode() const { return static_cast<TRerouteMode>(rerouteMode_->EnumIndex()); }
void TVektConnector::SetRerouteMode(TRerouteMode mode) { rerouteMode_->SetEnumIndex(mode); }
int32_t TVektConnector::GetMinimalGap() const { return minimalGap_->GetValue(); }
void TVektConnector::SetMinimalGap(int32_t v) { minimalGap_->SetValue(v); }
bool TVektConnector::IsLinked() const { return linkA_->IsLinked() || linkB_->IsLinked(); }

void TVektConnector::SetGeometryLocked(bool value) {
  // While the connector moves together with its linked controls, its geometry is never locked.
  if (movingWithLinks_) value = false;
  locked_ = value;
  uint8_t add = value ? pfReadOnly : 0;
  for (TCustomProp* p : {static_cast<TCustomProp*>(left_), static_cast<TCustomProp*>(top_),
                         static_cast<TCustomProp*>(width_), static_cast<TCustomProp*>(height_)})
    p->SetFlags(static_cast<uint8_t>((p->Flags() & ~pfReadOnly) | add));
}

void TVektConnector::SuspendLock() {
  // Suspensions nest, and only the first one unlocks the geometry; SetGeometryLocked(false) also
  // clears locked_, which is why it is set back afterwards.
  if (lockSuspended_++ == 0 && locked_) {
    SetGeometryLocked(false);
    locked_ = true;  // still locked once resumed
  }
}

void TVektConnector::ResumeLock() {
  // The last resume relocks only if the connector is still marked locked, and a resume without a
  // suspension does nothing.
  if (lockSuspended_ > 0 && --lockSuspended_ == 0 && locked_) SetGeometryLocked(true);
}

void TVektConnector::Transform(const TVektTransformParams& params) {
  // While locked and not suspended, transforms, mirroring and SetDocRect leave the geometry
  // unchanged, so a linked connector keeps its route.
  if (!locked_ || lockSuspended_ > 0) TVektCurve::Transform(params);
}

void TVektConnector::MirrorTransformPoints(bool horizontal, bool vertical) {
  if (!locked_ || lockSuspended_ > 0) TVektCurve::MirrorTransformPoints(horizontal, vertical);
}

void TVektConnector::SetDocRect(const TRect& rect) {
  if (!locked_ || lockSuspended_ > 0) TVektCurve::SetDocRect(rect);
}

void TVektConnector::BeginResize() {
  if (!movingWithLinks_) {
    auto along = [this](TLinkPointProp* p) {
      return !p->IsLinked() || (owner_ && owner_->IsSelected(p->LinkedControl()));
    };
    // When each end is unlinked or tied to a selected control, the connector moves along with
    // them. It is unlocked, and DoNotify and LinkNotified skip link updates and reroutes until
    // EndResize.
    movingWithLinks_ = along(linkA_) && along(linkB_);
    if (movingWithLinks_) SetGeometryLocked(false);
  }
  TVektCurve::BeginResize();
}

void TVektConnector::EndResize() {
  if (movingWithLinks_) {
    movingWithLinks_ = false;
    // After the move, the geometry is locked exactly when an end is still linked.
    SetGeometryLocked(IsLinked());
  }
  TVektCurve::EndResize();
}

void TVektConnector::Reroute() {
  // This public entry acts only when the connector has no gap of its own and rerouting is not
  // turned off.
  if (GetMinimalGap() == 0 && GetRerouteMode() != rmNever) DoReroute();
}

void TVektConnector::DoReroute() {
  // Connectors linked to each other in a ring reroute each other: once.
  if (rerouting_ || (state_ & (csCreating | csDestroying))) return;
  if (THistory* h = owner_ ? owner_->History() : nullptr) {
    // No reroute happens while undo or redo replays a change made by either linked control.
    if (h->State() == hsUndoing || h->State() == hsRedoing) {
      TVektObject* source = h->CurrentSource();
      if (source && (source == linkA_->LinkedControl() || source == linkB_->LinkedControl())) return;
    }
  }
  rerouting_ = true;
  {
    // If anything throws, rerouting_ is cleared so that later reroutes are not blocked.
    plat::OnFailure undo("Ending the reroute after a failed TVektConnector::DoReroute", [&] { rerouting_ = false; });
    TRect doc = GetDocRect();
    TRouteParams params;
    // The gap is the connector's own if positive, else the panel's, else 8000 when there is no
    // panel.
    params.Gap = GetMinimalGap() > 0 ? GetMinimalGap() : (owner_ ? owner_->ConnectorsMinGap() : 8000);
    params.RerouteMode = GetRerouteMode();
    params.Ortogonal = GetOrtogonal();
    params.SameControl = linkA_->IsLinked() && linkA_->LinkedControl() == linkB_->LinkedControl();
    auto end = [&](TLinkPointProp* link, TPoint& point, TRect& rect) {
      TPoint p = link->LinkPoint();
      // End points become relative to the connector's top-left corner. For example, doc.Left 5000
      // and link X 12000 give X 7000. An unlinked end gets an empty rectangle at its point.
      point = Point(ClampedSum(p.X, -int64_t{doc.Left}), ClampedSum(p.Y, -int64_t{doc.Top}));
      if (link->IsLinked())
        rect = OffsetRect(link->LinkedControl()->GetDocRect(), -int64_t{doc.Left}, -int64_t{doc.Top});
      else
        rect = Rect(point.X, point.Y, point.X, point.Y);
    };
    end(linkA_, params.PointA, params.RectA);
    end(linkB_, params.PointB, params.RectB);
    PointsChanging();
    if (IsLinked()) {
      // PointsChanged runs only when RouteConnector reports that it changed the points.
      if (RouteConnector(points_, types_, params)) PointsChanged();
    } else {
      if (points_.size() < 2) {
        points_.resize(2);
        types_ = {ptNode, ptEndNode};
      }
      points_.front() = params.PointA;
      // A connector that still has no size (just created) also moves its middle point onto end A.
      if (points_.size() == 3 && GetWidth() == 0 && GetHeight() == 0) points_[1] = params.PointA;
      points_.back() = params.PointB;
      PointsChanged();
    }
  }
  rerouting_ = false;
}

void TVektConnector::PointsChanged() {
  // The lock is lifted around the base PointsChanged and restored afterwards, even on a throw.
  SuspendLock();
  {
    plat::OnFailure undo("Resuming the lock after a failed TVektConnector::PointsChanged", [&] { ResumeLock(); });
    TVektCurve::PointsChanged();
  }
  ResumeLock();
}

void TVektConnector::DoNotify(uint8_t notify) {
  if ((notify == fnEditPoints || notify == fnLoaded) && !movingWithLinks_ && points_.size() >= 2) {
    TRect doc = GetDocRect();
    // updatingLinks_ makes LinkNotified ignore the notifications caused by moving the links here,
    // so writing the ends back does not start a reroute.
    updatingLinks_ = true;
    {
      plat::OnFailure undo("Ending the link update after a failed TVektConnector::DoNotify", [&] {
        updatingLinks_ = false;
      });
      linkA_->SetLinkPoint(Point(ClampedSum(doc.Left, points_.front().X), ClampedSum(doc.Top, points_.front().Y)));
      linkB_->SetLinkPoint(Point(ClampedSum(doc.Left, points_.back().X), ClampedSum(doc.Top, points_.back().Y)));
    }
    updatingLinks_ = false;
  }
  TVektCurve::DoNotify(notify);
}

void TVektConnector::LinkNotified(const TNotifyLinkInfo& info) {
  if (info.Code != nlcControl || (info.Notify != fnRect && info.Notify != fnLinkPoints)) return;
  if (movingWithLinks_ || updatingLinks_ || points_.size() < 2) return;
  // During loading, linked controls may report changes before the stored route is complete, so
  // these notifications are ignored.
  if (owner_ && owner_->IsLoading()) return;
  DoReroute();
}

void TVektConnector::PropChanged(TPropList* sender, TCustomProp* prop) {
  bool loading = (owner_ && owner_->IsLoading()) || Props().IsLoading();
  if (prop == minimalGap_) {
    if (minimalGap_->GetValue() < 0) {
      // A negative gap is replaced by 0, and this call returns at once, leaving the rest to the
      // change made by SetValue.
      minimalGap_->SetValue(0);
      return;
    }
    if (GetRerouteMode() != rmNever && !loading) DoReroute();
  } else if (!movingWithLinks_) {
    if (prop == linkA_ || prop == linkB_) {
      // Linking or unlinking an end locks the geometry exactly when either end is linked.
      SetGeometryLocked(IsLinked());
    } else if ((prop == rerouteMode_ || prop == ortogonal_) && !loading && GetRerouteMode() != rmNever) {
      // Not while loading: the links are not there yet and the stored
      // route must survive.
      DoReroute();
    }
  }
  TVektCurve::PropChanged(sender, prop);
}

void TVektConnector::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Each of these properties is stored only when it differs from its default: rmAlways, Ortogonal
  // true, unlinked ends, and a gap of 0.
  if (prop == rerouteMode_) stored = GetRerouteMode() != rmAlways;
  else if (prop == ortogonal_) stored = !GetOrtogonal();
  else if (prop == linkA_ || prop == linkB_) stored = static_cast<TLinkPointProp*>(prop)->IsLinked();
  else if (prop == minimalGap_) stored = GetMinimalGap() > 0;
  else TVektCurve::PropStored(sender, prop, subPropName, stored);
}

void TVektConnector::GetLinkProps(TCustomProp*& linkA, TCustomProp*& linkB) {
  linkA = linkA_;
  linkB = linkB_;
}

void TVektConnector::GetCreateInfo(TVektCreateInfo& info) {
  TVektCurve::GetCreateInfo(info);
  int last = GetPointCount() - 1;
  bool free = (info.DraggedIndex == 0 && !linkA_->IsLinked()) || (info.DraggedIndex == last && !linkB_->IsLinked());
  // Flag is 1 when a dragged end is free or when rerouting is not set to Always.
  info.Flag = free || GetRerouteMode() != rmAlways ? 1 : 0;
}

bool TVektConnector::LinkToPoint() const {
  TVektSchemes* root = owner_ ? owner_->Schemes() : nullptr;
  // A panel-wide boolean; when it is absent, the result is false.
  TBoolProp* p = root ? root->FindPropAs<TBoolProp>("ConnectorLinkToPoint") : nullptr;
  return p && p->GetValue();
}

bool TVektConnector::EndLinked(int index) const {
  return (index == 0 && linkA_->IsLinked()) ||
         (index == static_cast<int>(points_.size()) - 1 && linkB_->IsLinked());
}

void TVektConnector::UnlinkMovedEnds(int index) {
  // With ConnectorLinkToPoint off, moving an end point releases that end's link.
  if (LinkToPoint()) return;
  if (index == 0) linkA_->SetLinkedControl(nullptr);
  else if (index == static_cast<int>(points_.size()) - 1) linkB_->SetLinkedControl(nullptr);
}

bool TVektConnector::MovePathPoint(int index, TPoint delta, bool smooth, bool symmetric, const TSelectedArray* selected) {
  const int count = GetPointCount();
  // Connectors that are not orthogonal, and invalid indexes, are handled by the plain curve code.
  if (!GetOrtogonal() || count < 2 || index < 0 || index >= count)
    return TVektCurve::MovePathPoint(index, delta, smooth, symmetric, selected);
  PointsChanging();
  // The orientation of the segment ending at Index: segments alternate, from
  // the first one of non-zero length (all of zero length: horizontal).
  bool o = true;
  for (int i = 1; i < count; ++i) {
    if (points_[i - 1] == points_[i]) continue;
    o = Horizontal(points_[i - 1], points_[i]);
    // For example, points (0,0), (100,0), (100,50), (200,50) at index 2: the first segment is
    // horizontal, the difference 1 - 2 is odd, so the segment ending at point 2 is vertical.
    if ((i - index) % 2 != 0) o = !o;
    break;
  }
  // The middle point of a three-point connector is not moved, and false is returned.
  if (count == 3 && index == 1) return false;
  // The second point and the second-to-last one move only along the direction that keeps the end
  // segments straight while the end points stay fixed.
  if (index == 1) (o ? delta.Y : delta.X) = 0;
  if (index == count - 2) (o ? delta.X : delta.Y) = 0;
  // Moving an inner point switches Always rerouting to Never, so the next reroute does not
  // overwrite the manual route.
  if (index > 0 && index < count - 1 && GetRerouteMode() == rmAlways) SetRerouteMode(rmNever);
  // g is four units at the view scale, converted to document units.
  const int32_t g = UnScaleValue(4, ShapeScale(this));
  TPoint moved = Point(ClampedSum(points_[index].X, delta.X), ClampedSum(points_[index].Y, delta.Y));
  if (index > 1) {
    int32_t& m = o ? moved.X : moved.Y;
    int32_t target = o ? points_[index - 1].X : points_[index - 1].Y;
    // Within g, the segment before is snapped to zero length. For example, with g = 40, X 1030
    // against 1000 becomes 1000. The next segment is handled the same way below, leaving
    // coincident pairs for EndPointsEdit to remove.
    if (std::abs(m - target) <= g) m = target;
  }
  if (index < count - 2) {
    int32_t& m = o ? moved.Y : moved.X;
    int32_t target = o ? points_[index + 1].Y : points_[index + 1].X;
    if (std::abs(m - target) <= g) m = target;
  }
  points_[index] = moved;
  // Only existing neighbours follow, so that the segments stay straight.
  if (index > 0) (o ? points_[index - 1].Y : points_[index - 1].X) = o ? moved.Y : moved.X;
  if (index < count - 1) (o ? points_[index + 1].X : points_[index + 1].Y) = o ? moved.X : moved.Y;
  PointsChanged();
  if (pointsEditCount_ > 0) {
    // Inside a points edit, the moved index is remembered for the cleanup in EndPointsEdit.
    cleanUp_ = true;
    cleanUpFirst_ = cleanUpSecond_ = index;
    UnlinkMovedEnds(index);
  }
  return true;
}

bool TVektConnector::MovePathSegment(int index, int nextIndex, double t, TPoint delta) {
  const int count = GetPointCount();
  // A segment that touches a linked end cannot be moved.
  if ((index == 0 && linkA_->IsLinked()) || (nextIndex == count - 1 && linkB_->IsLinked())) return false;
  if (GetOrtogonal() && index >= 0 && nextIndex < count && index < count && nextIndex >= 0) {
    PointsChanging();
    // A horizontal segment moves only vertically, and a vertical one only horizontally.
    bool horizontal = Horizontal(points_[index], points_[nextIndex]);
    (horizontal ? delta.X : delta.Y) = 0;
    const int32_t g = UnScaleValue(4, ShapeScale(this));
    int32_t now = horizontal ? points_[index].Y : points_[index].X;
    int32_t& d = horizontal ? delta.Y : delta.X;
    // The segments before and after the joining ones run parallel to this
    // one, through points Index - 1 and NextIndex + 1.
    if (index > 1) {
      int32_t target = horizontal ? points_[index - 1].Y : points_[index - 1].X;
      // Within g of the parallel segment's line, the move is adjusted to align with it, which
      // makes the joining segment zero length.
      if (std::abs(now + d - target) <= g) d = target - now;
    }
    if (nextIndex < count - 2) {
      int32_t target = horizontal ? points_[nextIndex + 1].Y : points_[nextIndex + 1].X;
      if (std::abs(now + d - target) <= g) d = target - now;
    }
  }
  // If the base move fails, no cleanup is recorded.
  if (!TVektCurve::MovePathSegment(index, nextIndex, t, delta)) return false;
  if (pointsEditCount_ > 0) {
    cleanUp_ = true;
    cleanUpFirst_ = index;
    cleanUpSecond_ = nextIndex;
    if (GetRerouteMode() == rmAlways) SetRerouteMode(rmNever);
  }
  return true;
}

void TVektConnector::EndPointsEdit() {
  // The cleanup runs only when the outermost edit ends, and only for orthogonal connectors with
  // more than four points.
  if (cleanUp_ && pointsEditCount_ == 1 && GetOrtogonal()) {
    cleanUp_ = false;
    if (points_.size() > 4) {
      PointsChanging();
      int first = cleanUpFirst_, second = cleanUpSecond_;
      auto count = [this] { return static_cast<int>(points_.size()); };
      auto erasePair = [this](int at) {
        points_.erase(points_.begin() + at, points_.begin() + at + 2);
        types_.erase(types_.begin() + at, types_.begin() + at + 2);
      };
      // A point that coincides with the one before it is removed together with that point, joining
      // the two parallel segments around them. second then moves back by two.
      if (first > 1 && first < count() && points_[first] == points_[first - 1]) {
        erasePair(first - 1);
        second -= 2;
      }
      if (second >= 0 && second < count() - 2 && points_[second] == points_[second + 1]) erasePair(second);
      // The erasures may remove the old last point, so the new last point is marked as the end.
      if (!types_.empty()) types_.back() = ptEndNode;
      PointsChanged();
    }
    // A reroute follows unless the moves during the edit switched rerouting to Never.
    if (GetRerouteMode() != rmNever) DoReroute();
  }
  TVektCurve::EndPointsEdit();
}

int TVektConnector::InsertPoint(int index, TPoint p) { return TVektCurve::InsertPoint(index, p); }

void TVektConnector::DeletePoint(int index) {
  const int count = GetPointCount();
  if (index < 0 || index >= count) return;
  // Deleting an end node of a connector with more than two points releases that end's link, unless
  // ConnectorLinkToPoint is on.
  if (!LinkToPoint() && count > 2 && types_[index] != ptControl) {
    if (index == 0) linkA_->SetLinkedControl(nullptr);
    else if (index == count - 1) linkB_->SetLinkedControl(nullptr);
  }
  if (!GetOrtogonal() || types_[index] == ptControl) {
    TVektCurve::DeletePoint(index);
  } else if ((index == 0 || index == count - 1) && count >= 3) {
    TVektCurve::DeletePoint(index);
  } else {
    // An inner node of an orthogonal connector is deleted only together with a neighbour at the
    // same position, so the directions still alternate.
    int pair = index > 0 && points_[index - 1] == points_[index]                 ? index - 1
               : index + 1 < count && points_[index + 1] == points_[index] ? index
                                                                               : -1;
    if (pair < 0) return;  // a point without a coincident neighbour stays
    PointsChanging();
    points_.erase(points_.begin() + pair, points_.begin() + pair + 2);
    types_.erase(types_.begin() + pair, types_.begin() + pair + 2);
    if (!types_.empty()) types_.back() = ptEndNode;
    PointsChanged();
  }
  // Any deletion stops Always rerouting.
  if (GetRerouteMode() == rmAlways) SetRerouteMode(rmNever);
}

int TVektConnector::InsertNearestPoint(TPoint p) {
  int result;
  if (GetOrtogonal()) {
    TNearestPoint nearest;
    result = -1;
    if (FindNearestPathSegment(p, nearest, true, false)) {
      int at = nearest.Index1;
      PointsChanging();
      // Two points are inserted at p, not one, so the directions still alternate; the result is
      // the index of the first.
      points_.insert(points_.begin() + at, {p, p});
      types_.insert(types_.begin() + at, {ptNode, ptNode});
      PointsChanged();
      result = at;
    }
    if (GetRerouteMode() == rmAlways) SetRerouteMode(rmNever);
  } else {
    result = TVektCurve::InsertNearestPoint(p);
    // Inserting into a connector that is not orthogonal always turns rerouting off.
    SetRerouteMode(rmNever);
  }
  return result;
}
