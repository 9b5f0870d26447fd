/*
 * Turns the panel viewport's mouse, key and drag events into tool modes: selection, rubber band,
 * zoom, move, resize, point editing and panning. Events arrive at MouseDown, MouseMove and
 * MouseUp, which switch modes through SetToolMode; it finishes the old mode and then starts the
 * new one, and modes that edit open a panel history group on start and close it on finish.
 * Selection changes are bracketed by BeginSelectionUpdate and EndSelectionUpdate, which can open
 * one undo group and repaint the marks when the outermost level ends. Point editing keeps a
 * node-selection array matched to the one selected path control. Drags between panels carry a
 * process and token pair in their data, resolved through a process-wide map.
 */
#include "VektPanelTools.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <unordered_map>

#include "PathEdit.h"
#include "PathGeometry.h"
#include "ScopeGuard.h"
#include "VektCanvas.h"
#include "VektColors.h"
#include "VektDragObject.h"
#include "VektErrors.h"
#include "VektFiler.h"
#include "VektGrid.h"
#include "VektGroup.h"
#include "VektHistory.h"
#include "VektLayers.h"
#include "VektLinkProps.h"
#include "VektPanel.h"
#include "VektPanelHistory.h"
#include "VektPropList.h"
#include "VektSchemes.h"
#include "VektScopes.h"
#include "VektToolIds.h"
#include "VektTreeWalk.h"
#include "VektUtils.h"
#include "VektValueProps.h"

namespace {

bool IsConnector(const TVektControl* c) { return c && (c->GetClass()->Flags & vcfConnector); }

// Both rectangles are expected normalized; the result spans both.
TRect Union(const TRect& a, const TRect& b) {
  return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom));
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

TVektPanelHistory* PanelHistory(TVektPanel* panel) { return dynamic_cast<TVektPanelHistory*>(panel->History()); }

// Of the mouse buttons, only the left one is carried.
uint8_t ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
  uint8_t s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (b & Qt::LeftButton) s |= ssLeft;
  return s;
}

// First and last node of the open figure holding point Index, or false.
bool IsOpenEnd(TVektControl* c, int index) {
  // Uses the control's own path information when it has any; otherwise computes it from the points
  // into a local.
  const TPathInfo* info = c->GetPathInfo();
  TPathInfo own;
  if (!info) {
    TPointArray p;
    TPointTypeArray t;
    c->GetPointsInfo(p, t);
    CalcPathInfo(p, t, own);
    info = &own;
  }
  for (const TPathFigureInfo& f : info->Figures)
    if (!f.IsClosed && (index == f.FirstNode || index == f.LastNode)) return true;
  return false;
}

// Zero counts as positive, so a zero size scaled for aspect comes out positive.
int32_t Sign(int32_t v) { return v < 0 ? -1 : 1; }

// The drags alive in this process, by token.
std::unordered_map<quint64, TVektDragObject*>& Drags() {
  // Function-local static: created on first use and shared by every panel of the process.
  static std::unordered_map<quint64, TVektDragObject*> drags;
  return drags;
}

// A drag already in the map keeps its token. New tokens count up from 1, so 0 is never a token.
// The scan is linear in the number of live drags.
quint64 TokenOf(TVektDragObject* drag) {
  for (const auto& [token, d] : Drags())
    if (d == drag) return token;
  static quint64 next = 1;
  quint64 token = next++;
  Drags()[token] = drag;
  return token;
}

// Removes the drag's one entry (TokenOf never adds a second one), if it has one.
void Forget(TVektDragObject* drag) {
  for (auto it = Drags().begin(); it != Drags().end(); ++it)
    if (it->second == drag) {
      Drags().erase(it);
      return;
    }
}

}  // namespace

// The viewport is filtered for mouse and drag events, the panel itself for keys.
TVektPanelTools::TVektPanelTools(TVektPanel* panel) : panel_(panel) {
  panel_->viewport()->setAcceptDrops(true);
  panel_->viewport()->installEventFilter(this);
  panel_->installEventFilter(this);
}

TVektPanelTools::~TVektPanelTools() = default;

// Converts client pixels to document units through the link's conversion, which takes scale and
// origin into account.
TPoint TVektPanelTools::ToDoc(int x, int y) const {
  TPoint p{x, y};
  panel_->TVektPanelLink::ClientToDoc(p);
  return p;
}

// --- events of the viewport ---

bool TVektPanelTools::eventFilter(QObject* watched, QEvent* event) {
  // Exceptions from any handler go to HandleVektException instead of leaving the event loop. Mouse
  // events are passed on as well (the filter returns false); drag events are consumed.
  try {
    if (watched == panel_->viewport()) {
      switch (event->type()) {
        case QEvent::MouseButtonPress: {
          auto* e = static_cast<QMouseEvent*>(event);
          QPoint p = e->position().toPoint();
          MouseDown(p.x(), p.y(), ShiftOf(e->modifiers(), e->buttons()), e->button() == Qt::LeftButton);
          break;
        }
        case QEvent::MouseMove: {
          auto* e = static_cast<QMouseEvent*>(event);
          QPoint p = e->position().toPoint();
          MouseMove(p.x(), p.y(), ShiftOf(e->modifiers(), e->buttons()));
          break;
        }
        case QEvent::MouseButtonRelease: {
          auto* e = static_cast<QMouseEvent*>(event);
          QPoint p = e->position().toPoint();
          if (e->button() == Qt::LeftButton) MouseUp(p.x(), p.y(), ShiftOf(e->modifiers(), e->buttons()));
          break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
          auto* e = static_cast<QDragMoveEvent*>(event);
          // Drags count only in edit mode and only when their data names a drag of this process;
          // any other drag is refused.
          TVektDragObject* drag = panel_->EditMode() ? DragOfMimeData(e->mimeData()) : nullptr;
          if (!drag) {
            e->ignore();
            return true;
          }
          QPoint p = e->position().toPoint();
          // Remembered because a leave event carries no data to look the drag up again.
          dragOver_ = drag;
          DragOver(drag, p.x(), p.y());
          e->acceptProposedAction();
          return true;
        }
        case QEvent::DragLeave:
          if (dragOver_) DragLeave(dragOver_);
          dragOver_ = nullptr;
          return true;
        case QEvent::Drop: {
          auto* e = static_cast<QDropEvent*>(event);
          TVektDragObject* drag = panel_->EditMode() ? DragOfMimeData(e->mimeData()) : nullptr;
          // Cleared before the drop, which ends the drag over this panel either way.
          dragOver_ = nullptr;
          QPoint p = e->position().toPoint();
          if (drag && Drop(drag, p.x(), p.y())) e->acceptProposedAction();
          else e->ignore();
          return true;
        }
        default: break;
      }
    } else if (watched == panel_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
      auto* e = static_cast<QKeyEvent*>(event);
      Qt::KeyboardModifiers m = e->modifiers();
      // The key's own modifier is not yet (press) or still (release) in the state.
      Qt::KeyboardModifier own = e->key() == Qt::Key_Control ? Qt::ControlModifier
                                 : e->key() == Qt::Key_Shift ? Qt::ShiftModifier
                                 : e->key() == Qt::Key_Alt   ? Qt::AltModifier
                                                             : Qt::NoModifier;
      // Example: pressing Ctrl alone arrives with Ctrl missing from the modifiers, so it is added;
      // on its release it is still there and is removed.
      if (event->type() == QEvent::KeyPress) m |= own;
      else m &= ~Qt::KeyboardModifiers(own);
      // Key events carry no buttons, so the left button's state is read from the application.
      ShiftChanged(ShiftOf(m, QApplication::mouseButtons()));
    }
  } catch (const std::exception& e) {
    HandleVektException(e);
  }
  return false;
}

// --- selection ---

bool TVektPanelTools::Select(TVektControl* control) {
  // Only direct children of a scheme that sits directly under the schemes root can be selected. A
  // control that is already selected or not selectable is refused. The edited path control
  // survives only when it is now the single selection.
  if (!control || panel_->IsSelected(control) || !control->IsSelectable()) return false;
  TVektControl* parent = control->Parent();
  if (!parent || !parent->Is(&TVektCustomScheme::Class) || parent->Parent() != panel_->Schemes()) return false;
  panel_->Select(control);
  if (!(panel_->SelectedCount() == 1 && edited_ == control)) SetEditControl(nullptr);
  return true;
}

// Returns false when the control was not selected, which the toggling callers use to select it
// instead.
bool TVektPanelTools::Unselect(TVektControl* control) {
  if (!control || !panel_->IsSelected(control)) return false;
  // Leaving a resize, it leaves its snapshot too.
  if (mode_ == tmResize || mode_ == tmResizeFonts) control->EndGroupTransform();
  panel_->Unselect(control);
  if (!(panel_->SelectedCount() == 1 && panel_->Selected(0) == edited_)) SetEditControl(nullptr);
  // Modes from tmOverMark to tmPointEdit, and point moving, depend on the selection as it was, so
  // they drop back to the idle mode.
  if ((mode_ >= tmOverMark && mode_ <= tmPointEdit) || mode_ == tmMovePoints) SetToolMode(idleMode_);
  return true;
}

// Empties from the last selected control. The guard ends the bracket even when an Unselect throws.
void TVektPanelTools::UnselectAll() {
  BeginSelectionUpdate(false, nullptr);
  TFinally end{[this] { EndSelectionUpdate(false, nullptr); }};
  while (panel_->SelectedCount() > 0) Unselect(panel_->Selected(panel_->SelectedCount() - 1));
}

void TVektPanelTools::SelectOnly(TVektControl* control) {
  BeginSelectionUpdate(false, nullptr);
  TFinally end{[this] { EndSelectionUpdate(false, nullptr); }};
  // Walks backwards, so removing entry i keeps the lower indices valid; the bound check covers an
  // Unselect that leaves fewer entries than expected.
  for (int i = panel_->SelectedCount() - 1; i >= 0; --i)
    if (i < panel_->SelectedCount() && panel_->Selected(i) != control) Unselect(panel_->Selected(i));
  Select(control);
}

