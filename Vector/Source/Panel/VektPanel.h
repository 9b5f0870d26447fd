#pragma once
// The window that holds one document and shows it: it owns the layers root,
// the document root with its schemes, the grid, the undo history and the
// selection; converts between document units and client pixels at a zoom
// percentage (Scale, 100 = one pixel per 1000 units); scrolls; paints the
// active scheme through one off-screen image that only grows; shows hints;
// keeps the identity of its controls (identifier pool and index, automatic
// names, the loading bracket with its deferred references); loads, saves
// and pastes documents.
// Client pixel X shows document X' where X = MulDiv(X', Scale, 100000) -
// Origin.X; Origin is the scroll position in scaled-document pixels.
// GUI thread only. Controls are owned by the panel's two roots; the panel
// frees them when it goes.

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "IdPool.h"
#include "NotifyLink.h"
#include "VektCanvas.h"
#include "VektControl.h"
#include "VektFiler.h"
#include "VektPaintList.h"
#include "VektPropRefList.h"

class QMimeData;
class THistory;
class TVektGrid;
class TVektLayer;
class TVektLayers;
class TVektSchemes;
class TVektPanelTools;

enum TVektBorderStyle { bsNone, bsSingle };

class TVektPanel : public QAbstractScrollArea, public TVektPanelLink {
 public:
  static constexpr const char* kMimeType = "application/x-vektorion-controls";
  static constexpr int32_t kMinScale = 1, kMaxScale = 50000;

  explicit TVektPanel(QWidget* parent = nullptr);
  ~TVektPanel() override;

  // --- view and coordinates ---
  int32_t Scale() const override { return scale_; }
  TPoint Origin() const override { return origin_; }
  void SetScale(int32_t value);
  // Zooms to Value keeping the centre of DocRect (or of the window) under
  // the same pixel.
  void ZoomAt(int32_t value, const TRect* docRect = nullptr);
  void SetOrigin(TPoint p);
  void CenterDocument();
  void UpdateScrollRanges();
  void UpdateOrigin();
  void ClientToDoc(int32_t& x, int32_t& y) const;
  using TVektPanelLink::ClientToDoc;
  using TVektPanelLink::DocToClient;
  // The document rectangle of the client area last announced with fnPan.
  const TRect& VisibleDocRect() const { return visibleDocRect_; }
  bool HasWindow() const override { return true; }
  TRect ClientRect() const override;

