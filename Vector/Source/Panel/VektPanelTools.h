#pragma once
// How a panel reacts to the mouse and the keyboard: the tool modes, the
// cursor, the selection with its marks and handles, and the editing of the
// selection (create, move, resize, flip, rotate, group, ungroup, delete,
// path points, linking connector ends) with every command undoable.
// Owned by its panel, which forwards its viewport's events; GUI thread only.
// Controls are never kept across calls: the edited control is the one
// selected control when it has path points.

#include <QObject>
#include <QPoint>
#include <QCursor>
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "PathTypes.h"
#include "VektEditPointGuide.h"
#include "VektToolIds.h"
#include "VektTransform.h"
#include "VektTypes.h"

class QPainter;
class TVektControl;
class TVektCustomScheme;
class TVektLayer;
class TVektPanel;
class TVektDragObject;
class QMimeData;
struct THistoryActionClass;
struct TVektControlClass;

enum TVektToolMode : uint8_t {
  tmSelect = 0, tmRubberBand = 1, tmZoom = 2, tmZoomRect = 3, tmOverMark = 4, tmMove = 5, tmOverHandle = 6,
  tmResize = 7, tmResizeFonts = 8, tmPointEdit = 9, tmNodeBand = 10, tmMovePoints = 11, tmDragSegment = 12,
  tmReturn = 13, tmPan = 14, tmPanning = 15
};

// The modifier keys the tools look at.
enum : uint8_t { ssShift = 1, ssCtrl = 2, ssAlt = 4, ssLeft = 8 };

class TVektPanelTools : public QObject {
 public:
  explicit TVektPanelTools(TVektPanel* panel);
  ~TVektPanelTools() override;

  // --- tool modes and cursor ---
  int ToolMode() const { return mode_; }
  int IdleMode() const { return idleMode_; }
  void SetToolMode(int mode);
  // The cursor identifier last chosen: a TVektCursor, or what OnUpdateCursor
  // made of it.
  int Cursor() const { return cursor_; }
  void UpdateCursor();

  // --- selection ---
  bool Select(TVektControl* control);
  bool Unselect(TVektControl* control);
  void UnselectAll();
  void SelectOnly(TVektControl* control);
  void BeginSelectionUpdate(bool withResize, const THistoryActionClass* groupClass);
  void EndSelectionUpdate(bool withResize, const THistoryActionClass* groupClass);
  // The union of the selected controls' document rectangles; empty without
  // a selection.
  TRect SelectionBounds() const;
  // The eight handles in client pixels; empty without handles.
  QRegion HandlesRegion() const;
  int HandleAtPoint(int x, int y) const;
  // The anchor mark squares of the selection, client pixels.
  QRegion MarksRegion() const;

  // --- operations ---
  TVektControl* CreateControl(const TVektControlClass* controlClass, int32_t left, int32_t top, int32_t width,
                              int32_t height, TVektCustomScheme* scheme = nullptr, TVektLayer* layer = nullptr,
                              bool snap = false);
  void MoveSelected(int32_t dx, int32_t dy);
  // ScaleFonts holds for the controls during the call only.
  void ResizeSelection(int32_t dx, int32_t dy, bool scaleFonts, int handle, bool snap, bool keepAspect);
  // True inside a ResizeSelection that scales fonts.
  bool ResizeScalesFonts() const { return resizeScalesFonts_; }
  void RotateSelected(const TVektTransformParams& params);
  TVektControl* GroupSelected(const TVektControlClass* groupClass = nullptr);
  bool UngroupSelected();
  void DeleteSelected();

  // --- point editing ---
  TVektControl* EditControl() const;
  void SetEditControl(TVektControl* control);
  void SelectNode(int index, bool value);
  void UnselectAllNodes();
  bool IsNodeSelected(int index) const;
  int SelectedNodeCount() const { return selectedNodes_; }
  const TVektEditPointGuide& Guide() const { return guide_; }
  // The link target of a dragged connector end: control (null: none) and
  // its link point index.
  TVektControl* LinkTarget() const { return linkControl_; }
  int LinkTargetIndex() const { return linkIndex_; }

  // --- drag and drop between panels of this process ---
  static constexpr const char* kDragMimeType = "application/x-vektorion-drag";
  // Copies the selection into a new drag object held at client (X, Y);
  // null without a selection. The caller ends it with Finished.
  TVektDragObject* BeginDragSelection(int x, int y);
  // The drag object for a drag of the selection starting at client (X, Y):
  // the host's OnStartDrag decides when it is set, otherwise a copy of the
  // selection (BeginDragSelection). Null: no drag.
  TVektDragObject* StartDrag(int x, int y);
  // The drag object is over this panel at client (X, Y).
  void DragOver(TVektDragObject* drag, int x, int y);
  void DragLeave(TVektDragObject* drag);
  // Drops the copies here as ordinary controls, selected, one undo step;
  // false when this panel cannot take them (no active scheme).
  bool Drop(TVektDragObject* drag, int x, int y);
  // The drag's token for the window library's drag; only panels of this
  // process can read it back.
  static std::unique_ptr<QMimeData> DragMimeData(TVektDragObject* drag);
  static TVektDragObject* DragOfMimeData(const QMimeData* data);
  // Ends a drag: its token is forgotten and the object freed.
  static void EndDrag(TVektDragObject* drag);