// BeginResize goes to the selected controls only at the outermost level. Each level pushes whether
// it opened a history group; BeginPanelGroup returns null when a group is already open, so a
// nested level opens none and later closes none.
void TVektPanelTools::BeginSelectionUpdate(bool withResize, const THistoryActionClass* groupClass) {
  if (selectionDepth_ == 0 && withResize)
    for (int i = 0; i < panel_->SelectedCount(); ++i) panel_->Selected(i)->BeginResize();
  ++selectionDepth_;
  bool opened = false;
  if (groupClass) {
    TVektPanelHistory* h = PanelHistory(panel_);
    opened = h && h->BeginPanelGroup(groupClass) != nullptr;
  }
  openedGroups_.push_back(opened);
  panel_->BeginSelectionUpdate();
}

// Unmatched ends are ignored. The flag popped here is the one pushed by the matching begin, so a
// group is closed only by the level that opened it, and only when the caller names its class
// again. The marks repaint once, at the outermost end.
void TVektPanelTools::EndSelectionUpdate(bool withResize, const THistoryActionClass* groupClass) {
  if (selectionDepth_ == 0) return;
  --selectionDepth_;
  bool opened = !openedGroups_.empty() && openedGroups_.back();
  if (!openedGroups_.empty()) openedGroups_.pop_back();
  if (selectionDepth_ == 0 && withResize)
    for (int i = 0; i < panel_->SelectedCount(); ++i) panel_->Selected(i)->EndResize();
  panel_->EndSelectionUpdate();
  if (opened && groupClass) {
    if (TVektPanelHistory* h = PanelHistory(panel_)) h->EndPanelGroup(groupClass);
  }
  if (selectionDepth_ == 0) RefreshMarks();
}

// Union of the normalized document rectangles; with nothing selected it is all zero.
TRect TVektPanelTools::SelectionBounds() const {
  TRect r{};
  for (int i = 0; i < panel_->SelectedCount(); ++i) {
    TRect d = NormalizeRect(panel_->Selected(i)->GetDocRect());
    r = i == 0 ? d : Union(r, d);
  }
  return r;
}

// Eight 6-pixel squares on a rectangle 8 pixels outside the selection in client coordinates:
// corners and edge middles. Nothing shows outside edit mode, with nothing selected, or with
// HideSelection while the panel can take focus but has none.
QRegion TVektPanelTools::HandlesRegion() const {
  if (!panel_->EditMode() || panel_->SelectedCount() == 0) return {};
  if (panel_->HideSelection && panel_->focusPolicy() != Qt::NoFocus && !panel_->hasFocus()) return {};
  TRect b = SelectionBounds();
  panel_->DocToClient(b);
  QRect r(b.Left - 8, b.Top - 8, b.Right - b.Left + 16, b.Bottom - b.Top + 16);
  // Middle squares are centred: with a 40-pixel width, mx is 17 and the square covers 17 to 22.
  // Squares are combined with xor, so where two overlap on a tiny selection the overlap leaves the
  // region.
  int mx = (r.width() - 6) / 2, my = (r.height() - 6) / 2;
  int l = r.left(), t = r.top(), rr = r.left() + r.width() - 6, bb = r.top() + r.height() - 6;
  QRegion region;
  for (QPoint p : {QPoint(l, t), QPoint(l + mx, t), QPoint(rr, t), QPoint(l, t + my), QPoint(rr, t + my), QPoint(l, bb),
                   QPoint(l + mx, bb), QPoint(rr, bb)})
    region = region.xored(QRegion(p.x(), p.y(), 6, 6));
  return region;
}

// A hit needs a handle square; which handle is then decided by the third of the outer rectangle,
// column and row, the point falls in. Example: width 60 and x 50 pixels from its left give column
// 2, a right handle. The centre cell has no handle; a point there counts as left or right by its
// half.
int TVektPanelTools::HandleAtPoint(int x, int y) const {
  if (!HandlesRegion().contains(QPoint(x, y))) return 0;
  TRect b = SelectionBounds();
  panel_->DocToClient(b);
  int l = b.Left - 8, t = b.Top - 8, w = b.Right - b.Left + 16, h = b.Bottom - b.Top + 16;
  int col = std::clamp((x - l) * 3 / std::max(w, 1), 0, 2), row = std::clamp((y - t) * 3 / std::max(h, 1), 0, 2);
  static const int handles[3][3] = {
      {hdTopLeft, hdTop, hdTopRight}, {hdLeft, hdNone, hdRight}, {hdBottomLeft, hdBottom, hdBottomRight}};
  int handle = handles[row][col];
  if (handle == hdNone) handle = x - l < w / 2 ? hdLeft : hdRight;
  return handle;
}

// A 5-pixel square centred on the anchor.
QRect TVektPanelTools::MarkRect(TPoint a) const { return QRect(a.X - 2, a.Y - 2, 5, 5); }

QRegion TVektPanelTools::MarksRegion() const {
  QRegion region;
  for (int i = 0; i < panel_->SelectedCount(); ++i) region += MarkRect(panel_->Selected(i)->GetAnchorPoint());
  return region;
}

// Repaints the whole viewport, and only in edit mode.
void TVektPanelTools::RefreshMarks() {
  if (panel_->EditMode()) panel_->viewport()->update();
}

// --- point editing state ---

TVektControl* TVektPanelTools::EditControl() const {
  // The one selected control, when it has path points.
  if (panel_->SelectedCount() != 1) return nullptr;
  TVektControl* c = panel_->Selected(0);
  return c->GetPointCount() > 0 ? c : nullptr;
}

// A control without points is treated as none. A real change resets the node selection to one
// false entry per point.
void TVektPanelTools::SetEditControl(TVektControl* control) {
  if (control && control->GetPointCount() == 0) control = nullptr;
  if (control == edited_) return;
  edited_ = control;
  nodes_.assign(control ? static_cast<size_t>(control->GetPointCount()) : 0, false);
  selectedNodes_ = 0;
  guide_ = {};
  RefreshMarks();
}

// Resets the node selection when the edited control or its point count changed, such as after a
// point was inserted or deleted, so indices never run past the array. Example: deleting a point of
// five leaves four entries, all false.
void TVektPanelTools::SyncNodeArray() {
  TVektControl* c = EditControl();
  size_t n = c ? static_cast<size_t>(c->GetPointCount()) : 0;
  if (c != edited_ || nodes_.size() != n) {
    edited_ = c;
    nodes_.assign(n, false);
    selectedNodes_ = 0;
  }
}

// selectedNodes_ always equals the number of true entries. Out-of-range indices and unchanged
// values are ignored.
void TVektPanelTools::SelectNode(int index, bool value) {
  SyncNodeArray();
  if (index < 0 || index >= static_cast<int>(nodes_.size()) || nodes_[static_cast<size_t>(index)] == value) return;
  nodes_[static_cast<size_t>(index)] = value;
  selectedNodes_ += value ? 1 : -1;
  RefreshMarks();
}

void TVektPanelTools::UnselectAllNodes() {
  SyncNodeArray();
  std::fill(nodes_.begin(), nodes_.end(), false);
  selectedNodes_ = 0;
  RefreshMarks();
}

// Does not sync; an index past the array reads as not selected.
bool TVektPanelTools::IsNodeSelected(int index) const {
  return index >= 0 && index < static_cast<int>(nodes_.size()) && nodes_[static_cast<size_t>(index)];
}

// A control on no layer counts as movable.
bool TVektPanelTools::EditLayerMoveable() const {
  TVektControl* c = EditControl();
  return c && (!c->Layer() || c->Layer()->Moveable());
}

// --- tool modes ---

void TVektPanelTools::SetToolMode(int mode) {
  // Out-of-range and current modes are ignored. mode_ takes the new value before the old mode is
  // finished, so work done while finishing already sees it. If finishing fails, the guard still
  // starts the new mode (when it is still current) and updates the cursor.
  if (mode == mode_ || mode < 0 || mode > tmPanning) return;
  int old = mode_;
  mode_ = static_cast<uint8_t>(mode);
  {
    plat::OnFailure undo("Restarting the mode after a failed TVektPanelTools::SetToolMode", [&] {
      if (mode_ == mode) StartMode(mode);
      UpdateCursor();
    });
    FinishMode(old);
  }
  // Finishing may have switched modes itself (a selection change returns
  // to the idle mode): that switch stands.
  if (mode_ != mode) return;
  StartMode(mode);
  UpdateCursor();
  if (OnToolMode) OnToolMode(panel_);
}