  // --- settings ---
  TVektBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TVektBorderStyle v);
  bool AutoZoom() const { return autoZoom_; }
  void SetAutoZoom(bool v);
  int32_t DocWidth() const override { return docWidth_; }
  int32_t DocHeight() const override { return docHeight_; }
  void SetDocWidth(int32_t v) override;
  void SetDocHeight(int32_t v) override;
  TColor DocFrameColor() const { return docFrameColor_; }
  TColor DocShadowColor() const { return docShadowColor_; }
  void SetDocFrameColor(TColor v);
  void SetDocShadowColor(TColor v);
  const TVektBrush& DocSpaceBrush() const { return docSpaceBrush_; }
  void SetDocSpaceBrush(const TVektBrush& v);
  bool DocSpaceFill() const { return docSpaceFill_; }
  void SetDocSpaceFill(bool v);
  bool DocClipping() const { return docClipping_; }
  void SetDocClipping(bool v);
  bool ShowDocFrame() const override { return showDocFrame_; }
  void SetShowDocFrame(bool v);
  bool SchemeBkStretch() const override { return schemeBkStretch_; }
  void SetSchemeBkStretch(bool v);
  int32_t HorzExtraSpace() const { return horzExtra_; }
  int32_t VertExtraSpace() const { return vertExtra_; }
  void SetHorzExtraSpace(int32_t v);
  void SetVertExtraSpace(int32_t v);
  bool AutoNames() const override { return autoNames_; }
  bool AutoNameNumbs() const override { return autoNameNumbs_; }
  void SetAutoNames(bool v) { autoNames_ = v; }
  void SetAutoNameNumbs(bool v) { autoNameNumbs_ = v; }
  bool PicturesAutoBuffering() const override { return picturesAutoBuffering_; }
  void SetPicturesAutoBuffering(bool v);
  bool SaveAsBinary = false;
  bool HideSelection = false;
  bool SelectPartialOverlapped = false;
  bool SelectAsFilled() const override { return selectAsFilled_; }
  void SetSelectAsFilled(bool v) { selectAsFilled_ = v; }
  bool ShowEditPointGuide = true;
  bool AutoDragEnabled = false;
  // Panning shows a snapshot (of the whole document with FrostPanFullDoc).
  bool FrostPan = false;
  bool FrostPanFullDoc = false;
  // The panel's background colour (the system's window colour by default).
  TColor Color = clWindow;
  // Grid settings, forwarded to the grid.
  bool ShowGrid() const;
  void SetShowGrid(bool v);
  TVektGrid* Grid() { return grid_; }
  // Corrects Delta so that Rect moved or resized by Handle lands on the
  // panel's grid.
  virtual void SnapRect(const TRect& rect, TPoint& delta, int handle, uint8_t snapStyle);

  // --- structure ---
  TVektLayers* Layers() override { return layers_; }
  TVektSchemes* Schemes() override { return schemes_; }
  TVektLayer* ActiveLayer() override { return activeLayer_; }
  void SetActiveLayer(TVektLayer* layer) override;
  TVektCustomScheme* ActiveScheme() override { return activeScheme_; }
  void SetActiveScheme(TVektCustomScheme* scheme) override;
  THistory* History() override { return history_.get(); }
  const THistoryActionClass* HistoryClass(TVektHistoryClass kind) override;
  // The editing tools: modes, selection operations, marks.
  TVektPanelTools* Tools() { return tools_.get(); }
  int ToolMode() const override;
  bool ResizeScalesFonts() const override;
  bool EditMode() const override { return editMode_; }
  virtual void SetEditMode(bool v) { editMode_ = v; }
  int32_t ConnectorsMinGap() const override { return connectorsMinGap_; }
  virtual void SetConnectorsMinGap(int32_t value) override;
  TNotifyLink& NotifyLink() { return notifyLink_; }

  // --- painting ---
  // Paints Control (null: the active scheme) into Canvas: PaintRect is the
  // part of the canvas to paint, Origin the scaled-document pixel shown at
  // its top-left. Export paints neither background, frame nor marks.
  void PaintTo(TVektCanvas& canvas, const TRect& paintRect, TPoint origin, int32_t scale, TVektControl* control,
               bool clipToRect, bool childrenOnly, bool selectedOnly, bool exportMode, bool deviceBeziers,
               bool foreignCanvas);
  // The engine's nested painting of another panel's control (export mode).
  void PaintTo(TVektCanvas& canvas, const TRect& paintRect, TPoint origin, int32_t scale, TVektControl* control) override {
    PaintTo(canvas, paintRect, origin, scale, control, false, false, false, true, false, true);
  }
  virtual void PaintDocument(TVektCanvas& canvas, TVektControl* control, bool childrenOnly, bool selectedOnly);
  virtual void PaintEmptyFrame(TVektCanvas& canvas, TVektControl* control);
  // The empty frame of the client rectangle R.
  void PaintPlaceholder(TVektCanvas& canvas, const TRect& r) override;
  // Pictures painted for a foreign canvas mask their transparent parts.
  bool PaintUseMask() const override { return ctx_.ForeignCanvas; }
  // A property that could not be loaded: OnPropLoadError, else the
  // engine's exception handler.
  void PropLoadError(TCustomProp* prop, const std::exception& error) override;
  bool InvalidateControl(TVektControl* control) override;
  void InvalidateAll() override;
  void InvalidateDocRect(const TRect& docRect);
  // Between these (nested), changed controls invalidate nothing of their
  // own and the outermost end invalidates the whole window: one repaint for
  // changes to many controls at once, without a walk over each of them.
  void BeginRepaintAll() { ++repaintAllDepth_; }
  void EndRepaintAll();
  virtual void ReleasePictureBuffers(TVektCustomScheme* scheme);
  virtual TVektControl* ControlAtPoint(int32_t x, int32_t y);
  TRect PaintRect() const override { return ctx_.PaintRect; }
  bool IsExporting() const override { return ctx_.Export; }
  bool InPaintMessage() const override { return inPaintMessage_; }
  bool DeviceBeziers() const { return ctx_.DeviceBeziers; }
  bool ForeignCanvas() const { return ctx_.ForeignCanvas; }
  TAlphaBuffer* AlphaBuffer() override { return alphaBuffer_.get(); }
  void PaintScheme(TVektCanvas& canvas, TVektControl* control) override;
  void PaintGrid(TVektCanvas& canvas) override;
  // The window update rectangle not yet painted (client pixels).
  QRect PendingUpdate() const { return pendingUpdate_; }
  // The rectangle of the last window paint and the size of its buffer.
  QRect LastPaintRect() const { return lastPaintRect_; }
  QSize BufferSize() const { return buffer_.size(); }
  const TVektPaintList& PaintList() const { return paintList_; }

  // --- hints ---
  // The control whose hint is shown for the mouse at client (X, Y), as the
  // mouse move finds it; null when no hint applies.
  TVektControl* HintControlAt(int x, int y);
  // The rich text the tooltip shows for Control: its hint decoded and
  // escaped (tooltips render markup). Empty when none is to be shown.
  QString HintTextOf(TVektControl* control);
  virtual void DoNeedHint(bool& isNeedHint);
  virtual void DoShowHint(std::string& hintText, bool& isShowHint);
  // In view mode a click on a control with a Reference jumps there
  // (OnRefJump may take it over); else OnClick.
  virtual void Click();
  bool RefJump(TVektControl* control) override { return OnRefJump && OnRefJump(control); }
  TVektControl* MouseControl() const { return mouseControl_; }
  TVektControl* DeepMouseControl() const { return deepMouseControl_; }
  virtual void SetMouseControl(TVektControl* control, TVektControl* deepControl);
  virtual void DoMouseControlChange();

  // --- notifications and identity ---
  void DoNotify(TVektControl* control, uint8_t notify) override;
  void DoPropBeforeChanged(TVektControl* control, TCustomProp* prop) override;
  void DoPropChanged(TVektControl* control, TCustomProp* prop) override;
  bool Modified = false;
  void AssignNewID(TVektControl* control) override;
  bool ChangeID(TVektControl* control, uint32_t oldId) override;
  bool UseID(uint32_t id) override { return pool_.Use(id); }
  void ReleaseID(uint32_t id) override { pool_.Release(id); }
  // Within: the subtree to search (null: the whole panel).
  TVektControl* FindControlByID(uint32_t id, TVektControl* within);
  TVektControl* FindControlByID(uint32_t id) override { return FindControlByID(id, nullptr); }
  void AddParentless(TVektControl* control) override;
  void RemoveParentless(TVektControl* control) override;
  TVektControl* FindParentlessByID(uint32_t id);
  const std::vector<TVektControl*>& Parentless() const { return parentless_; }
  bool IsOutsideDocument(TVektControl* control);
  void GenerateAutoName(TVektControl* control, TVektControl* scope, std::string& name, bool withNumber) override;
  static int CountControls(TVektControl* control);
  bool IsLoading() const override { return loadingCount_ > 0; }
  void BeginLoading() override;
  void EndLoading() override;
  TPropRefList* RefList() override { return &refs_; }
  bool IsDestroying() const override { return destroying_; }
  void EmptyDocument();
  void NewDocument();

  // --- selection ---
  bool IsSelected(const TVektControl* control) const override { return selectedSet_.count(control) > 0; }
  void Select(TVektControl* control) override;
  void Unselect(TVektControl* control) override;
  void UnselectAll();
  int SelectedCount() const { return static_cast<int>(selection_.size()); }
  TVektControl* Selected(int index) const { return selection_[static_cast<size_t>(index)]; }
  void BeginSelectionUpdate();
  void EndSelectionUpdate();

  // --- documents ---
  // The filer's progress goes to OnProgress; the caller frees the filer.
  std::unique_ptr<TVektFiler> CreateFiler(QIODevice* stream, TVektFilerProcess process, bool binary);
  // Mode 0: a whole document; 1: clipboard data pasted into the active
  // scheme. Raises EReadError "Data format error" for data of neither kind.
  bool LoadFromStream(QIODevice* stream, int mode);
  virtual bool LoadFromFiler(TVektFiler& filer, int mode);
  TVektControl* LoadControl(TVektFiler& filer, TVektControl* parent, bool flag, const std::string& line) override;
  // Mode 0: the document (or Control); 1: the selection. False when nothing
  // was written.
  bool SaveToFiler(TVektFiler& filer, int mode, bool childrenOnly = false, TVektControl* control = nullptr);
  // Copies Source's whole document into this panel.
  void Assign(TVektPanel& source);
  virtual bool CanPaste(bool ownFormatOnly);
  virtual void PasteFromClipboard(bool ownFormatOnly);
  // Pastes from Data as from the clipboard.
  void PasteFromMimeData(const QMimeData* data, bool ownFormatOnly);
  // The selection as clipboard data under the engine's MIME type (null with
  // nothing selected); the host puts it on the clipboard.
  std::unique_ptr<QMimeData> CopySelection();
  // CopySelection onto the application's clipboard; false with nothing
  // selected.
  bool CopyToClipboard();

  // --- events ---
  std::function<void(TVektPanel* sender, TVektControl* control, uint8_t notify)> OnNotify;
  std::function<void(TVektControl* control, TCustomProp* prop)> OnPropBeforeChanged;
  std::function<void(TVektControl* control, TCustomProp* prop)> OnPropChanged;
  std::function<void(TVektPanel* sender)> OnMouseControlChange;
  std::function<void(TVektCanvas& canvas, TVektControl* control, bool childrenOnly, bool selectedOnly)> OnPaintScheme;
  std::function<void(TVektCanvas& canvas, TVektControl* control, bool childrenOnly, bool selectedOnly)> OnPaintOver;
  std::function<void(TVektPanel* sender, int progress, TVektFilerProcess process)> OnProgress;
  std::function<void(TVektPanel* sender, bool& isNeedHint)> OnNeedHint;
  std::function<void(TVektPanel* sender, TVektControl* hintControl, std::string& hintText, bool& isShowHint)> OnShowHint;
  std::function<void(TVektPanel* sender, const std::exception& error)> OnPropLoadError;
  std::function<bool(TVektControl* control)> OnRefJump;
  std::function<void(TVektPanel* sender)> OnClick;
  std::function<void(TVektPanel* sender)> OnBeginSelectionUpdate;
  std::function<void(TVektPanel* sender)> OnEndSelectionUpdate;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FillPaintRect(TVektCanvas& canvas, TColor color);
  void PaintFrame(TVektCanvas& canvas, int32_t w, int32_t h);
  void PaintDocSpace(TVektCanvas& canvas, int32_t w, int32_t h);
  void InvalidateClient(const QRect& r);
  void UpdateHint(int x, int y);
  void ReportProgress(TVektFiler* filer, int progress, TVektFilerProcess process);
  TVektControl* CreateShapeForPaste(const char* className);
  void CentreInView(TVektControl* control);

  TVektBorderStyle borderStyle_ = bsSingle;
  int32_t docWidth_ = 320000, docHeight_ = 240000;
  TColor docFrameColor_ = clBlack, docShadowColor_ = 0x808080;
  TVektBrush docSpaceBrush_;
  bool docSpaceFill_ = false, docClipping_ = false, schemeBkStretch_ = false, showDocFrame_ = true;
  bool selectAsFilled_ = false;
  bool autoZoom_ = false, autoNames_ = true, autoNameNumbs_ = false, picturesAutoBuffering_ = false;
  int32_t horzExtra_ = 0, vertExtra_ = 0;
  int32_t connectorsMinGap_ = 8000;
  bool editMode_ = false;

  TVektLayers* layers_ = nullptr;
  TVektSchemes* schemes_ = nullptr;
  TVektGrid* grid_ = nullptr;
  TVektLayer* activeLayer_ = nullptr;
  TVektCustomScheme* activeScheme_ = nullptr;
  std::unique_ptr<THistory> history_;
  std::unique_ptr<TAlphaBuffer> alphaBuffer_;
  TNotifyLink notifyLink_{this};

  std::vector<TVektControl*> selection_;
  std::unordered_set<const TVektControl*> selectedSet_;
  int selectionUpdate_ = 0;

  TIdPool pool_;
  TVektControl* receivingId_ = nullptr;
  std::vector<TVektControl*> parentless_;
  int loadingCount_ = 0;
  // Set while a finished load resolves references: the whole window is invalidated right after.
  bool repaintAllFollows_ = false;
  int repaintAllDepth_ = 0;
  TPropRefList refs_;
  bool destroying_ = false;
  int loadMode_ = 0;
  TVektFilerProcess process_ = ppUnknown;

  TVektControl* mouseControl_ = nullptr;
  TVektControl* deepMouseControl_ = nullptr;
  TVektControl* hintControl_ = nullptr;

  int32_t scale_ = 100;
  TPoint origin_;
  TRect visibleDocRect_;
  TVektPaintContext ctx_;
  TVektPaintList paintList_;
  int canvasLock_ = 0;
  bool inPaintMessage_ = false;
  QImage buffer_;
  QRect pendingUpdate_;
  QRect lastPaintRect_;
  std::unique_ptr<TVektPanelTools> tools_;
};
