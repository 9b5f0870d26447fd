// The editing operations of the panel tools on the selection: create, move,
// resize (with mirroring past the opposite edge), rotate, group, ungroup and
// delete, each one undo step.

#include <algorithm>
#include <cmath>

#include "VektScopes.h"
#include "VektErrors.h"
#include "VektGrid.h"
#include "VektGroup.h"
#include "VektHistory.h"
#include "VektLayers.h"
#include "VektPanel.h"
#include "VektPanelHistory.h"
#include "VektPanelTools.h"
#include "VektPropList.h"
#include "VektSchemes.h"
#include "VektUtils.h"
#include "VektValueProps.h"

namespace {

bool IsConnector(const TVektControl* c) { return c && (c->GetClass()->Flags & vcfConnector); }

int32_t Sign(int32_t v) { return v < 0 ? -1 : 1; }

}  // namespace

// Every other editing command below calls this first. A command therefore never runs while a
// resize or font-resize drag is still in progress, and the next resize call takes fresh snapshots.
void TVektPanelTools::EndResizeDrag() {
  // Another command ends a resize drag: its snapshots belong to the
  // selection as it was.
  if (mode_ == tmResize || mode_ == tmResizeFonts) SetToolMode(idleMode_);
}

TVektControl* TVektPanelTools::CreateControl(const TVektControlClass* controlClass, int32_t left, int32_t top,
                                             int32_t width, int32_t height, TVektCustomScheme* scheme,
                                             TVektLayer* layer, bool snap) {
  // Missing scheme and layer fall back to the panel's active ones. If either is still missing, or
  // the layer is hidden, unselectable, read-only or not moveable, the method throws before any
  // control is created.
  if (!scheme) scheme = panel_->ActiveScheme();
  EndResizeDrag();
  if (!layer) layer = panel_->ActiveLayer();
  if (!scheme) throw Exception("Scheme must exist");
  if (!layer) throw Exception("Layer must exist");
  if (!layer->GetVisible() || !IsLayerSelectable(layer) || layer->ReadOnly() || !layer->Moveable())
    throw Exception("Can't create control on invisible or disabled layer");
  TVektControl* control = controlClass->Create(panel_, scheme, layer);
  THistory* h = panel_->History();
  // Continue the control's own creation step, so that its first geometry
  // is part of it.
  bool reopened = false;
  // The creation step is reopened only when history is idle, sits at its last action, and that
  // action is the TControlCreateHistoryGroup for this very control. In that case the snapping, the
  // host callback and SetDocRect below become part of it.
  if (h && h->State() == hsIdle && h->Position() >= 0 && h->Position() == h->Count() - 1) {
    auto* g = dynamic_cast<TControlCreateHistoryGroup*>(h->GetAction(h->Position()));
    if (g && g->ControlId() == control->GetID()) reopened = h->ReopenLastGroup();
  }
  // Closes the reopened step even when snapping, the host callback or SetDocRect throws.
  TFinally end{[&] {
    if (reopened) h->EndAction();
  }};
  // A zero width or height keeps the control's own default size. For example, left 10 with width 0
  // and a default width of 40 gives a right edge of 50.
  int32_t w = width ? width : control->GetWidth(), hh = height ? height : control->GetHeight();
  TRect r = Rect(left, top, ClampedSum(left, w), ClampedSum(top, hh));
  TVektGrid* grid = panel_->Grid();
  // Snapping applies only when the caller asks for it and the grid has SnapToGrid on. The delta
  // shifts the rectangle without resizing it.
  if (snap && grid && grid->SnapToGrid) {
    TPoint delta{};
    grid->SnapDelta(r, delta, 0);
    r = OffsetRect(r, delta.X, delta.Y);
  }
  // The host may still change the rectangle before it is applied.
  if (OnControlCreate) OnControlCreate(panel_, control, r);
  control->SetDocRect(r);
  return control;
}