void TVektPanelTools::FinishMode(int mode) {
  TVektPanelHistory* h = PanelHistory(panel_);
  TPoint p = ToDoc(last_.x(), last_.y());
  switch (mode) {
    case tmRubberBand:
      // In point editing with an edited control, a rubber band changes no selection.
      if (!(idleMode_ == tmPointEdit && EditControl())) ToggleInBand();
      break;
    case tmZoomRect: {
      int32_t scale = panel_->Scale();
      TPoint s = start_;
      panel_->DocToClient(s);
      // Under 3 pixels of movement counts as a click. A click or Ctrl halves or doubles the scale
      // (Ctrl halves): 100 gives 50 or 200. A band is fitted instead: with an 800 by 600 viewport
      // and a band of 400 by 200 pixels, kx is 2 and ky 3, so the smaller, 2, doubles the scale. A
      // band under 1 pixel counts as factor 1, and the result is at least 1.
      bool click = std::abs(last_.x() - s.X) < 3 && std::abs(last_.y() - s.Y) < 3;
      int32_t value;
      if (click || (shift_ & ssCtrl)) {
        value = (shift_ & ssCtrl) ? scale / 2 : scale * 2;
      } else {
        double w = ScaleValue(band_.Right - band_.Left, scale), hh = ScaleValue(band_.Bottom - band_.Top, scale);
        double kx = w < 1 ? 1.0 : panel_->viewport()->width() / w;
        double ky = hh < 1 ? 1.0 : panel_->viewport()->height() / hh;
        value = static_cast<int32_t>(std::lround(std::min(kx, ky) * scale));
      }
      TRect band = band_;
      panel_->ZoomAt(std::max(value, 1), &band);
      break;
    }
    case tmMove:
      // Closes the size-and-move group StartMode opened for this drag.
      if (h) h->EndPanelGroup(&TPanelSizeMoveHistoryGroup::Class);
      break;
    case tmResize:
    case tmResizeFonts:
      for (int i = 0; i < panel_->SelectedCount(); ++i) panel_->Selected(i)->EndGroupTransform();
      // The session number also changes at the start, so every drag has its own; a later resize
      // never reopens the step of a finished drag.
      ++resizeSession_;
      break;
    case tmNodeBand:
      if (TVektControl* c = EditControl()) {
        // A band at least 4 pixels wide or tall toggles nodes. A smaller one is a click: a
        // different control under the pointer becomes the selection and the edited control.
        int32_t min = UnScaleValue(4, panel_->Scale());
        if (band_.Right - band_.Left >= min || band_.Bottom - band_.Top >= min) {
          ToggleNodesInBand();
        } else {
          TVektControl* under = panel_->ControlAtPoint(last_.x(), last_.y());
          if (under && under != c) {
            SelectOnly(under);
            SetEditControl(under);
          }
        }
      }
      break;
    case tmMovePoints:
    case tmDragSegment:
      // Points editing ends before the group closes, so its last changes are part of the step.
      if (TVektControl* c = EditControl()) c->EndPointsEdit();
      if (h) h->EndPanelGroup(&TPanelPointsHistoryGroup::Class);
      break;
    case tmPanning:
      // Drops the frozen image and repaints at once from the document.
      frost_ = QImage();
      panel_->viewport()->repaint();
      break;
    default: break;
  }
  (void)p;
}

void TVektPanelTools::StartMode(int mode) {
  TVektPanelHistory* h = PanelHistory(panel_);
  TPoint p = ToDoc(last_.x(), last_.y());
  switch (mode) {
    case tmSelect:
    case tmZoom:
      // Select and zoom modes show no band.
      band_ = {};
      if (mode == tmSelect) {
        idleMode_ = tmSelect;
        RefreshMarks();
      }
      break;
    case tmRubberBand:
    case tmZoomRect:
    case tmNodeBand:
      // A band begins as a zero-size rectangle at the pointer in document units.
      band_ = Rect(p.X, p.Y, p.X, p.Y);
      break;
    case tmMove: {
      TRect b = SelectionBounds();
      // The pointer's offset from the selection's top-left.
      grab_ = Point(p.X - b.Left, p.Y - b.Top);
      moved_ = {};
      // Closed in FinishMode, so the whole drag is one undo step.
      if (h) h->BeginPanelGroup(&TPanelSizeMoveHistoryGroup::Class);
      break;
    }
    case tmResize:
    case tmResizeFonts: {
      TRect b = SelectionBounds();
      // Each selected control takes a snapshot relative to the selection's top-left; resizing then
      // scales from those snapshots, never from the current sizes, so rounding errors do not build
      // up.
      for (int i = 0; i < panel_->SelectedCount(); ++i) panel_->Selected(i)->BeginGroupTransform(Point(b.Left, b.Top));
      resizeStart_ = b;
      flippedX_ = flippedY_ = false;
      ++resizeSession_;
      // The font tool always scales fonts; the plain resize does so when Shift is held at the
      // start.
      scaleFonts_ = mode == tmResizeFonts || (shift_ & ssShift);
      break;
    }
    case tmPointEdit:
      band_ = {};
      idleMode_ = tmPointEdit;
      // With one control selected, it becomes the edited one; otherwise the selection is emptied.
      if (panel_->SelectedCount() == 1) SetEditControl(panel_->Selected(0));
      else UnselectAll();
      break;
    case tmMovePoints:
    case tmDragSegment:
      moved_ = {};
      // Opened here and closed in FinishMode: the drag of points is one undo step.
      if (h) h->BeginPanelGroup(&TPanelPointsHistoryGroup::Class);
      if (TVektControl* c = EditControl()) c->BeginPointsEdit();
      break;
    case tmPanning: {
      panStartOrigin_ = panel_->Origin();
      panStartMouse_ = last_;
      if (!panel_->FrostPan) break;
      int32_t scale = panel_->Scale();
      int64_t w = panel_->viewport()->width(), h = panel_->viewport()->height();
      frostOrigin_ = panel_->Origin();
      // With FrostPanFullDoc, the image covers the whole document plus the extra space on each
      // side, so panning shows no blank edges. It is used only while its pixel count stays within
      // kMaxFrostPixels; otherwise the image covers the viewport at the current origin.
      if (panel_->FrostPanFullDoc) {
        int64_t dw = ScaleValue(panel_->DocWidth(), scale) + 2ll * panel_->HorzExtraSpace();
        int64_t dh = ScaleValue(panel_->DocHeight(), scale) + 2ll * panel_->VertExtraSpace();
        // A huge zoom would need gigabytes: then the visible area serves.
        if (dw > 0 && dh > 0 && dw * dh <= kMaxFrostPixels) {
          w = dw;
          h = dh;
          frostOrigin_ = Point(-panel_->HorzExtraSpace(), -panel_->VertExtraSpace());
        }
      }
      if (w <= 0 || h <= 0) break;
      frost_ = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
      frost_.fill(Qt::white);
      TVektCanvas canvas(frost_);
      // Renders once into the image; PaintFrost then only moves this picture while panning goes
      // on.
      panel_->PaintTo(canvas, Rect(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)), frostOrigin_, scale, nullptr,
                      false, false, false, false, false, false);
      break;
    }
    default: break;
  }
}

// Only direct children of the active scheme are hit: fully inside the band, or also just
// overlapping with SelectPartialOverlapped. Hits are collected first, then toggled: a selected hit
// is unselected, any other is offered to Select, which may refuse it.
void TVektPanelTools::ToggleInBand() {
  TVektCustomScheme* scheme = panel_->ActiveScheme();
  if (!scheme) return;
  TRect band = NormalizeRect(band_);
  BeginSelectionUpdate(false, nullptr);
  TFinally end{[this] { EndSelectionUpdate(false, nullptr); }};
  std::vector<TVektControl*> hits;
  for (int i = 0; i < scheme->Count(); ++i) {
    TVektControl* c = scheme->Children(i);
    TRect r = NormalizeRect(c->GetDocRect());
    bool inside = r.Left >= band.Left && r.Top >= band.Top && r.Right <= band.Right && r.Bottom <= band.Bottom;
    bool overlaps = r.Left < band.Right && band.Left < r.Right && r.Top < band.Bottom && band.Top < r.Bottom;
    if (inside || (panel_->SelectPartialOverlapped && overlaps)) hits.push_back(c);
  }
  for (TVektControl* c : hits)
    if (!Unselect(c)) Select(c);
}

// Control points never take part. Points are relative to the control's document rectangle, so they
// are offset before the test. The band's edges count as inside.
void TVektPanelTools::ToggleNodesInBand() {
  TVektControl* c = EditControl();
  if (!c) return;
  TRect band = NormalizeRect(band_);
  TRect d = c->GetDocRect();
  SyncNodeArray();
  for (int i = 0; i < c->GetPointCount(); ++i) {
    if (c->GetPointType(i) == ptControl) continue;
    TPoint q = c->GetPoint(i);
    q = Point(q.X + d.Left, q.Y + d.Top);
    if (q.X >= band.Left && q.X <= band.Right && q.Y >= band.Top && q.Y <= band.Bottom) SelectNode(i, !IsNodeSelected(i));
  }
}

// --- cursor ---

void TVektPanelTools::UpdateCursor() {
  // Browsing outside edit mode, a hand shows over a control whose reference names a scheme.
  int cursor = vcDefault;
  switch (mode_) {
    case tmSelect:
      if (!panel_->EditMode() && panel_->MouseControl() && panel_->MouseControl()->ReferenceProp() &&
          panel_->MouseControl()->ReferenceProp()->GetScheme())
        cursor = vcHand;
      break;
    case tmZoom:
    case tmZoomRect: cursor = (shift_ & ssCtrl) ? vcZoomOut : vcZoomIn; break;
    case tmOverMark:
    case tmMove: cursor = vcSizeAll; break;
    case tmOverHandle:
    case tmResize: {
      // Indexed by handle, clamped into the table's range.
      static const int byHandle[9] = {vcDefault, vcSizeNwSe, vcSizeNS, vcSizeNeSw, vcSizeWE,
                                      vcSizeWE,  vcSizeNeSw, vcSizeNS, vcSizeNwSe};
      cursor = byHandle[std::clamp(handle_, int{hdNone}, int{hdBottomRight})];
      break;
    }
    case tmResizeFonts: cursor = vcSizeNwSe; break;
    case tmPointEdit: {
      TVektControl* c = EditControl();
      // Without Ctrl, or on a fixed layer, the cursor tells what a drag would do: move a point,
      // drag a curve, drag a segment or nothing. With Ctrl over a node it tells the click's
      // action: close an open end of a path that is not a connector, otherwise delete. Elsewhere
      // with Ctrl it tells insertion when a guide is shown.
      if (!c || !(shift_ & ssCtrl) || !EditLayerMoveable()) {
        cursor = overMark_ ? vcPointMove : overCurve_ ? vcCurveDrag : overSegment_ ? vcSegmentDrag : vcPointEdit;
      } else if (overMark_) {
        cursor = hoverNode_ >= 0 && !IsConnector(c) && IsOpenEnd(c, hoverNode_) ? vcPointClose : vcPointDelete;
      } else {
        cursor = guide_.Count() > 0 ? vcPointInsert : vcPointEdit;
      }
      break;
    }
    case tmNodeBand: cursor = vcPointEdit; break;
    case tmMovePoints: cursor = vcPointMove; break;
    case tmDragSegment: cursor = overCurve_ ? vcCurveDrag : vcPointMove; break;
    case tmReturn: cursor = vcReturn; break;
    case tmPan: cursor = vcPan; break;
    case tmPanning: cursor = vcPanning; break;
    default: break;
  }
  // The host hears every computed cursor, even an unchanged one; the cursor is set again only when
  // it changed.
  if (OnUpdateCursor) OnUpdateCursor(panel_, cursor);
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (cursor) {
    case vcSizeNeSw: shape = Qt::SizeBDiagCursor; break;
    case vcSizeNS: shape = Qt::SizeVerCursor; break;
    case vcSizeNwSe: shape = Qt::SizeFDiagCursor; break;
    case vcSizeWE: shape = Qt::SizeHorCursor; break;
    case vcHand: shape = Qt::PointingHandCursor; break;
    case vcSizeAll: shape = Qt::SizeAllCursor; break;
    default: break;
  }
  // A CursorImage hook supplies the picture for positive cursor numbers; otherwise one of the
  // standard shapes serves, or the arrow.
  if (CursorImage && cursor > 0) panel_->viewport()->setCursor(CursorImage(cursor));
  else panel_->viewport()->setCursor(shape);
}

