/*
 * Keeps a group's box fitted to its children and carries moves and resizes of the group down to
 * its descendants. Realign takes the children's union in group coordinates, shifts the children so
 * that union starts at 0,0, and moves the group's document rectangle to match. While a group
 * update is open, Realign is deferred and EndGroupUpdate runs it later. PropBeforeChanged records
 * the position or starts a group transform before left/top or width/height change, and PropChanged
 * then moves descendants' link points or rescales each descendant. The moving_, realigning_ and
 * resizing_ flags stop these paths from re-entering each other.
 */
#include "VektGroup.h"

#include "ScopeGuard.h"
#include "VektMath.h"
#include "VektTreeWalk.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektGroup::Class{"TVektGroup", &TVektControl::Class, &CreateVektControl<TVektGroup>};

namespace {

// A rectangle with zero or negative width or height counts as empty; for example (5,5,5,9) is
// empty.
bool IsEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

TRect Union(const TRect& a, const TRect& b) {
  // An empty operand is ignored, so an empty starting rectangle never stretches the union.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom));
}

// Flags of a scope that clear themselves again, also on exceptions.
struct TFlagScope {
  bool& Flag;
  bool Saved;
  // The previous value is saved so that nested scopes restore the outer state rather than plain
  // false.
  explicit TFlagScope(bool& flag) : Flag(flag), Saved(flag) { Flag = true; }
  ~TFlagScope() { Flag = Saved; }
};

}  // namespace

void TVektGroup::ControlCreate() {
  nonVisual_ = true;
  TVektControl::ControlCreate();
  // Visible is forced on after the base call, whatever the base set.
  visible_->SetValue(true);
}

TRect TVektGroup::ChildrenUnion() const {
  TRect u;
  for (int i = 0; i < Count(); ++i) {
    TVektControl* c = Children(i);
    // Child rectangle in group coordinates; ClampedSum keeps left+width from overflowing.
    TRect r = Rect(c->GetLeft(), c->GetTop(), ClampedSum(c->GetLeft(), c->GetWidth()), ClampedSum(c->GetTop(), c->GetHeight()));
    // Every child after the first is widened to at least 1x1, so a zero-size child still counts: a
    // child at (10,10) with width 0 gives (10,10,11,11). A lone zero-size first child stays empty.
    if (i > 0) {
      r.Right = std::max(r.Right, ClampedSum(r.Left, 1));
      r.Bottom = std::max(r.Bottom, ClampedSum(r.Top, 1));
    }
    u = Union(u, r);
  }
  return u;
}

void TVektGroup::ShiftChildren(int64_t dx, int64_t dy, bool freezeLinks) {
  for (int i = 0; i < Count(); ++i) {
    TVektControl* c = Children(i);
    if (freezeLinks) c->FreezeLinks();
    c->BeginUpdate();
    {
      // If SetLeft or SetTop throws, the update is ended and the links unfrozen before the
      // exception leaves; on success the same steps run just below instead.
      plat::OnFailure undo("Ending the update after a failed TVektGroup::ShiftChildren", [&] {
        c->EndUpdate();
        if (freezeLinks) c->UnfreezeLinks();
      });
      c->SetLeft(ClampedSum(c->GetLeft(), dx));
      c->SetTop(ClampedSum(c->GetTop(), dy));
    }
    c->EndUpdate();
    if (freezeLinks) c->UnfreezeLinks();
  }
}

void TVektGroup::Realign() {
  // Calls made while a realign or a move is already running on this group are ignored.
  if (realigning_ || moving_) return;
  if (groupUpdateCount_ > 0) {
    // Deferred; EndGroupUpdate runs Realign once the outermost update ends.
    realignPending_ = true;
    return;
  }
  // The flag is raised before the restoring check, so the early return below still restores it.
  TFlagScope scope(realigning_);
  for (int i = 0; i < Count(); ++i)
    if (Children(i)->IsRestoring()) return;
  TRect u = ChildrenUnion();
  TRect doc = GetDocRect();
  // Example: union (5,8,45,38) with the group at (100,100) shifts the children by (-5,-8) and sets
  // the group to (105,108,145,138).
  if (u.Left != 0 || u.Top != 0) ShiftChildren(-static_cast<int64_t>(u.Left), -static_cast<int64_t>(u.Top), false);
  SetDocRect(OffsetRect(u, doc.Left, doc.Top));
}

bool TVektGroup::EndGroupUpdate() {
  // Realign runs only when the base reports that the update really ended.
  bool ended = TVektControl::EndGroupUpdate();
  if (ended && realignPending_) {
    // Cleared before Realign, so a fresh deferral set inside Realign is not lost.
    realignPending_ = false;
    Realign();
  }
  return ended;
}

void TVektGroup::PropBeforeChanged(TPropList* sender, TCustomProp* prop) {
  if (!IsRestoring()) {
    if ((prop == left_ || prop == top_) && !moving_) {
      // Pre-move rectangle that PropChanged subtracts to get the move delta.
      moveRect_ = GetDocRect();
    } else if ((prop == width_ || prop == height_) && !(state_ & csTransformSnapshot) && !realigning_) {
      resizing_ = true;
      TRect doc = GetDocRect();
      BeginGroupTransform(Point(doc.Left, doc.Top));
    }
  }
  TVektControl::PropBeforeChanged(sender, prop);
}