void TVektPanelTools::MoveSelected(int32_t dx, int32_t dy) {
  // A zero offset or an empty selection does nothing at all, not even an undo step.
  if ((dx == 0 && dy == 0) || panel_->SelectedCount() == 0) return;
  EndResizeDrag();
  THistory* h = panel_->History();
  // During a move or resize drag that is already recording, no TPanelSizeMoveHistoryGroup is
  // requested, so this move is not recorded as a separate size/move step.
  bool inDrag = (mode_ == tmMove || mode_ == tmResize || mode_ == tmResizeFonts) && h && h->State() == hsRecording;
  const THistoryActionClass* group = inDrag ? nullptr : &TPanelSizeMoveHistoryGroup::Class;
  BeginSelectionUpdate(true, group);
  TFinally end{[&] { EndSelectionUpdate(true, group); }};
  // Works on a copy of the selection taken before any control changes.
  std::vector<TVektControl*> selected;
  for (int i = 0; i < panel_->SelectedCount(); ++i) selected.push_back(panel_->Selected(i));
  for (TVektControl* c : selected) {
    // Only controls whose parent is a scheme move. A selected control inside a group is skipped.
    if (!c->Parent() || !c->Parent()->Is(&TVektCustomScheme::Class)) continue;
    // The left and top changes are bracketed in one update, and EndUpdate runs even if a setter
    // throws.
    c->BeginUpdate();
    TFinally endUpdate{[c] { c->EndUpdate(); }};
    if (dx) c->SetLeft(ClampedSum(c->GetLeft(), dx));
    if (dy) c->SetTop(ClampedSum(c->GetTop(), dy));
  }
}

void TVektPanelTools::RotateSelected(const TVektTransformParams& params) {
  if (panel_->SelectedCount() == 0) return;
  EndResizeDrag();
  // Angle % 360 keeps the sign, so -100 gives -1.11, which rounds to -1, i.e. -90. An angle of 405
  // gives 45 and then 0.
  TVektTransformParams p = params;
  // Quarter turns only; halves round to even (135 gives 180, 45 gives 0).
  p.Angle = static_cast<int32_t>(std::nearbyint((params.Angle % 360) / 90.0)) * 90;
  BeginSelectionUpdate(true, &TPanelSizeMoveHistoryGroup::Class);
  TFinally end{[&] { EndSelectionUpdate(true, &TPanelSizeMoveHistoryGroup::Class); }};
  std::vector<TVektControl*> selected;
  for (int i = 0; i < panel_->SelectedCount(); ++i) selected.push_back(panel_->Selected(i));
  for (TVektControl* c : selected) {
    // Controls on read-only layers are skipped but stay selected.
    if (c->Layer() && c->Layer()->ReadOnly()) continue;
    c->TransformAll(p);
  }
}