// --- hover ---

void TVektPanelTools::UpdateHover(int x, int y) {
  // During a drag the hover state stays as it was; only the link target follows the pointer.
  bool dragging = mode_ == tmRubberBand || mode_ == tmZoomRect || mode_ == tmMove || mode_ == tmResize ||
                  mode_ == tmResizeFonts || mode_ == tmMovePoints || mode_ == tmDragSegment || mode_ == tmPanning;
  if (!dragging) {
    overMark_ = overCurve_ = overSegment_ = false;
    hoverNode_ = -1;
    TVektControl* c = EditControl();
    // Between point editing and segment dragging, a mark means a node of the edited control;
    // elsewhere, a selected control's anchor mark.
    bool pointEditing = c && mode_ >= tmPointEdit && mode_ <= tmDragSegment;
    if (pointEditing) {
      hoverNode_ = NodeAtPoint(x, y);
      overMark_ = hoverNode_ >= 0;
    } else {
      overMark_ = MarksRegion().contains(QPoint(x, y));
    }
    guide_ = {};
    // The insertion guide is computed only with Ctrl held and the guide enabled, from the snapped
    // pointer relative to the control.
    if (c && mode_ == tmPointEdit && panel_->ShowEditPointGuide && (shift_ & ssCtrl)) {
      TPoint p = ToDoc(x, y);
      SnapPoint(p);
      TRect d = c->GetDocRect();
      GetEditPointGuide(c, Point(p.X - d.Left, p.Y - d.Top), guide_, panel_->Scale());
    }
    if (c && mode_ == tmPointEdit) {
      TPoint p = ToDoc(x, y);
      TRect d = c->GetDocRect();
      TNearestPoint nearest;
      if (c->FindNearestPathSegment(Point(p.X - d.Left, p.Y - d.Top), nearest, false, true) && nearest.Index >= 0) {
        overSegment_ = true;
        int i = nearest.Index;
        // The segment counts as a curve when the point after the nearest index is a control point.
        overCurve_ = i + 1 < c->GetPointCount() && c->GetPointType(i + 1) == ptControl;
        segment_ = nearest.Index0;
        segmentNext_ = nearest.Index1;
        segmentT_ = nearest.CurvePos;
      }
    }
    TVektControl* under = panel_->ControlAtPoint(x, y);
    // Descends through each hit's own children to the innermost control under the pointer.
    TVektControl* deep = under;
    while (deep) {
      TVektControl* child = deep->ControlAtPoint(x, y);
      if (!child) break;
      deep = child;
    }
    panel_->SetMouseControl(under, deep);
  }
  UpdateLinkTarget();
}

int TVektPanelTools::NodeAtPoint(int x, int y) const {
  TVektControl* c = EditControl();
  if (!c) return -1;
  TPoint p = ToDoc(x, y);
  TRect d = c->GetDocRect();
  // The 5-pixel box is converted to document units; a point within half of it plus one unit in
  // both directions is a hit.
  int32_t box = UnScaleValue(5, panel_->Scale());
  int n = c->GetPointCount();
  // Control points are handles only next to the one selected node.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i) {
      bool control = c->GetPointType(i) == ptControl;
      if (control != (pass == 1)) continue;
      if (control && !ControlPointShown(i)) continue;
      TPoint q = c->GetPoint(i);
      if (std::abs(q.X + d.Left - p.X) <= box / 2 + 1 && std::abs(q.Y + d.Top - p.Y) <= box / 2 + 1) return i;
    }
  return -1;
}

bool TVektPanelTools::ControlPointShown(int index) const {
  TVektControl* c = EditControl();
  // Shown only with exactly one selected node and Ctrl up; a control point right next to that node
  // is shown.
  if (!c || selectedNodes_ != 1 || (shift_ & ssCtrl)) return false;
  for (int k : {index - 1, index + 1, index - 2, index + 2}) {
    if (k < 0 || k >= c->GetPointCount() || !IsNodeSelected(k)) continue;
    if (std::abs(k - index) == 1) return true;
    // Two steps away only across the neighbouring control point of the same segment.
    int mid = (k + index) / 2;
    if (c->GetPointType(mid) != ptControl) return false;
  }
  return false;
}

// Without a grid or with snapping off the point stays. The grid snaps a zero-size rectangle at the
// point.
void TVektPanelTools::SnapPoint(TPoint& p) const {
  TVektGrid* grid = panel_->Grid();
  if (!grid || !grid->SnapToGrid) return;
  TPoint delta{};
  grid->SnapDelta(Rect(p.X, p.Y, p.X, p.Y), delta, hdNone);
  p = Point(p.X + delta.X, p.Y + delta.Y);
}

// A target is searched only while the first or last point of a connector is dragged as its one
// selected node. The box reaches 16 pixels each way around the pointer. Candidates are
// non-connector children of the active scheme with link points whose refresh rectangle touches the
// box; the link point nearest by squared distance wins.
void TVektPanelTools::UpdateLinkTarget() {
  TVektControl* oldControl = linkControl_;
  int oldIndex = linkIndex_;
  linkControl_ = nullptr;
  linkIndex_ = -1;
  TVektControl* c = EditControl();
  if (mode_ == tmMovePoints && c && IsConnector(c) && selectedNodes_ == 1 &&
      (IsNodeSelected(0) || IsNodeSelected(c->GetPointCount() - 1)) && panel_->ActiveScheme()) {
    TPoint m = ToDoc(last_.x(), last_.y());
    int32_t half = UnScaleValue(16, panel_->Scale());
    TRect box = Rect(m.X - half, m.Y - half, m.X + half, m.Y + half);
    int64_t best = -1;
    TVektCustomScheme* scheme = panel_->ActiveScheme();
    for (int i = 0; i < scheme->Count(); ++i) {
      TVektControl* t = scheme->Children(i);
      if (t == c || IsConnector(t) || t->GetDefaultLinkPointCount() <= 0) continue;
      TRect d = t->GetDocRect();
      TRect r = NormalizeRect(t->GetRefreshRect(d.Left, d.Top));
      if (!(r.Left <= box.Right && box.Left <= r.Right && r.Top <= box.Bottom && box.Top <= r.Bottom)) continue;
      for (int k = 0; k < t->GetDefaultLinkPointCount(); ++k) {
        TPoint q = t->GetDefaultLinkPoint(k);
        q = Point(q.X + d.Left, q.Y + d.Top);
        if (q.X < box.Left || q.X > box.Right || q.Y < box.Top || q.Y > box.Bottom) continue;
        // Squared distances are 64-bit so large document coordinates cannot overflow.
        int64_t dx = q.X - m.X, dy = q.Y - m.Y, dist = dx * dx + dy * dy;
        if (best < 0 || dist < best) {
          best = dist;
          linkControl_ = t;
          linkIndex_ = k;
          linkPoint_ = q;
        }
      }
    }
  }
  // Repaints only when the target changed.
  if (oldControl != linkControl_ || oldIndex != linkIndex_) panel_->viewport()->update();
}

void TVektPanelTools::ApplyLinkTarget() {
  TVektControl* c = EditControl();
  if (!c || !IsConnector(c) || selectedNodes_ != 1 || !linkControl_) return;
  TCustomProp *a = nullptr, *b = nullptr;
  c->GetLinkProps(a, b);
  // The first node is end a, the last node end b; only link point properties are relinked.
  TCustomProp* end = IsNodeSelected(0) ? a : IsNodeSelected(c->GetPointCount() - 1) ? b : nullptr;
  if (auto* prop = dynamic_cast<TLinkPointProp*>(end)) {
    prop->SetLinkedControl(linkControl_);
    prop->SetLinkPoint(linkPoint_);
  }
}

// --- mouse ---

void TVektPanelTools::MouseDown(int x, int y, uint8_t shift, bool leftButton) {
  // Other buttons only update the pointer and keys.
  last_ = QPoint(x, y);
  shift_ = shift;
  if (!leftButton) return;
  // Focus is taken only when the panel accepts it by tab.
  if (panel_->focusPolicy() & Qt::TabFocus) panel_->setFocus();
  start_ = ToDoc(x, y);
  switch (mode_) {
    case tmSelect:
      if (!panel_->EditMode()) break;
      // Shift toggles the control under the pointer, or starts a band over empty space; Ctrl
      // starts a band from an empty selection. A plain click on an unselected control selects only
      // it; on a selected one the whole selection stays, and either way moving begins. A plain
      // click on empty space empties the selection and starts a band.
      if (shift & ssShift) {
        if (TVektControl* c = panel_->ControlAtPoint(x, y)) {
          if (!Unselect(c)) Select(c);
        } else {
          SetToolMode(tmRubberBand);
        }
      } else if (shift & ssCtrl) {
        UnselectAll();
        SetToolMode(tmRubberBand);
      } else if (TVektControl* c = panel_->ControlAtPoint(x, y)) {
        if (!panel_->IsSelected(c)) SelectOnly(c);
        if (panel_->SelectedCount() > 0) SetToolMode(tmMove);
      } else {
        UnselectAll();
        SetToolMode(tmRubberBand);
      }
      break;
    case tmZoom: SetToolMode(tmZoomRect); break;
    case tmOverMark:
      if (panel_->SelectedCount() > 0) SetToolMode(tmMove);
      break;
    case tmOverHandle:
      if (panel_->SelectedCount() > 0) SetToolMode(tmResize);
      break;
    case tmPan: SetToolMode(tmPanning); break;
    case tmPointEdit: PointEditClick(x, y, shift); break;
    default: break;
  }
  // The new mode changes what counts as hovered and which cursor shows.
  UpdateHover(x, y);
  UpdateCursor();
}