  // --- input (client pixels; ss* bits) ---
  void MouseDown(int x, int y, uint8_t shift, bool leftButton = true);
  void MouseMove(int x, int y, uint8_t shift);
  void MouseUp(int x, int y, uint8_t shift);
  void ShiftChanged(uint8_t shift);
  // Draws the marks over a painted client area.
  void PaintMarks(QPainter& painter);
  // While panning with FrostPan: draws the snapshot over Rect of the
  // viewport instead of the document; false when there is none.
  bool PaintFrost(const QRect& rect);
  // The snapshot's size in pixels; empty when there is none.
  QSize FrostSize() const { return frost_.size(); }
  // The largest snapshot of the whole document (the picture bound); a
  // larger one covers the visible area only.
  static constexpr int64_t kMaxFrostPixels = 64ll * 1024 * 1024;
  // The rubber band in document units.
  const TRect& RubberBand() const { return band_; }

  std::function<void(TVektPanel* sender, int& cursor)> OnUpdateCursor;
  std::function<void(TVektPanel* sender)> OnToolMode;
  std::function<void(TVektPanel* sender, TVektControl* control, TRect& rect)> OnControlCreate;
  // A drag starts: Drag comes in null; the host may supply its own object
  // (heap-allocated, taken over and freed through Finished when the drag
  // ends) or leave it null to refuse the drag.
  std::function<void(TVektPanel* sender, TVektDragObject*& drag)> OnStartDrag;
  // The host's image for a positive cursor identifier.
  std::function<QCursor(int cursor)> CursorImage;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FinishMode(int mode);
  void StartMode(int mode);
  void UpdateHover(int x, int y);
  void UpdateLinkTarget();
  void ToggleInBand();
  void ToggleNodesInBand();
  TPoint ToDoc(int x, int y) const;
  bool EditLayerMoveable() const;
  void PointEditClick(int x, int y, uint8_t shift);
  void ApplyLinkTarget();
  void RefreshMarks();
  QRect MarkRect(TPoint anchor) const;
  void SyncNodeArray();
  void StartWindowDrag(int x, int y);
  void EndResizeDrag();
  int NodeAtPoint(int x, int y) const;
  bool ControlPointShown(int index) const;
  void SnapPoint(TPoint& p) const;

  TVektPanel* panel_;
  uint8_t mode_ = tmSelect, idleMode_ = tmSelect;
  int cursor_ = vcDefault;
  int selectionDepth_ = 0;
  std::vector<bool> openedGroups_;  // per open selection update: it opened a history group
  // Point editing.
  TVektControl* edited_ = nullptr;
  TSelectedArray nodes_;
  int selectedNodes_ = 0;
  TVektEditPointGuide guide_;
  int draggedPoint_ = -1;
  int segment_ = -1, segmentNext_ = -1;
  double segmentT_ = 0;
  bool overMark_ = false, overCurve_ = false, overSegment_ = false, ctrlInPointEdit_ = false;
  // Mouse.
  QPoint last_;
  uint8_t shift_ = 0;
  TPoint start_;       // document point where the drag began
  TPoint lastDoc_;     // document point of the last move step
  TPoint grab_;        // the move's grab offset
  TPoint moved_;       // what the current drag has applied so far
  int hoverNode_ = -1;
  TRect band_;
  TRect resizeStart_;
  bool scaleFonts_ = false;        // the resize drag's font scaling (mode 8 or Shift)
  bool resizeScalesFonts_ = false;  // published for one ResizeSelection call
  int handle_ = hdNone;
  bool flippedX_ = false, flippedY_ = false;
  // The resize's undo step is open only during each resize call, so that
  // other commands never land in it; one resize drag is one step.
  int32_t resizeSession_ = 1;
  // Link target of a dragged connector end.
  TVektControl* linkControl_ = nullptr;
  int linkIndex_ = -1;
  TPoint linkPoint_;
  TVektDragObject* dragOver_ = nullptr;  // the drag over this panel now
  // Pan.
  QImage frost_;
  TPoint frostOrigin_;  // the scaled-document pixel at the snapshot's top-left
  TPoint panStartOrigin_;
  QPoint panStartMouse_;
};