// DX and DY are totals measured from resizeStart_, not steps since the last call. Handles 1–3 are
// the top row, 4 and 5 the left and right sides, and 6–8 the bottom row.
void TVektPanelTools::ResizeSelection(int32_t dx, int32_t dy, bool scaleFonts, int handle, bool snap,
                                      bool keepAspect) {
  // Any handle outside 1..8 is ignored.
  if (panel_->SelectedCount() == 0 || handle < 1 || handle > 8) return;
  // Called outside a resize drag, the method enters tmResize for this call only and restores the
  // previous mode afterwards.
  bool ownMode = mode_ != tmResize && mode_ != tmResizeFonts;
  int previous = mode_;
  if (ownMode) SetToolMode(tmResize);
  TFinally back{[&] {
    if (ownMode) SetToolMode(previous);
  }};
  // The old published value is restored afterwards, so a nested call leaves the outer one intact.
  bool scalesFonts = resizeScalesFonts_;
  resizeScalesFonts_ = scaleFonts;
  TFinally unpublish{[&] { resizeScalesFonts_ = scalesFonts; }};
  // A control selected after the resize began has no snapshot yet: the
  // resize starts again from the selection as it is now.
  bool fresh = true;
  // If any selected control lacks a snapshot, every control is re-snapshotted from the current
  // bounds' top-left. The flip state is then cleared, and the session number is bumped so that a
  // new undo step begins.
  for (int i = 0; i < panel_->SelectedCount(); ++i)
    if (!(panel_->Selected(i)->State() & csTransformSnapshot)) fresh = false;
  if (!fresh) {
    TRect b = SelectionBounds();
    for (int i = 0; i < panel_->SelectedCount(); ++i) {
      panel_->Selected(i)->EndGroupTransform();
      panel_->Selected(i)->BeginGroupTransform(Point(b.Left, b.Top));
    }
    resizeStart_ = b;
    flippedX_ = flippedY_ = false;
    ++resizeSession_;
  }
  const TRect s = resizeStart_;
  TVektGrid* grid = panel_->Grid();
  if (snap && grid && grid->SnapToGrid) {
    TVektSnaps style = grid->SnapStyle();
    // Any edge bit widens to all four edges; the centre bit is kept as it was.
    if (style & (snLeft | snTop | snRight | snBottom)) style = (snLeft | snTop | snRight | snBottom) | (style & snCenter);
    TPoint delta = Point(dx, dy);
    grid->Snap(s, delta, grid->HorzSize(), grid->VertSize(), 0, 0, handle, style);
    dx = delta.X;
    dy = delta.Y;
  }
  // Edge handles move along one axis only: 2 and 7 are vertical, 4 and 5 horizontal.
  if (handle == 2 || handle == 7) dx = 0;
  if (handle == 4 || handle == 5) dy = 0;
  int32_t w = s.Right - s.Left, h = s.Bottom - s.Top;
  bool right = handle == 3 || handle == 5 || handle == 8, left = handle == 1 || handle == 4 || handle == 6;
  bool bottom = handle >= 6, top = handle <= 3;
  // Example: w = 100 with handle 4 and dx = 30 gives nw = 70. With dx = 130 it gives nw = -30,
  // which is a flip.
  int32_t nw = right ? w + dx : left ? w - dx : w;
  int32_t nh = bottom ? h + dy : top ? h - dy : h;
  // The smaller ratio wins. For w = 100 and h = 50: nw = 80, nh = 60 gives impliedH = 40, so nh
  // becomes 40. With nh = 20, nw becomes 20·100/50 = 40. A zero start width or height disables the
  // aspect lock.
  if (keepAspect && w != 0 && h != 0) {
    int32_t impliedH = static_cast<int32_t>(std::llround(static_cast<long double>(std::abs(nw)) * h / w));
    if (std::abs(nh) >= impliedH) nh = Sign(nh) * impliedH;
    else nw = Sign(nw) * static_cast<int32_t>(std::llround(static_cast<long double>(std::abs(nh)) * w / h));
  }
  THistory* hist = panel_->History();
  bool opened = false;
  // The step is taken from an open resize group if there is one. Otherwise the last action is
  // reopened when it is a resize group tagged with this session. Failing both, a new group is
  // begun with that tag, so one drag yields one undo step.
  if (hist && hist->IsRecordable() && !hist->RecordingDisabled()) {
    auto* g = dynamic_cast<TResizeSelectedHistoryGroup*>(hist->OpenGroup());
    if (!g && hist->State() == hsIdle && hist->Position() >= 0 && hist->Position() == hist->Count() - 1) {
      // This drag's step, continued.
      THistoryAction* last = hist->GetAction(hist->Position());
      if (last->GetClass() == &TResizeSelectedHistoryGroup::Class && last->Tag == resizeSession_ &&
          hist->ReopenLastGroup())
        g = static_cast<TResizeSelectedHistoryGroup*>(last);
    }
    if (!g) g = dynamic_cast<TResizeSelectedHistoryGroup*>(
                hist->BeginAction(&TResizeSelectedHistoryGroup::Class, panel_, true, resizeSession_));
    opened = g != nullptr;
    if (g) {
      // The group keeps the latest totals; Moved stays set once any call has moved something.
      g->DX = dx;
      g->DY = dy;
      g->Moved = g->Moved || dx != 0 || dy != 0;
      g->Handle = handle;
      g->KeepAspect = keepAspect;
      g->ScaleFonts = scaleFonts;
      g->FontsTool = mode_ == tmResizeFonts;
    }
  }
  TFinally closeStep{[&] {
    if (opened) hist->EndAction();
  }};
  // No group class here: the resize step opened above already holds the changes.
  BeginSelectionUpdate(false, nullptr);
  TFinally end{[&] { EndSelectionUpdate(false, nullptr); }};
  // Past the opposite edge the selection mirrors about its centre.
  bool flipX = nw < 0, flipY = nh < 0;
  // Mirroring happens only when the flip state changes, about the current bounds' centre. Angle 0
  // is used for a horizontal mirror and 180 for a vertical one. Each control's whole subtree then
  // has its transform points mirrored too.
  if (flipX != flippedX_ || flipY != flippedY_) {
    TRect b = SelectionBounds();
    TVektTransformParams p;
    p.Center = Point((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
    p.Mirror = true;
    bool mx = flipX != flippedX_, my = flipY != flippedY_;
    for (int i = 0; i < panel_->SelectedCount(); ++i) {
      TVektControl* c = panel_->Selected(i);
      if (c->Layer() && c->Layer()->ReadOnly()) continue;
      if (mx) {
        p.Angle = 0;
        c->TransformAll(p);
      }
      if (my) {
        p.Angle = 180;
        c->TransformAll(p);
      }
      std::vector<TVektControl*> stack{c};
      while (!stack.empty()) {
        TVektControl* k = stack.back();
        stack.pop_back();
        k->MirrorTransformPoints(mx, my);
        for (int j = 0; j < k->Count(); ++j) stack.push_back(k->Children(j));
      }
    }
    flippedX_ = flipX;
    flippedY_ = flipY;
  }
  // The new bounds follow the moving side.
  int32_t l = s.Left, t = s.Top, aw = std::abs(nw), ah = std::abs(nh);
  // Example with s.Left = 0 and s.Right = 100: handle 4 with nw = -30 gives a box from 100 to 130.
  // Handle 5 with nw = -30 gives a box from -30 to 0.
  if (left) l = flipX ? s.Right : s.Right - aw;
  else if (right && flipX) l = s.Left - aw;
  if (top) t = flipY ? s.Bottom : s.Bottom - ah;
  else if (bottom && flipY) t = s.Top - ah;
  // A zero start width or height keeps a scale of 1. For example, aw = 30 with w = 100 gives kx =
  // 0.3.
  long double kx = w == 0 ? 1.0L : static_cast<long double>(aw) / std::abs(w);
  long double ky = h == 0 ? 1.0L : static_cast<long double>(ah) / std::abs(h);
  auto scaled = [](int32_t v, long double k) { return static_cast<int32_t>(std::llround(v * k)); };
  int total = 0, done = 0;
  // Progress is reported only when the host listens and the selected trees hold more than 500
  // controls. It is reported every 50 visited controls and ends at 100.
  bool progress = static_cast<bool>(panel_->OnProgress);
  if (progress)
    for (int i = 0; i < panel_->SelectedCount(); ++i) total += TVektPanel::CountControls(panel_->Selected(i));
  progress = progress && total > 500;
  if (progress) panel_->OnProgress(panel_, 0, ppUnknown);
  std::vector<TVektControl*> stack;
  // Pushed in reverse, so the controls are popped in selection order.
  for (int i = panel_->SelectedCount() - 1; i >= 0; --i) stack.push_back(panel_->Selected(i));
  while (!stack.empty()) {
    TVektControl* c = stack.back();
    stack.pop_back();
    ++done;
    if (progress && done % 50 == 0) panel_->OnProgress(panel_, done * 100 / total, ppUnknown);
    // A control on a read-only layer keeps its rectangle, but its children are still visited.
    if (c->Layer() && c->Layer()->ReadOnly()) {
      for (int j = c->Count() - 1; j >= 0; --j) stack.push_back(c->Children(j));
      continue;
    }
    TRect r = c->TransformRect();  // relative to the start rectangle's top-left
    // The snapshot is mirrored within the start box. With w = 100, a span of 10..30 becomes
    // 70..90. With l = 100 and kx = 0.3, that span lands at 121..127.
    if (flipX) r = Rect(w - r.Right, r.Top, w - r.Left, r.Bottom);
    if (flipY) r = Rect(r.Left, h - r.Bottom, r.Right, h - r.Top);
    TRect now = c->GetDocRect();
    TRect n = Rect(l + scaled(r.Left, kx), t + scaled(r.Top, ky), l + scaled(r.Right, kx), t + scaled(r.Bottom, ky));
    // A read-only width or height on the control or on any ancestor below the scheme keeps its
    // current horizontal or vertical extent.
    for (TVektControl* k = c; k && !k->Is(&TVektCustomScheme::Class); k = k->Parent()) {
      if (k->Props().IsReadOnly(k->WidthProp())) {
        n.Left = now.Left;
        n.Right = now.Right;
      }
      if (k->Props().IsReadOnly(k->HeightProp())) {
        n.Top = now.Top;
        n.Bottom = now.Bottom;
      }
    }
    c->SetDocRect(n);
    TRect after = c->GetDocRect();
    // Children are visited only when the control's size actually changed.
    if (after.Width() != now.Width() || after.Height() != now.Height())
      for (int j = c->Count() - 1; j >= 0; --j) stack.push_back(c->Children(j));
  }
  if (progress) panel_->OnProgress(panel_, 100, ppUnknown);
}

TVektControl* TVektPanelTools::GroupSelected(const TVektControlClass* groupClass) {
  // Returns null with nothing changed unless there are two or more non-connector members sharing
  // one writable layer and one parent.
  if (panel_->SelectedCount() < 2) return nullptr;
  EndResizeDrag();
  TVektControl* first = panel_->Selected(0);
  TVektLayer* layer = first->Layer();
  TVektControl* parent = first->Parent();
  if (!layer || layer->ReadOnly() || !parent) return nullptr;
  std::vector<TVektControl*> members;
  for (int i = 0; i < panel_->SelectedCount(); ++i) {
    TVektControl* c = panel_->Selected(i);
    if (c->Layer() != layer || c->Parent() != parent) return nullptr;
    // Connectors follow their ends; they never join a group.
    if (!IsConnector(c)) members.push_back(c);
  }
  if (members.size() < 2) return nullptr;
  // Members are sorted by their stacking index in the parent.
  std::sort(members.begin(), members.end(),
            [parent](TVektControl* a, TVektControl* b) { return parent->IndexOf(a) < parent->IndexOf(b); });
  int highest = parent->IndexOf(members.back());
  // With members at indices 2, 5 and 7, target = 7 − 3 + 1 = 5. The value is clamped to the
  // parent's range before ChangeOrder.
  int target = highest - static_cast<int>(members.size()) + 1;
  TRect bounds{};
  for (size_t i = 0; i < members.size(); ++i) {
    TRect d = NormalizeRect(members[i]->GetDocRect());
    bounds = i == 0 ? d
                    : Rect(std::min(bounds.Left, d.Left), std::min(bounds.Top, d.Top), std::max(bounds.Right, d.Right),
                           std::max(bounds.Bottom, d.Bottom));
  }
  // Connector routes and member places are captured before anything changes, and both go to the
  // single group action recorded at the end.
  TGroupUngroupHistoryAction::TConnectorShapes routes = TGroupUngroupHistoryAction::CaptureConnectors(parent);
  TGroupUngroupHistoryAction::TPlaces places = TGroupUngroupHistoryAction::CapturePlaces(members);
  TVektControl* group = nullptr;
  {
    // The steps inside this block are not recorded; TControlGroupHistoryAction alone stands for
    // them.
    TNoRecording off(panel_->History());
    const TVektControlClass* cls = groupClass ? groupClass : &TVektGroup::Class;
    group = cls->Create(panel_, parent, layer);
    group->SetDocRect(bounds);
    BeginSelectionUpdate(false, nullptr);
    TFinally end{[&] { EndSelectionUpdate(false, nullptr); }};
    group->BeginGroupUpdate();
    try {
      for (TVektControl* c : members) {
        // It stays where it is: its link points too.
        TRect d = c->GetDocRect();
        // Each member's offset inside the group is its old document position minus the group's, so
        // it stays put on the page.
        c->FreezeLinks();
        TFinally unfreeze{[c] { c->UnfreezeLinks(); }};
        group->AddChild(c);
        TRect g = group->GetDocRect();
        c->SetLeft(d.Left - g.Left);
        c->SetTop(d.Top - g.Top);
      }
    } catch (...) {
      group->EndGroupUpdate();
      throw;
    }
    group->EndGroupUpdate();
    if (auto* g = dynamic_cast<TVektGroup*>(group)) g->Realign();
    parent->ChangeOrder(parent->IndexOf(group), std::clamp(target, 0, parent->Count() - 1));
    group->SetVisible(true);
    // Afterwards the selection is exactly the new group.
    UnselectAll();
    Select(group);
  }
  if (THistory* h = panel_->History())
    if (auto* a = dynamic_cast<TControlGroupHistoryAction*>(h->RecordAction(&TControlGroupHistoryAction::Class, group)))
      a->SetUngrouped(std::move(routes), std::move(places));
  return group;
}

bool TVektPanelTools::UngroupSelected() {
  bool dissolved = false;
  EndResizeDrag();
  BeginSelectionUpdate(false, &TPanelUngroupControlsHistoryGroup::Class);
  TFinally end{[&] { EndSelectionUpdate(false, &TPanelUngroupControlsHistoryGroup::Class); }};
  std::vector<TVektControl*> groups;
  for (int i = 0; i < panel_->SelectedCount(); ++i)
    if (panel_->Selected(i)->CanUngroup()) groups.push_back(panel_->Selected(i));
  for (TVektControl* group : groups) {
    // Recorded before the parent and layer check, so a skipped group still leaves an action in the
    // step.
    if (THistory* h = panel_->History()) h->RecordAction(&TControlUngroupHistoryAction::Class, group);
    TVektControl* parent = group->Parent();
    TVektLayer* layer = group->Layer();
    if (!layer || !parent) continue;
    TNoRecording off(panel_->History());
    int place = parent->IndexOf(group);
    TRect p = parent->GetDocRect();
    std::vector<TVektControl*> children;
    group->BeginGroupUpdate();
    try {
      // Children are moved last to first, each to the group's old index. With A, B, C, the parent
      // ends with A, B, C at that index, in their former order, and at their former document
      // positions.
      for (int i = group->Count() - 1; i >= 0; --i) {
        TVektControl* c = group->Children(i);
        TRect d = c->GetDocRect();
        c->FreezeLinks();
        TFinally unfreeze{[c] { c->UnfreezeLinks(); }};
        parent->AddChild(c);
        c->SetLeft(d.Left - p.Left);
        c->SetTop(d.Top - p.Top);
        c->SetLayer(layer);
        parent->ChangeOrder(parent->IndexOf(c), place);
        children.push_back(c);
      }
    } catch (...) {
      group->EndGroupUpdate();
      throw;
    }
    group->EndGroupUpdate();
    Unselect(group);
    group->Destroy();
    // Selected in reverse of the collection order, which is the children's original order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) Select(*it);
    dissolved = true;
  }
  // True when at least one group was dissolved.
  return dissolved;
}

void TVektPanelTools::DeleteSelected() {
  if (panel_->SelectedCount() == 0) return;
  EndResizeDrag();
  BeginSelectionUpdate(false, &TPanelDestroyControlsHistoryGroup::Class);
  TFinally end{[&] { EndSelectionUpdate(false, &TPanelDestroyControlsHistoryGroup::Class); }};
  // Deletes from the last selected control backwards, unselecting each before destroying it, all
  // in one TPanelDestroyControlsHistoryGroup step.
  while (panel_->SelectedCount() > 0) {
    TVektControl* c = panel_->Selected(panel_->SelectedCount() - 1);
    panel_->Unselect(c);
    c->Destroy();
  }
}