void TVektPanelTools::PointEditClick(int x, int y, uint8_t shift) {
  TVektControl* c = EditControl();
  // Without an edited control, the click only picks the control under the pointer for editing.
  if (!c) {
    if (TVektControl* under = panel_->ControlAtPoint(x, y)) {
      SelectOnly(under);
      SetEditControl(under);
    }
    return;
  }
  if (!EditLayerMoveable()) return;
  int node = NodeAtPoint(x, y);
  TPoint p = ToDoc(x, y);
  TRect d = c->GetDocRect();
  // With Ctrl, one click edits the path as one undo step. On an end of an open figure of a
  // non-connector, the figure's last node becomes a closing node; any other node is deleted while
  // more than two nodes remain. On empty space a point is inserted at the guide's point, or at the
  // snapped pointer.
  if (shift & ssCtrl) {
    BeginSelectionUpdate(false, &TPanelPointsHistoryGroup::Class);
    TFinally end{[this] { EndSelectionUpdate(false, &TPanelPointsHistoryGroup::Class); }};
    c->BeginPointsEdit();
    // Declared after the bracket, so EndPointsEdit runs before the bracket closes the group.
    TFinally endEdit{[c] { c->EndPointsEdit(); }};
    if (node >= 0 && c->GetPointType(node) != ptControl) {
      if (!IsConnector(c) && IsOpenEnd(c, node)) {
        TPointArray pts;
        TPointTypeArray types;
        c->GetPointsInfo(pts, types);
        TPathInfo info;
        CalcPathInfo(pts, types, info);
        for (const TPathFigureInfo& f : info.Figures)
          if (!f.IsClosed && (node == f.FirstNode || node == f.LastNode) && f.LastNode >= 0)
            types[static_cast<size_t>(f.LastNode)] = ptEndNodeClose;
        c->SetPointsInfo(pts, types);
      } else if (c->NodeCount() > 2) {
        c->DeletePoint(node);
      }
    } else if (node < 0) {
      TPoint at;
      if (panel_->ShowEditPointGuide && guide_.Count() > 0) {
        at = guide_.ActivePoint;
      } else {
        SnapPoint(p);
        at = Point(p.X - d.Left, p.Y - d.Top);
      }
      c->InsertNearestPoint(at);
    }
    // Insertion and deletion change the point count; syncing resets the node selection to match.
    SyncNodeArray();
    return;
  }
  if (node >= 0) {
    // Clicking a control point selects nothing; Shift adds a node to the selection instead of
    // replacing it.
    if (!IsNodeSelected(node) && c->GetPointType(node) != ptControl) {
      if (!(shift & ssShift)) UnselectAllNodes();
      SelectNode(node, true);
    }
    draggedPoint_ = node;
    TPoint q = c->GetPoint(node);
    // The pointer's offset from the grabbed node.
    grab_ = Point(p.X - (q.X + d.Left), p.Y - (q.Y + d.Top));
    SetToolMode(tmMovePoints);
  } else if (overSegment_) {
    SetToolMode(tmDragSegment);
  } else {
    if (!(shift & ssShift)) UnselectAllNodes();
    SetToolMode(tmNodeBand);
  }
}

void TVektPanelTools::MouseMove(int x, int y, uint8_t shift) {
  last_ = QPoint(x, y);
  shift_ = shift;
  // Ctrl is noted only while idle in point editing.
  if (mode_ == tmPointEdit) ctrlInPointEdit_ = shift & ssCtrl;
  UpdateHover(x, y);
  TPoint p = ToDoc(x, y);
  switch (mode_) {
    case tmSelect:
      if (!panel_->EditMode()) break;
      // Over a handle the resize cursor shows; over an anchor mark without an edited control the
      // move cursor shows.
      if (int h = HandleAtPoint(x, y)) {
        handle_ = h;
        SetToolMode(tmOverHandle);
      } else if (!EditControl() && overMark_) {
        SetToolMode(tmOverMark);
      }
      break;
    case tmRubberBand:
    case tmZoomRect:
    case tmNodeBand:
      // The band spans start and pointer, one unit past the larger edge. Example: start (10,10)
      // and pointer (5,20) give (5,10,11,21).
      band_ = Rect(std::min(start_.X, p.X), std::min(start_.Y, p.Y), std::max(start_.X, p.X) + 1,
                   std::max(start_.Y, p.Y) + 1);
      panel_->viewport()->update();
      break;
    case tmOverMark:
      if (!overMark_) SetToolMode(tmSelect);
      break;
    case tmOverHandle:
      if (int h = HandleAtPoint(x, y)) handle_ = h;
      else SetToolMode(idleMode_);
      break;
    case tmMove:
    case tmMovePoints:
    case tmDragSegment: {
      // Movement is measured from the press, and the part already applied is subtracted. Ctrl
      // keeps only the larger axis. Example: total (7,3) with Ctrl gives (7,0); a later total of
      // (12,0) then adds (5,0).
      TPoint total = Point(p.X - start_.X, p.Y - start_.Y);
      if (shift & ssCtrl) {
        if (std::abs(total.X) >= std::abs(total.Y)) total.Y = 0;
        else total.X = 0;
      }
      TPoint delta = Point(total.X - moved_.X, total.Y - moved_.Y);
      TVektGrid* grid = panel_->Grid();
      if (grid && grid->SnapToGrid) {
        // Snapping refers to the selection bounds when moving, to the dragged point's document
        // position when moving points, and to the pointer's applied position when dragging a
        // segment.
        TRect ref = SelectionBounds();
        if (mode_ != tmMove) {
          TVektControl* c = EditControl();
          TPoint q = c && draggedPoint_ >= 0 && draggedPoint_ < c->GetPointCount() ? c->GetPoint(draggedPoint_) : TPoint{};
          TRect d = c ? c->GetDocRect() : TRect{};
          TPoint at = mode_ == tmMovePoints ? Point(q.X + d.Left, q.Y + d.Top) : Point(start_.X + moved_.X, start_.Y + moved_.Y);
          ref = Rect(at.X, at.Y, at.X, at.Y);
        }
        grid->SnapDelta(ref, delta, hdNone);
      }
      // A delta snapped to nothing changes nothing; moved_ stays, so the next event measures from
      // the same base.
      if (delta.X == 0 && delta.Y == 0) break;
      if (mode_ == tmMove) {
        MoveSelected(delta.X, delta.Y);
        // With AutoDragEnabled, leaving the viewport turns the move into a window drag. moved_ is
        // updated first because the return skips the update below.
        if (panel_->AutoDragEnabled && !panel_->viewport()->rect().contains(QPoint(x, y))) {
          moved_ = Point(moved_.X + delta.X, moved_.Y + delta.Y);
          StartWindowDrag(x, y);
          UpdateCursor();
          return;
        }
      } else if (TVektControl* c = EditControl()) {
        if (mode_ == tmMovePoints) {
          SyncNodeArray();
          c->MovePathPoint(draggedPoint_, delta, (shift & ssShift) && (shift & ssAlt), shift & ssShift, &nodes_);
        } else {
          c->MovePathSegment(segment_, segmentNext_, segmentT_, delta);
        }
      }
      moved_ = Point(moved_.X + delta.X, moved_.Y + delta.Y);
      break;
    }
    case tmResize:
    case tmResizeFonts:
      // Resizing goes on only while the left button is held; a key change replays the move with
      // the remembered button state.
      if (shift & ssLeft) {
        int32_t dx = p.X - start_.X, dy = p.Y - start_.Y;
        if (dx > 0) dx += 1000;
        if (dy > 0) dy += 1000;
        // The font tool always resizes from the bottom-right corner.
        ResizeSelection(dx, dy, scaleFonts_, mode_ == tmResizeFonts ? int{hdBottomRight} : handle_, true, shift & ssCtrl);
      }
      break;
    case tmPointEdit:
      // Handles count only while no control is being edited; otherwise the guide repaints as the
      // pointer moves.
      if (int h = HandleAtPoint(x, y); h && !EditControl()) {
        handle_ = h;
        SetToolMode(tmOverHandle);
      } else if (panel_->ShowEditPointGuide) {
        panel_->viewport()->update();
      }
      break;
    case tmPanning: {
      // The origin moves opposite to the pointer's offset from the press, so the document follows
      // the pointer; Ctrl keeps one axis.
      QPoint off = QPoint(x, y) - panStartMouse_;
      if (shift & ssCtrl) {
        if (std::abs(off.x()) >= std::abs(off.y())) off.setY(0);
        else off.setX(0);
      }
      panel_->SetOrigin(Point(panStartOrigin_.X - off.x(), panStartOrigin_.Y - off.y()));
      break;
    }
    default: break;
  }
  UpdateCursor();
}