void TVektGroup::PropChanged(TPropList* sender, TCustomProp* prop) {
  if (!IsRestoring()) {
    // Example: moveRect_.Left 100 and a new left of 130 give dx = 30.
    if ((prop == left_ || prop == top_) && !moving_ && (!parent_ || parent_->GroupUpdateCount() == 0)) {
      TRect doc = GetDocRect();
      int64_t dx = static_cast<int64_t>(doc.Left) - moveRect_.Left, dy = static_cast<int64_t>(doc.Top) - moveRect_.Top;
      TFlagScope scope(moving_);
      // Connectors attached inside the group follow it: each descendant's
      // link points move from where the descendant was to where it is.
      TPassControlRec rec;
      BeginPassControl(this, rec);
      for (TVektControl* c = NextPassControl(rec, false); c; c = NextPassControl(rec, false)) {
        // Descendants without link points are skipped, and so is every descendant when the group
        // did not move.
        if (c->LinkPointCount() == 0 || (dx == 0 && dy == 0)) continue;
        TRect now = c->GetDocRect();
        // The descendant has already moved with the group, so its old place is the current one
        // shifted back by the delta.
        TRect was = OffsetRect(now, -dx, -dy);
        c->TranslateLinkPoints(was, now);
      }
    } else if ((prop == width_ || prop == height_) && resizing_) {
      // With no children or a degenerate snapshot, nothing is scaled (no division by zero), but
      // the transform is still ended below.
      if (Count() > 0 && !(transformRect_.Width() <= 0 || transformRect_.Height() <= 0)) {
        // Example: snapshot width 200, new width 300, kx = 1.5; a descendant whose snapshot left
        // is 40 gets 60 plus its transform origin.
        long double kx = static_cast<long double>(GetWidth()) / transformRect_.Width();
        long double ky = static_cast<long double>(GetHeight()) / transformRect_.Height();
        TPassControlRec rec;
        BeginPassControl(this, rec);
        for (TVektControl* c = NextPassControl(rec, false); c; c = NextPassControl(rec, false)) {
          const TRect& t = c->TransformRect();
          const TPoint o = c->TransformOrigin();
          c->SetDocRect(Rect(ClampedSum(ClampRound(kx * t.Left), o.X), ClampedSum(ClampRound(ky * t.Top), o.Y),
                             ClampedSum(ClampRound(kx * t.Right), o.X), ClampedSum(ClampRound(ky * t.Bottom), o.Y)));
        }
      }
      // Always ends the transform begun in PropBeforeChanged, whether or not anything was scaled.
      resizing_ = false;
      EndGroupTransform();
    }
  }
  TVektControl::PropChanged(sender, prop);
}

void TVektGroup::Transform(const TVektTransformParams& params) {
  // Both flags are held so the shifts and SetDocRect below trigger neither Realign nor the move
  // and resize handling in the property callbacks.
  TFlagScope realign(realigning_);
  TFlagScope move(moving_);
  TRect u = ChildrenUnion();
  ShiftChildren(-static_cast<int64_t>(u.Left), -static_cast<int64_t>(u.Top), true);
  TRect doc = GetDocRect();
  FreezeLinks();
  {
    plat::OnFailure undo("Unfreezing the links after a failed TVektGroup::Transform", [&] { UnfreezeLinks(); });
    SetDocRect(OffsetRect(u, doc.Left, doc.Top));
  }
  UnfreezeLinks();
  TransformLinkPoints(params);
}

void TVektGroup::TransformAll(const TVektTransformParams& params) {
  if (IsRestoring()) return;
  // A mirror needs a writable width, and a half turn (Angle % 360 == 180, e.g. 540) needs a
  // writable height; otherwise nothing happens.
  if (params.Mirror && width_->HasFlag(pfReadOnly)) return;
  if (params.Angle % 360 == 180 && height_->HasFlag(pfReadOnly)) return;
  BeginUpdate();
  // updateRect_ is put back after the base call, dropping whatever that call accumulated into it
  // before EndUpdate.
  TRect before = updateRect_;
  {
    plat::OnFailure undo("Ending the update after a failed TVektGroup::TransformAll", [&] { EndUpdate(); });
    TVektControl::TransformAll(params);
  }
  updateRect_ = before;
  EndUpdate();
}

TRect TVektGroup::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektControl::GetRefreshRect(refX, refY);
  for (int i = 0; i < Count(); ++i) {
    TVektControl* c = Children(i);
    // Each child reports relative to the reference point offset by its own position, since
    // children sit in group coordinates.
    r = Union(r, c->GetRefreshRect(ClampedSum(refX, c->GetLeft()), ClampedSum(refY, c->GetTop())));
  }
  return r;
}

bool TVektGroup::IsPointInside(int32_t x, int32_t y) {
  // A hit is any child's hit, tested from the last child to the first; the group's own area is
  // never tested.
  for (int i = Count() - 1; i >= 0; --i)
    if (Children(i)->IsPointInside(x, y)) return true;
  return false;
}