void TVektPanelTools::MouseUp(int x, int y, uint8_t shift) {
  last_ = QPoint(x, y);
  shift_ = shift;
  // With the font tool, a single control left at most 2 pixels wide or tall is deleted.
  if (mode_ == tmResizeFonts && panel_->SelectedCount() == 1) {
    TRect r = NormalizeRect(panel_->Selected(0)->GetDocRect());
    int32_t two = UnScaleValue(2, panel_->Scale());
    if (r.Right - r.Left <= two || r.Bottom - r.Top <= two) DeleteSelected();
  }
  // A path whose points all sit at zero is deleted; otherwise a connector end picked up during the
  // drag links to its target.
  if (mode_ == tmMovePoints && panel_->SelectedCount() == 1 && EditControl()) {
    TVektControl* c = EditControl();
    bool allZero = true;
    for (int i = 0; i < c->GetPointCount() && allZero; ++i) allZero = c->GetPoint(i) == TPoint{};
    if (allZero) DeleteSelected();
    else ApplyLinkTarget();
  }
  switch (mode_) {
    case tmRubberBand:
    case tmMove:
    case tmOverHandle:
    case tmResize:
    case tmResizeFonts:
    case tmPointEdit:
    case tmNodeBand:
    case tmMovePoints:
    // Drag and hover modes return to the idle mode (selection or point editing); a zoom band to
    // zoom, panning to pan.
    case tmDragSegment: SetToolMode(idleMode_); break;
    case tmZoomRect: SetToolMode(tmZoom); break;
    case tmPanning: SetToolMode(tmPan); break;
    default: break;
  }
  // Cleared before the hover update, which in the idle mode no longer searches for a target.
  linkControl_ = nullptr;
  UpdateHover(x, y);
  UpdateCursor();
}

void TVektPanelTools::ShiftChanged(uint8_t shift) {
  // Only changed keys count. The move is replayed at the last position with the new keys and the
  // previous left-button state.
  if ((shift & ~ssLeft) == (shift_ & ~ssLeft)) return;
  MouseMove(last_.x(), last_.y(), static_cast<uint8_t>((shift & ~ssLeft) | (shift_ & ssLeft)));
}

// --- frost panning ---

bool TVektPanelTools::PaintFrost(const QRect& rect) {
  // Draws only while panning with a frozen image. The image moves by the origin's change since it
  // was made, and any part of rect it does not cover is filled with the panel's colour.
  if (mode_ != tmPanning || frost_.isNull()) return false;
  QPainter painter(panel_->viewport());
  TPoint o = panel_->Origin();
  QPoint at(frostOrigin_.X - o.X, frostOrigin_.Y - o.Y);
  QRect shown(at, frost_.size());
  QRegion rest = QRegion(rect).subtracted(QRegion(shown));
  QColor color = ToQColor(panel_->Color);
  for (const QRect& r : rest) painter.fillRect(r, color);
  painter.drawImage(at, frost_);
  return true;
}

// --- marks ---

void TVektPanelTools::PaintMarks(QPainter& painter) {
  painter.save();
  TFinally restore{[&] { painter.restore(); }};
  // The band is in document units; one under 2 units in either direction is not drawn.
  if (band_.Right - band_.Left >= 2 && band_.Bottom - band_.Top >= 2 &&
      (mode_ == tmRubberBand || mode_ == tmZoomRect || mode_ == tmNodeBand)) {
    TRect b = band_;
    panel_->DocToClient(b);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(ToQRect(b).adjusted(0, 0, -1, -1));
  }
  if (!panel_->EditMode()) return;
  // Not-xor pen: marks stay visible on every background.
  painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < panel_->SelectedCount(); ++i) painter.drawRect(MarkRect(panel_->Selected(i)->GetAnchorPoint()).adjusted(0, 0, -1, -1));
  QRegion handles = HandlesRegion();
  if (!handles.isEmpty()) {
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    for (const QRect& r : handles) painter.fillRect(r, Qt::black);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  }
  TVektControl* c = EditControl();
  // Point marks show only while editing points, at the points transformed into client coordinates.
  if (c && mode_ >= tmPointEdit && mode_ <= tmDragSegment) {
    TPointArray pts;
    c->GetTransformedPoints(0, 0, pts, panel_->Scale());
    TRect d = c->GetDocRect();
    TPoint o = Point(d.Left, d.Top);
    panel_->DocToClient(o);
    TPoint base = Point(o.X - ScaleValue(d.Left, panel_->Scale()), o.Y - ScaleValue(d.Top, panel_->Scale()));
    (void)base;
    c->GetTransformedPoints(o.X, o.Y, pts, panel_->Scale());
    // A node on an earlier node (a figure closed onto its start) would
    // erase that node's mark: it shows only its own selection, as a pixel.
    std::map<std::pair<int32_t, int32_t>, int> firstAt;
    for (int i = 0; i < static_cast<int>(pts.size()); ++i) {
      bool control = c->GetPointType(i) == ptControl;
      // Hidden control points are skipped. Nodes are keyed by their position relative to the
      // control.
      if (control && !ControlPointShown(i)) continue;
      if (!control) {
        TPoint q = c->GetPoint(i);
        auto [at, first] = firstAt.try_emplace({q.X, q.Y}, i);
        if (!first) {
          if (IsNodeSelected(i) && !IsNodeSelected(at->second)) painter.fillRect(QRect(pts[i].X, pts[i].Y, 1, 1), Qt::black);
          continue;
        }
      }
      QRect r(pts[i].X - 2, pts[i].Y - 2, 5, 5);
      if (control) {
        // A shown control point has dotted lines to its neighbouring nodes.
        painter.setPen(QPen(QColor(0, 0, 255), 1, Qt::DotLine));
        for (int k : {i - 1, i + 1})
          if (k >= 0 && k < static_cast<int>(pts.size()) && c->GetPointType(k) != ptControl)
            painter.drawLine(pts[k].X, pts[k].Y, pts[i].X, pts[i].Y);
        painter.setPen(QPen(Qt::black, 1));
      }
      // Selected marks are filled, the others outlined.
      if (IsNodeSelected(i)) painter.fillRect(r, Qt::black);
      else painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // The guide's points are relative to the control; its selected points are boxed.
    if (panel_->ShowEditPointGuide && guide_.Count() > 0) {
      painter.setPen(QPen(QColor(0, 0, 255), 1, Qt::DotLine));
      QPolygon poly;
      for (TPoint g : guide_.Points) {
        TPoint q = Point(g.X + d.Left, g.Y + d.Top);
        panel_->DocToClient(q);
        poly << QPoint(q.X, q.Y);
      }
      painter.drawPolyline(poly);
      for (int i = 0; i < guide_.Count(); ++i)
        if (guide_.Selected[static_cast<size_t>(i)]) painter.drawRect(QRect(poly[i].x() - 2, poly[i].y() - 2, 4, 4));
    }
  }
  if (linkControl_) {
    // The link target is drawn plainly, over the inverted marks.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QColor(0, 0, 255), 1));
    TPoint q = linkPoint_;
    panel_->DocToClient(q);
    painter.drawRect(QRect(q.X - 3, q.Y - 3, 6, 6));
  }
}

// --- editing the selection ---
// Create, move, resize (with mirroring past the opposite edge), rotate,
// group, ungroup and delete, each one undo step.

void TVektPanelTools::EndResizeDrag() {
  // Another command ends a resize drag: its snapshots belong to the
  // selection as it was.
  if (mode_ == tmResize || mode_ == tmResizeFonts) SetToolMode(idleMode_);
}

// Defaults to the active scheme and layer, and throws when either is missing or the layer is
// invisible, not selectable, read-only or fixed. Zero width or height means the control's own
// size; the far edges are clamped sums, so they cannot overflow.
TVektControl* TVektPanelTools::CreateControl(const TVektControlClass* controlClass, int32_t left, int32_t top,
                                             int32_t width, int32_t height, TVektCustomScheme* scheme,
                                             TVektLayer* layer, bool snap) {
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
  // Reopens only when the history is idle and its last step is this very control's creation group;
  // the guard closes it again on every way out.
  if (h && h->State() == hsIdle && h->Position() >= 0 && h->Position() == h->Count() - 1) {
    auto* g = dynamic_cast<TControlCreateHistoryGroup*>(h->GetAction(h->Position()));
    if (g && g->ControlId() == control->GetID()) reopened = h->ReopenLastGroup();
  }
  TFinally end{[&] {
    if (reopened) h->EndAction();
  }};
  int32_t w = width ? width : control->GetWidth(), hh = height ? height : control->GetHeight();
  TRect r = Rect(left, top, ClampedSum(left, w), ClampedSum(top, hh));
  TVektGrid* grid = panel_->Grid();
  if (snap && grid && grid->SnapToGrid) {
    TPoint delta{};
    grid->SnapDelta(r, delta, hdNone);
    r = OffsetRect(r, delta.X, delta.Y);
  }
  // The hook sees the rectangle before it is applied.
  if (OnControlCreate) OnControlCreate(panel_, control, r);
  control->SetDocRect(r);
  return control;
}

void TVektPanelTools::MoveSelected(int32_t dx, int32_t dy) {
  // A zero move or an empty selection does nothing.
  if ((dx == 0 && dy == 0) || panel_->SelectedCount() == 0) return;
  EndResizeDrag();
  THistory* h = panel_->History();
  // Inside a recorded drag the group opened by StartMode takes the move; otherwise the move is its
  // own size-and-move step.
  bool inDrag = (mode_ == tmMove || mode_ == tmResize || mode_ == tmResizeFonts) && h && h->State() == hsRecording;
  const THistoryActionClass* group = inDrag ? nullptr : &TPanelSizeMoveHistoryGroup::Class;
  BeginSelectionUpdate(true, group);
  TFinally end{[&] { EndSelectionUpdate(true, group); }};
  std::vector<TVektControl*> selected;
  for (int i = 0; i < panel_->SelectedCount(); ++i) selected.push_back(panel_->Selected(i));
  for (TVektControl* c : selected) {
    // Only controls directly in a scheme move; positions are clamped sums.
    if (!c->Parent() || !c->Parent()->Is(&TVektCustomScheme::Class)) continue;
    c->BeginUpdate();
    TFinally endUpdate{[c] { c->EndUpdate(); }};
    if (dx) c->SetLeft(ClampedSum(c->GetLeft(), dx));
    if (dy) c->SetTop(ClampedSum(c->GetTop(), dy));
  }
}

void TVektPanelTools::RotateSelected(const TVektTransformParams& params) {
  if (panel_->SelectedCount() == 0) return;
  EndResizeDrag();
  TVektTransformParams p = params;
  // Quarter turns only; halves round to even (135 gives 180, 45 gives 0).
  p.Angle = static_cast<int32_t>(std::nearbyint((params.Angle % 360) / 90.0)) * 90;
  BeginSelectionUpdate(true, &TPanelSizeMoveHistoryGroup::Class);
  TFinally end{[&] { EndSelectionUpdate(true, &TPanelSizeMoveHistoryGroup::Class); }};
  std::vector<TVektControl*> selected;
  for (int i = 0; i < panel_->SelectedCount(); ++i) selected.push_back(panel_->Selected(i));
  for (TVektControl* c : selected) {
    // Controls on read-only layers keep their place.
    if (c->Layer() && c->Layer()->ReadOnly()) continue;
    c->TransformAll(p);
  }
}

void TVektPanelTools::ResizeSelection(int32_t dx, int32_t dy, bool scaleFonts, int handle, bool snap,
                                      bool keepAspect) {
  // Handles outside the corner range are ignored. Outside a resize drag, the resize mode is
  // entered for the call and left afterwards. resizeScalesFonts_ holds scaleFonts for the duration
  // and then gets its old value back.
  if (panel_->SelectedCount() == 0 || handle < hdTopLeft || handle > hdBottomRight) return;
  bool ownMode = mode_ != tmResize && mode_ != tmResizeFonts;
  int previous = mode_;
  if (ownMode) SetToolMode(tmResize);
  TFinally back{[&] {
    if (ownMode) SetToolMode(previous);
  }};
  bool scalesFonts = resizeScalesFonts_;
  resizeScalesFonts_ = scaleFonts;
  TFinally unpublish{[&] { resizeScalesFonts_ = scalesFonts; }};
  // A control selected after the resize began has no snapshot yet: the
  // resize starts again from the selection as it is now.
  bool fresh = true;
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
  // Every step scales from the start rectangle, never from the current bounds.
  const TRect s = resizeStart_;
  TVektGrid* grid = panel_->Grid();
  if (snap && grid && grid->SnapToGrid) {
    TVektSnaps style = grid->SnapStyle();
    // Snapping to any edge turns on all four edges; centre snapping is kept as it was.
    if (style & (snLeft | snTop | snRight | snBottom)) style = (snLeft | snTop | snRight | snBottom) | (style & snCenter);
    TPoint delta = Point(dx, dy);
    grid->Snap(s, delta, grid->HorzSize(), grid->VertSize(), 0, 0, handle, style);
    dx = delta.X;
    dy = delta.Y;
  }
  // An edge handle moves one axis only.
  if (handle == hdTop || handle == hdBottom) dx = 0;
  if (handle == hdLeft || handle == hdRight) dy = 0;
  int32_t w = s.Right - s.Left, h = s.Bottom - s.Top;
  bool right = handle == hdTopRight || handle == hdRight || handle == hdBottomRight;
  bool left = handle == hdTopLeft || handle == hdLeft || handle == hdBottomLeft;
  bool bottom = handle >= hdBottomLeft, top = handle <= hdTopRight;
  // A right handle adds dx, a left one subtracts it. Example: width 100 with the left handle moved
  // 30 gives 70; moved 150, it gives -50, a mirrored selection.
  int32_t nw = right ? w + dx : left ? w - dx : w;
  int32_t nh = bottom ? h + dy : top ? h - dy : h;
  // The smaller scale wins. Example: 100 by 50 dragged to 200 by 60 implies height 100; 60 is
  // less, so the width becomes 60 * 100 / 50 = 120.
  if (keepAspect && w != 0 && h != 0) {
    int32_t impliedH = static_cast<int32_t>(std::llround(static_cast<long double>(std::abs(nw)) * h / w));
    if (std::abs(nh) >= impliedH) nh = Sign(nh) * impliedH;
    else nw = Sign(nw) * static_cast<int32_t>(std::llround(static_cast<long double>(std::abs(nh)) * w / h));
  }
  THistory* hist = panel_->History();
  bool opened = false;
  // Continues the open resize group, or this drag's own last step when it is the last in the
  // history, or begins a new one tagged with the session. DX, DY and Handle keep the latest call's
  // values; Moved stays true once any call moved an edge.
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
      g->DX = dx;
      g->DY = dy;
      g->Moved = g->Moved || dx != 0 || dy != 0;
      g->Handle = handle;
      g->KeepAspect = keepAspect;
      g->ScaleFonts = scaleFonts;
      g->FontsTool = mode_ == tmResizeFonts;
    }
  }
  // Declared before the selection bracket, so the bracket ends before the step closes.
  TFinally closeStep{[&] {
    if (opened) hist->EndAction();
  }};
  BeginSelectionUpdate(false, nullptr);
  TFinally end{[&] { EndSelectionUpdate(false, nullptr); }};
  // Past the opposite edge the selection mirrors about its centre.
  bool flipX = nw < 0, flipY = nh < 0;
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
  if (left) l = flipX ? s.Right : s.Right - aw;
  else if (right && flipX) l = s.Left - aw;
  if (top) t = flipY ? s.Bottom : s.Bottom - ah;
  else if (bottom && flipY) t = s.Top - ah;
  // A zero start size keeps factor 1.
  long double kx = w == 0 ? 1.0L : static_cast<long double>(aw) / std::abs(w);
  long double ky = h == 0 ? 1.0L : static_cast<long double>(ah) / std::abs(h);
  auto scaled = [](int32_t v, long double k) { return static_cast<int32_t>(std::llround(v * k)); };
  int total = 0, done = 0;
  // Progress is reported only with a handler and more than 500 controls, every 50 controls.
  bool progress = static_cast<bool>(panel_->OnProgress);
  if (progress)
    for (int i = 0; i < panel_->SelectedCount(); ++i) total += TVektPanel::CountControls(panel_->Selected(i));
  progress = progress && total > 500;
  if (progress) panel_->OnProgress(panel_, 0, ppUnknown);
  std::vector<TVektControl*> stack;
  // Pushed backwards so the first selected control comes out first; the walk is depth-first.
  for (int i = panel_->SelectedCount() - 1; i >= 0; --i) stack.push_back(panel_->Selected(i));
  while (!stack.empty()) {
    TVektControl* c = stack.back();
    stack.pop_back();
    ++done;
    if (progress && done % 50 == 0) panel_->OnProgress(panel_, done * 100 / total, ppUnknown);
    // Read-only layers keep the control but still visit its children.
    if (c->Layer() && c->Layer()->ReadOnly()) {
      for (int j = c->Count() - 1; j >= 0; --j) stack.push_back(c->Children(j));
      continue;
    }
    TRect r = c->TransformRect();  // relative to the start rectangle's top-left
    // Snapshots are relative to the start rectangle, so a flip mirrors them inside it: with width
    // 100, 10 to 30 becomes 70 to 90.
    if (flipX) r = Rect(w - r.Right, r.Top, w - r.Left, r.Bottom);
    if (flipY) r = Rect(r.Left, h - r.Bottom, r.Right, h - r.Top);
    TRect now = c->GetDocRect();
    TRect n = Rect(l + scaled(r.Left, kx), t + scaled(r.Top, ky), l + scaled(r.Right, kx), t + scaled(r.Bottom, ky));
    // A read-only width or height on the control or any ancestor below the scheme keeps that axis
    // as it is.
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
    // Children follow a move with their parent, so they are rescaled only when the size changed.
    if (after.Width() != now.Width() || after.Height() != now.Height())
      for (int j = c->Count() - 1; j >= 0; --j) stack.push_back(c->Children(j));
  }
  if (progress) panel_->OnProgress(panel_, 100, ppUnknown);
}

TVektControl* TVektPanelTools::GroupSelected(const TVektControlClass* groupClass) {
  // Needs two or more selected controls, all on one writable layer under one parent, and at least
  // two of them not connectors; otherwise nothing is grouped.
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
  std::sort(members.begin(), members.end(),
            [parent](TVektControl* a, TVektControl* b) { return parent->IndexOf(a) < parent->IndexOf(b); });
  // Members are in sibling order. The group goes where the topmost member ends up once the members
  // leave: members at 2, 5 and 7 give 5, just below the siblings that were above 7.
  int highest = parent->IndexOf(members.back());
  int target = highest - static_cast<int>(members.size()) + 1;
  TRect bounds{};
  for (size_t i = 0; i < members.size(); ++i) {
    TRect d = NormalizeRect(members[i]->GetDocRect());
    bounds = i == 0 ? d
                    : Rect(std::min(bounds.Left, d.Left), std::min(bounds.Top, d.Top), std::max(bounds.Right, d.Right),
                           std::max(bounds.Bottom, d.Bottom));
  }
  // Taken before anything changes, so undo can put routes and places back.
  TGroupUngroupHistoryAction::TConnectorShapes routes = TGroupUngroupHistoryAction::CaptureConnectors(parent);
  TGroupUngroupHistoryAction::TPlaces places = TGroupUngroupHistoryAction::CapturePlaces(members);
  TVektControl* group = nullptr;
  {
    // The steps are not recorded one by one; a single group action is recorded afterwards.
    TNoRecording off(panel_->History());
    const TVektControlClass* cls = groupClass ? groupClass : &TVektGroup::Class;
    group = cls->Create(panel_, parent, layer);
    group->SetDocRect(bounds);
    BeginSelectionUpdate(false, nullptr);
    TFinally end{[&] { EndSelectionUpdate(false, nullptr); }};
    group->BeginGroupUpdate();
    {
      plat::OnFailure undo("Ending the group update after a failed TVektPanelTools::GroupSelected", [&] {
        group->EndGroupUpdate();
      });
      for (TVektControl* c : members) {
        // It stays where it is: its link points too.
        TRect d = c->GetDocRect();
        c->FreezeLinks();
        TFinally unfreeze{[c] { c->UnfreezeLinks(); }};
        group->AddChild(c);
        TRect g = group->GetDocRect();
        // Members become relative to the group's rectangle.
        c->SetLeft(d.Left - g.Left);
        c->SetTop(d.Top - g.Top);
      }
    }
    group->EndGroupUpdate();
    if (auto* g = dynamic_cast<TVektGroup*>(group)) g->Realign();
    parent->ChangeOrder(parent->IndexOf(group), std::clamp(target, 0, parent->Count() - 1));
    group->SetVisible(true);
    UnselectAll();
    Select(group);
  }
  // The recorded action receives the state from before grouping.
  if (THistory* h = panel_->History())
    if (auto* a = dynamic_cast<TControlGroupHistoryAction*>(h->RecordAction(&TControlGroupHistoryAction::Class, group)))
      a->SetUngrouped(std::move(routes), std::move(places));
  return group;
}

// Each group is recorded before it changes. Its children move out backwards, each to the group's
// index, so their order stays: with the group at 3 and children A, B, C, they end at 3, 4 and 5
// with the group at 6. They are then selected in their former order.
bool TVektPanelTools::UngroupSelected() {
  bool dissolved = false;
  EndResizeDrag();
  BeginSelectionUpdate(false, &TPanelUngroupControlsHistoryGroup::Class);
  TFinally end{[&] { EndSelectionUpdate(false, &TPanelUngroupControlsHistoryGroup::Class); }};
  std::vector<TVektControl*> groups;
  for (int i = 0; i < panel_->SelectedCount(); ++i)
    if (panel_->Selected(i)->CanUngroup()) groups.push_back(panel_->Selected(i));
  for (TVektControl* group : groups) {
    if (THistory* h = panel_->History()) h->RecordAction(&TControlUngroupHistoryAction::Class, group);
    TVektControl* parent = group->Parent();
    TVektLayer* layer = group->Layer();
    if (!layer || !parent) continue;
    TNoRecording off(panel_->History());
    int place = parent->IndexOf(group);
    TRect p = parent->GetDocRect();
    std::vector<TVektControl*> children;
    group->BeginGroupUpdate();
    {
      plat::OnFailure undo("Ending the group update after a failed TVektPanelTools::UngroupSelected", [&] {
        group->EndGroupUpdate();
      });
      for (int i = group->Count() - 1; i >= 0; --i) {
        TVektControl* c = group->Children(i);
        TRect d = c->GetDocRect();
        c->FreezeLinks();
        TFinally unfreeze{[c] { c->UnfreezeLinks(); }};
        parent->AddChild(c);
        // Positions become relative to the parent again.
        c->SetLeft(d.Left - p.Left);
        c->SetTop(d.Top - p.Top);
        c->SetLayer(layer);
        parent->ChangeOrder(parent->IndexOf(c), place);
        children.push_back(c);
      }
    }
    group->EndGroupUpdate();
    Unselect(group);
    group->Destroy();
    for (auto it = children.rbegin(); it != children.rend(); ++it) Select(*it);
    dissolved = true;
  }
  return dissolved;
}

void TVektPanelTools::DeleteSelected() {
  // One destroy group takes every deletion. The panel unselects each control directly, so no tool
  // mode changes.
  if (panel_->SelectedCount() == 0) return;
  EndResizeDrag();
  BeginSelectionUpdate(false, &TPanelDestroyControlsHistoryGroup::Class);
  TFinally end{[&] { EndSelectionUpdate(false, &TPanelDestroyControlsHistoryGroup::Class); }};
  while (panel_->SelectedCount() > 0) {
    TVektControl* c = panel_->Selected(panel_->SelectedCount() - 1);
    panel_->Unselect(c);
    c->Destroy();
  }
}

// --- drag and drop between panels ---
// The selection travels as copies in a group held by a drag object; the
// window library's drag carries only a token naming that object, so only
// panels of this process exchange controls.

TVektDragObject* TVektPanelTools::BeginDragSelection(int x, int y) {
  // Saves the selection in text form and loads copies into a new group that has no parent, with
  // recording off. The group's identifier is 0 and read-only, so AssignNewID never gives it one.
  if (panel_->SelectedCount() == 0) return nullptr;
  QByteArray data;
  {
    QBuffer out(&data);
    out.open(QIODevice::WriteOnly);
    std::unique_ptr<TVektFiler> filer = panel_->CreateFiler(&out, ppCopy, false);
    bool binary = panel_->SaveAsBinary;
    // Binary saving is switched off for the copy and restored by the guard.
    panel_->SaveAsBinary = false;
    TFinally restore{[&] { panel_->SaveAsBinary = binary; }};
    panel_->SaveToFiler(*filer, 1);
  }
  TRect bounds = SelectionBounds();
  THistory* h = panel_->History();
  h->DisableRecording();
  TFinally enable{[h] { h->EnableRecording(); }};
  auto* group = TVektControl::New<TVektGroup>(panel_);
  group->SetID(0);
  group->IDProp()->SetFlags(group->IDProp()->Flags() | pfReadOnly);
  {
    plat::OnFailure undo("Undoing TVektPanelTools::BeginDragSelection", [&] { group->Destroy(); });
    {
      // The copies load where the originals are, so that the links among
      // them resolve with their link points in place (a paste's relinking).
      QBuffer in(&data);
      in.open(QIODevice::ReadOnly);
      TVektFiler filer(&in);
      // The loading bracket resolves the references among the copies when it closes.
      panel_->BeginLoading();
      TFinally endLoading{[this] { panel_->EndLoading(); }};
      std::string line;
      while (filer.ReadLine(line)) {
        // Reading stops at the first line starting with "end"; each line starting with "object"
        // loads one control.
        if (StrBeginsWith(line, "end")) break;
        if (StrBeginsWith(line, "object")) panel_->LoadControl(filer, group, true, line);
      }
    }
    // Then they become relative to the selection's top-left, and the group
    // takes its place there: the linked controls carry their link points
    // both ways, so every end stays on its control.
    group->BeginGroupUpdate();
    TFinally endUpdate{[group] { group->EndGroupUpdate(); }};
    for (int i = 0; i < group->Count(); ++i) {
      TVektControl* c = group->Children(i);
      c->BeginUpdate();
      TFinally end{[c] { c->EndUpdate(); }};
      c->SetLeft(c->GetLeft() - bounds.Left);
      c->SetTop(c->GetTop() - bounds.Top);
    }
    group->SetDocRect(bounds);
  }
  // The copies have no identity until they land.
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(group, rec); c; c = NextPassControl(rec, false))
    if (c != group) c->SetID(0);
  group->SetName("DragGroup");
  TPoint p = ToDoc(x, y);
  // The grab point is relative to the selection's top-left.
  return new TVektDragObject(group, Point(p.X - bounds.Left, p.Y - bounds.Top), panel_);
}

TVektDragObject* TVektPanelTools::StartDrag(int x, int y) {
  // Without a hook the selection is dragged; a hook may supply another drag object, or none.
  if (!OnStartDrag) return BeginDragSelection(x, y);
  TVektDragObject* drag = nullptr;
  OnStartDrag(panel_, drag);
  return drag;
}

void TVektPanelTools::DragOver(TVektDragObject* drag, int x, int y) {
  if (!drag || !drag->Control()) return;
  drag->DragTo(panel_, x, y);
  // The group is selected once it lies in this panel with a parent.
  if (drag->Control()->Owner() == panel_ && drag->Control()->Parent()) SelectOnly(drag->Control());
}

void TVektPanelTools::DragLeave(TVektDragObject* drag) {
  if (!drag || !drag->Control()) return;
  // The group is unselected before it leaves this panel.
  if (drag->Control()->Owner() == panel_) Unselect(drag->Control());
  drag->DragLeave();
}

bool TVektPanelTools::Drop(TVektDragObject* drag, int x, int y) {
  if (!drag || !drag->Control()) return false;
  drag->DragTo(panel_, x, y);
  TVektGroup* group = drag->Control();
  // Only a group that landed in this panel is dropped.
  if (group->Owner() != panel_ || !group->Parent()) return false;
  THistory* h = panel_->History();
  {
    // Identifiers, release and ungrouping are not recorded; afterwards the selected controls are
    // recorded as created, one step.
    h->DisableRecording();
    TFinally enable{[h] { h->EnableRecording(); }};
    TPassControlRec rec;
    for (TVektControl* c = BeginPassControl(group, rec); c; c = NextPassControl(rec, false))
      if (c->GetID() == 0) panel_->AssignNewID(c);
    SelectOnly(group);
    drag->Release();
    UngroupSelected();
  }
  if (auto* ph = dynamic_cast<TVektPanelHistory*>(h)) ph->RecordSelectedCreated();
  return true;
}

std::unique_ptr<QMimeData> TVektPanelTools::DragMimeData(TVektDragObject* drag) {
  auto data = std::make_unique<QMimeData>();
  // Data is "pid:token"; the token registers the drag in the process map.
  QByteArray token = QByteArray::number(QCoreApplication::applicationPid()) + ":" + QByteArray::number(TokenOf(drag));
  data->setData(kDragMimeType, token);
  return data;
}

TVektDragObject* TVektPanelTools::DragOfMimeData(const QMimeData* data) {
  if (!data || !data->hasFormat(kDragMimeType)) return nullptr;
  QList<QByteArray> parts = data->data(kDragMimeType).split(':');
  bool okPid = false, okToken = false;
  // Another process, a bad number or a missing part gives no drag.
  if (parts.size() != 2 || parts[0].toLongLong(&okPid) != QCoreApplication::applicationPid() || !okPid) return nullptr;
  auto it = Drags().find(parts[1].toULongLong(&okToken));
  return okToken && it != Drags().end() ? it->second : nullptr;
}

void TVektPanelTools::StartWindowDrag(int x, int y) {
  // Finishing the move first closes its history group.
  SetToolMode(idleMode_);
  TVektDragObject* drag = StartDrag(x, y);
  if (!drag) return;
  // The selection leaves only when copies travel with the drag: a host's
  // drag without them must not lose it.
  if (drag->Control()) DeleteSelected();
  auto* qdrag = new QDrag(panel_->viewport());
  qdrag->setMimeData(DragMimeData(drag).release());
  // exec blocks until the drop or cancel; EndDrag then removes the token and finishes the drag.
  qdrag->exec(Qt::CopyAction | Qt::MoveAction);
  EndDrag(drag);
}

void TVektPanelTools::EndDrag(TVektDragObject* drag) {
  if (!drag) return;
  Forget(drag);
  drag->Finished();
}
