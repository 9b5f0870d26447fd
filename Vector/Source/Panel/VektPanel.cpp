/*
 * Shows a vector document in a scroll area and maps client pixels to the scaled document through
 * origin_ (the scaled-document pixel at the viewport's top left) and scale_. Scroll bar values
 * equal the origin plus the extra space, and UpdateScrollRanges and UpdateOrigin keep the bars,
 * the origin and the visible rectangle in step. A repaint goes from paintEvent to PaintTo, which
 * draws the fill, frame, document and surrounding space into a buffer that is then copied to the
 * viewport. While PaintTo runs it raises canvasLock_, so the scale, scroll and document-size
 * setters return early. Hints and clicks find the control under the mouse through the active
 * scheme.
 */
#include "VektPanel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "AlphaBuffer.h"
#include "VektGrid.h"
#include "VektHistory.h"
#include "VektLinkProps.h"
#include "VektPanelHistory.h"
#include "VektPanelTools.h"
#include "VektRegistry.h"
#include "VektValueProps.h"
#include <QTextDocument>
#include "VektLayers.h"
#include "VektPicture.h"
#include "VektSchemes.h"
#include "VektUtils.h"

namespace {

// TRect keeps exclusive right and bottom edges while QRect takes a width and height. Building from
// left()+width() keeps the edge exclusive: QRect(10,10,5,5) gives Rect(10,10,15,15), where
// QRect::right() would give 14.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
TRect FromQRect(const QRect& r) { return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

// Restores the painting context of a PaintTo call however it ends.
struct TPaintScope {
  TVektPaintList& List;
  TVektPaintContext& Current;
  TVektPaintContext* Record;
  int& Lock;
  // The context is saved before the lock is raised, and the destructor undoes both in reverse
  // order. Between the two, the setters that test canvasLock_ do nothing.
  TPaintScope(TVektPaintList& list, TVektPaintContext& current, int& lock)
      : List(list), Current(current), Record(list.Save(current)), Lock(lock) {
    ++Lock;
  }
  ~TPaintScope() {
    --Lock;
    // Overwrites everything PaintTo put into the context with the values saved on entry.
    List.Restore(Record, Current);
  }
};

}  // namespace

TVektPanel::TVektPanel(QWidget* parent) : QAbstractScrollArea(parent) {
  RegisterVektBaseClasses();
  resize(185, 41);
  docSpaceBrush_.Color = clBtnFace;
  docSpaceBrush_.Style = bsFDiagonal;
  history_ = std::make_unique<TVektPanelHistory>(this);
  tools_ = std::make_unique<TVektPanelTools>(this);
  alphaBuffer_ = std::make_unique<TAlphaBuffer>(nullptr);
  viewport()->setMouseTracking(true);
  // paintEvent covers its whole update rectangle with the buffer, so Qt is told not to clear the
  // background first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  horizontalScrollBar()->setSingleStep(10);
  verticalScrollBar()->setSingleStep(10);
  // The document root holds identifier 1, taken before any other control.
  layers_ = TVektControl::New<TVektLayers>(this);
  layers_->SetID(0);
  schemes_ = TVektControl::New<TVektSchemes>(this);
  grid_ = TVektControl::New<TVektGrid>(this);
  // The panel starts unmodified, whatever the document setup and the range update set on the way.
  NewDocument();
  UpdateScrollRanges();
  Modified = false;
}

TVektPanel::~TVektPanel() {
  // Set first, so PaintTo and InvalidateControl return at once during the teardown below.
  destroying_ = true;
  notifyLink_.FreeLinks();
  EmptyDocument();
  history_->SetActive(false);
  OnNotify = nullptr;
  while (!parentless_.empty()) {
    TVektControl* c = parentless_.back();
    // Destroy may already remove the entry. The entry is only popped when it is still last, so
    // each control is destroyed once and the loop ends.
    c->Destroy();
    // A control already on its way out leaves its entry behind.
    if (!parentless_.empty() && parentless_.back() == c) parentless_.pop_back();
  }
  schemes_->Destroy();
  layers_->Destroy();
  grid_->Destroy();
  // The grid is destroyed last among the owned controls, after the document has been emptied.
  paintList_.Clear();
}

// --- view and coordinates ---

TRect TVektPanel::ClientRect() const { return FromQRect(viewport()->rect()); }

void TVektPanel::ClientToDoc(int32_t& x, int32_t& y) const {
  TPoint p{x, y};
  TVektPanelLink::ClientToDoc(p);
  x = p.X;
  y = p.Y;
}

void TVektPanel::SetScale(int32_t value) {
  // Scale changes are ignored while a paint is running.
  if (canvasLock_ > 0) return;
  if (autoZoom_) {
    int32_t dw = DocToPixel(docWidth_), dh = DocToPixel(docHeight_);
    // Takes the largest percentage at which both document sides fit. For a 1000x500 document in an
    // 800x600 viewport this is min(80, 120) = 80.
    if (dw != 0 && dh != 0) value = std::min(viewport()->width() * 100 / dw, viewport()->height() * 100 / dh);
  }
  value = std::clamp(value, kMinScale, kMaxScale);
  // No range update, repaint or fnScale notice when the clamped value equals the current scale.
  if (value == scale_) return;
  scale_ = value;
  UpdateScrollRanges();
  InvalidateAll();
  DoNotify(nullptr, fnScale);
}

void TVektPanel::ZoomAt(int32_t value, const TRect* docRect) {
  TPoint f;
  if (docRect) {
    // The midpoint is summed in 64 bits and converted with the old scale, before SetScale runs.
    f = Point(Clamp32((int64_t{docRect->Left} + docRect->Right) / 2), Clamp32((int64_t{docRect->Top} + docRect->Bottom) / 2));
    DocToClient(f);
  } else {
    f = Point(viewport()->width() / 2, viewport()->height() / 2);
  }
  // fx and fy are the fixed point's position in the scaled document at the old scale.
  const int64_t fx = int64_t{f.X} + origin_.X, fy = int64_t{f.Y} + origin_.Y;
  int32_t oldScale = scale_;
  TPoint oldOrigin = origin_;
  SetScale(value);
  // The fixed point at the scale actually set (clamped or automatic).
  int64_t a = MulDivClamped(fx, scale_, oldScale), b = MulDivClamped(fy, scale_, oldScale);
  SetOrigin(Point(Clamp32(oldOrigin.X + a - fx), Clamp32(oldOrigin.Y + b - fy)));
  InvalidateAll();
}

void TVektPanel::SetOrigin(TPoint p) {
  if (p == origin_) return;
  origin_ = p;
  // UpdateOrigin clamps the origin to the current bars, then UpdateScrollRanges recomputes the
  // ranges and clamps it again.
  UpdateOrigin();
  UpdateScrollRanges();
}

void TVektPanel::CenterDocument() {
  if (canvasLock_ > 0) return;
  // The origin becomes negative when the document is smaller than the viewport. A 400-pixel-wide
  // document in an 800-pixel viewport gets origin -200, so it is drawn from client x 200.
  SetOrigin(Point((ScaleValue(docWidth_, scale_) - viewport()->width()) / 2,
                  (ScaleValue(docHeight_, scale_) - viewport()->height()) / 2));
}

void TVektPanel::UpdateScrollRanges() {
  if (canvasLock_ > 0) return;
  QScrollBar* bars[2] = {horizontalScrollBar(), verticalScrollBar()};
  int32_t docs[2] = {ClampedSum(ScaleValue(docWidth_, scale_), 2 * int64_t{horzExtra_}),
                     ClampedSum(ScaleValue(docHeight_, scale_), 2 * int64_t{vertExtra_})};
  int32_t pages[2] = {viewport()->width(), viewport()->height()};
  for (int i = 0; i < 2; ++i) {
    // The range is never below the page, so the maximum below is 0 when the document fits. For a
    // 1200-pixel document with 50 extra on each side and an 800 viewport: range 1300, maximum 500.
    int32_t range = std::max(docs[i], pages[i]);
    // The blocker stops setRange's own value clamping from reaching scrollContentsBy and
    // re-entering SetOrigin.
    QSignalBlocker block(bars[i]);
    bars[i]->setPageStep(std::max(pages[i], 1));
    bars[i]->setRange(0, Clamp32(int64_t{range} - pages[i]));
  }
  UpdateOrigin();
}

void TVektPanel::UpdateOrigin() {
  if (canvasLock_ > 0) return;
  QScrollBar* bars[2] = {horizontalScrollBar(), verticalScrollBar()};
  int32_t* origin[2] = {&origin_.X, &origin_.Y};
  int32_t extra[2] = {horzExtra_, vertExtra_};
  int32_t docs[2] = {ScaleValue(docWidth_, scale_), ScaleValue(docHeight_, scale_)};
  int32_t pages[2] = {viewport()->width(), viewport()->height()};
  for (int i = 0; i < 2; ++i) {
    // When the bar has no range, an origin set elsewhere (a negative centering value, for example)
    // is kept as it is.
    if (bars[i]->maximum() <= 0) continue;  // the document fits: the origin is free
    int32_t o = *origin[i];
    // The bar value is the origin plus the extra space, so the origin lies in [-extra, maximum -
    // extra]. In the example above that is [-50, 450].
    o = std::min(o, ClampedSum(bars[i]->maximum(), -int64_t{extra[i]}));
    o = std::max(o, Clamp32(-int64_t{extra[i]}));
    (void)docs;
    (void)pages;
    *origin[i] = o;
    QSignalBlocker block(bars[i]);
    bars[i]->setValue(ClampedSum(o, extra[i]));
  }
  // The visible part is in document units: pixel × 100000 / scale. At scale 200, origin.X 300 and
  // a width of 800, it spans 150000 to 550000.
  TRect visible = Rect(MulDivClamped(origin_.X, 100000, scale_), MulDivClamped(origin_.Y, 100000, scale_), 0, 0);
  visible.Right = ClampedSum(visible.Left, MulDivClamped(viewport()->width(), 100000, scale_));
  visible.Bottom = ClampedSum(visible.Top, MulDivClamped(viewport()->height(), 100000, scale_));
  // Repaints and sends fnPan only when the visible rectangle actually moved or changed size.
  if (!(visible == visibleDocRect_)) {
    visibleDocRect_ = visible;
    InvalidateAll();
    DoNotify(nullptr, fnPan);
  }
}

void TVektPanel::scrollContentsBy(int, int) {
  // dx and dy are ignored: the origin is read back from the bar values minus the extra space, and
  // the whole viewport is repainted instead of shifting pixels.
  SetOrigin(Point(ClampedSum(horizontalScrollBar()->value(), -int64_t{horzExtra_}),
                  ClampedSum(verticalScrollBar()->value(), -int64_t{vertExtra_})));
  InvalidateAll();
}

void TVektPanel::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // With auto zoom the fitting scale is recomputed for the new viewport size. The ranges always
  // need updating because the page size changed.
  if (autoZoom_) SetScale(scale_);
  UpdateScrollRanges();
}

// --- settings ---

void TVektPanel::SetBorderStyle(TVektBorderStyle v) {
  borderStyle_ = v;
  // The frame changes the viewport size, so the scroll ranges are redone.
  setFrameStyle(v == bsSingle ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  UpdateScrollRanges();
}

void TVektPanel::SetAutoZoom(bool v) {
  autoZoom_ = v;
  if (v) SetScale(scale_);
}

void TVektPanel::SetDocWidth(int32_t v) {
  if (canvasLock_ > 0) return;
  docWidth_ = v;
  UpdateScrollRanges();
  // The schemes are only written when their size differs from the new value.
  if (schemes_ && schemes_->GetWidth() != v) schemes_->SetWidth(v);
  InvalidateAll();
}

void TVektPanel::SetDocHeight(int32_t v) {
  if (canvasLock_ > 0) return;
  docHeight_ = v;
  UpdateScrollRanges();
  if (schemes_ && schemes_->GetHeight() != v) schemes_->SetHeight(v);
  InvalidateAll();
}

void TVektPanel::SetDocFrameColor(TColor v) {
  docFrameColor_ = v;
  // The frame colours only show when the frame is drawn, so no repaint is needed otherwise.
  if (showDocFrame_) InvalidateAll();
}
void TVektPanel::SetDocShadowColor(TColor v) {
  docShadowColor_ = v;
  if (showDocFrame_) InvalidateAll();
}
void TVektPanel::SetDocSpaceBrush(const TVektBrush& v) {
  docSpaceBrush_ = v;
  InvalidateAll();
}
void TVektPanel::SetDocSpaceFill(bool v) {
  docSpaceFill_ = v;
  InvalidateAll();
}
void TVektPanel::SetDocClipping(bool v) {
  docClipping_ = v;
  InvalidateAll();
}
void TVektPanel::SetShowDocFrame(bool v) {
  showDocFrame_ = v;
  InvalidateAll();
}
void TVektPanel::SetSchemeBkStretch(bool v) {
  schemeBkStretch_ = v;
  InvalidateAll();
}
void TVektPanel::SetHorzExtraSpace(int32_t v) {
  horzExtra_ = v;
  UpdateScrollRanges();
}
void TVektPanel::SetVertExtraSpace(int32_t v) {
  vertExtra_ = v;
  UpdateScrollRanges();
}
void TVektPanel::SetPicturesAutoBuffering(bool v) {
  picturesAutoBuffering_ = v;
  // Turning buffering on releases the buffers of every scheme except the active one.
  if (v) ReleasePictureBuffers(nullptr);
}
bool TVektPanel::ShowGrid() const { return grid_->GetVisible(); }
void TVektPanel::SetShowGrid(bool v) {
  if (v == grid_->GetVisible()) return;
  grid_->SetVisible(v);
  InvalidateAll();
}

void TVektPanel::SnapRect(const TRect& rect, TPoint& delta, int handle, uint8_t snapStyle) {
  // Uses the grid's spacing with no offset, but the caller's snap style instead of the grid's own.
  grid_->Snap(rect, delta, grid_->HorzSize(), grid_->VertSize(), 0, 0, handle, snapStyle);
}

void TVektPanel::SetActiveScheme(TVektCustomScheme* scheme) {
  if (scheme == activeScheme_) return;
  // The selection is cleared before the switch. The scheme being left gives up its picture buffers
  // when auto buffering is on.
  UnselectAll();
  if (picturesAutoBuffering_ && activeScheme_) ReleasePictureBuffers(activeScheme_);
  activeScheme_ = scheme;
  DoNotify(nullptr, fnSchemes);
  InvalidateAll();
}

void TVektPanel::SetActiveLayer(TVektLayer* layer) {
  if (layer == activeLayer_) return;
  activeLayer_ = layer;
  DoNotify(nullptr, fnLayers);
}

// --- painting ---

void TVektPanel::PaintTo(TVektCanvas& canvas, const TRect& paintRect, TPoint origin, int32_t scale,
                         TVektControl* control, bool clipToRect, bool childrenOnly, bool selectedOnly, bool exportMode,
                         bool deviceBeziers, bool foreignCanvas) {
  // The caller's origin is the scaled-document pixel that lands on paintRect's top-left corner.
  // For the duration of the paint, the panel's origin and scale are replaced by the given ones.
  if (destroying_) return;
  // The live scroll origin, read before it is overridden, decides below whether the frame is
  // needed.
  TPoint scrollOrigin = origin_;
  // Written into the context before it is saved, so the live origin and scale come back with it.
  ctx_.Origin = origin_;
  ctx_.Scale = scale_;
  std::optional<QRegion> savedClip = canvas.ClipRegion();
  // Puts the context (origin and scale included) and the clip back however
  // the paint ends.
  struct TRestore {
    TVektPanel* Panel;
    TVektCanvas& Canvas;
    std::optional<QRegion> Clip;
    ~TRestore() {
      Canvas.SetClipRegion(Clip);
      Panel->origin_ = Panel->ctx_.Origin;
      Panel->scale_ = Panel->ctx_.Scale;
    }
  } restore{this, canvas, savedClip};
  // Declared after restore so it is destroyed first. The context, origin and scale included, is
  // back before TRestore copies them into origin_ and scale_.
  TPaintScope scope(paintList_, ctx_, canvasLock_);
  ctx_.Canvas = &canvas;
  ctx_.Export = exportMode;
  ctx_.PaintRect = paintRect;
  ctx_.PaintWidth = paintRect.Width();
  ctx_.PaintHeight = paintRect.Height();
  ctx_.DeviceBeziers = deviceBeziers;
  ctx_.ForeignCanvas = foreignCanvas;
  // For a repaint with origin_ 100 and an update rectangle starting at client x 50, origin is 150
  // and paintRect.Left is 0. The result is 150, so buffer x 0 shows what viewport x 50 shows.
  origin_ = Point(origin.X - paintRect.Left, origin.Y - paintRect.Top);
  scale_ = std::clamp(scale, kMinScale, kMaxScale);
  int32_t w = ScaleValue(docWidth_, scale_), h = ScaleValue(docHeight_, scale_);
  if (!exportMode) FillPaintRect(canvas, Color);
  std::optional<QRegion> clip;
  // In paint coordinates the document spans -origin to size - origin. The clip is further narrowed
  // to paintRect and to any clip the canvas already had.
  if (docClipping_) clip = QRegion(ToQRect(Rect(-origin_.X, -origin_.Y, w - origin_.X, h - origin_.Y)));
  if (clipToRect) clip = clip ? clip->intersected(ToQRect(paintRect)) : QRegion(ToQRect(paintRect));
  if (clip) canvas.SetClipRegion(savedClip ? clip->intersected(*savedClip) : *clip);
  // Outside paint events the frame is always drawn. Inside one, it is drawn only when there is
  // extra space or a negative scroll origin.
  bool frameNeeded = showDocFrame_ && !schemeBkStretch_ &&
                     (!inPaintMessage_ || horzExtra_ > 0 || vertExtra_ > 0 || scrollOrigin.X < 0 || scrollOrigin.Y < 0);
  if (!exportMode && frameNeeded) PaintFrame(canvas, w, h);
  PaintDocument(canvas, control, childrenOnly, selectedOnly);
  // Export skips the background fill, the frame and the surrounding space, and draws only the
  // document.
  if (!exportMode && docSpaceFill_) PaintDocSpace(canvas, w, h);
}

void TVektPanel::FillPaintRect(TVektCanvas& canvas, TColor color) {
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = color;
  canvas.FillRect(ctx_.PaintRect);
}

void TVektPanel::PaintFrame(TVektCanvas& canvas, int32_t w, int32_t h) {
  // With the document at (dx, dy) and w×h: two 5-pixel shadow strips sit below and to the right,
  // starting 5 pixels in from the near corner. The frame line runs one pixel outside the document,
  // from -1 to w+1.
  int32_t dx = -origin_.X, dy = -origin_.Y;
  if (docShadowColor_ != clNone) {
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = docShadowColor_;
    canvas.FillRect(Rect(5 + dx, h + 1 + dy, w + 6 + dx, h + 6 + dy));
    canvas.FillRect(Rect(w + 1 + dx, 5 + dy, w + 6 + dx, h + 6 + dy));
  }
  if (docFrameColor_ != clNone) {
    canvas.Pen = TVektPen{};
    canvas.Pen.Color = docFrameColor_;
    canvas.Brush.Style = bsClear;
    canvas.Rectangle(-1 + dx, -1 + dy, w + 1 + dx, h + 1 + dy);
  }
}

void TVektPanel::PaintDocSpace(TVektCanvas& canvas, int32_t w, int32_t h) {
  TRect p = ctx_.PaintRect;
  // l, t, r and b are the document's edges in paint coordinates. The four bands are the full-width
  // strip above, the parts left and right of the document, and the full-width strip below. Empty
  // bands are skipped, and each filled band is widened by one pixel to the right and bottom.
  int32_t l = -origin_.X, t = -origin_.Y, r = w - origin_.X, b = h - origin_.Y;
  canvas.Brush = docSpaceBrush_;
  for (TRect band : {Rect(p.Left, p.Top, p.Right, t), Rect(p.Left, t, l, b), Rect(r, t, p.Right, b),
                     Rect(p.Left, b, p.Right, p.Bottom)})
    if (band.Right > band.Left && band.Bottom > band.Top)
      canvas.FillRect(Rect(band.Left, band.Top, band.Right + 1, band.Bottom + 1));
}

void TVektPanel::PaintDocument(TVektCanvas& canvas, TVektControl* control, bool childrenOnly, bool selectedOnly) {
  // OnPaintScheme is called before the document and OnPaintOver after it, with the same arguments.
  if (OnPaintScheme) OnPaintScheme(canvas, control, childrenOnly, selectedOnly);
  if (selectedOnly) {
    // The scheme is the control itself if it is one, else the control's parent scheme, else the
    // active scheme.
    TVektCustomScheme* scheme = control && control->Is(&TVektCustomScheme::Class)
                                    ? static_cast<TVektCustomScheme*>(control)
                                    : control && control->GetParentScheme() ? control->GetParentScheme()
                                                                            : activeScheme_;
    if (scheme) {
      TPaintOrder order;
      scheme->GetPaintOrder(order);
      for (const TPaintOrder::TLayerRef& l : order.Layers)
        for (int i = l.First; i >= 0; i = order.Controls[static_cast<size_t>(i)].Next) {
          TVektControl* c = order.Controls[static_cast<size_t>(i)].Control;
          if (!IsSelected(c)) continue;
          TRect d = c->GetDocRect();
          c->PaintAll(canvas, d.Left, d.Top);
        }
    }
  } else {
    // Falls back from a control of this panel to the active scheme, then to the first scheme, and
    // with no schemes paints nothing.
    TVektControl* c = control && control->Owner() == this ? control
                      : activeScheme_                      ? activeScheme_
                      : schemes_->Count() > 0              ? schemes_->Children(0)
                                                           : nullptr;
    if (c) {
      TRect d = c->GetDocRect();
      if (!childrenOnly) {
        c->PaintAll(canvas, d.Left, d.Top);
      } else if (c->Is(&TVektCustomScheme::Class)) {
        TPaintOrder order;
        static_cast<TVektCustomScheme*>(c)->GetPaintOrder(order);
        for (const TPaintOrder::TLayerRef& l : order.Layers)
          for (int i = l.First; i >= 0; i = order.Controls[static_cast<size_t>(i)].Next) {
            TVektControl* x = order.Controls[static_cast<size_t>(i)].Control;
            // Children are placed at the scheme's document position plus their own Left/Top, in
            // layer paint order. A non-scheme control's children are painted in index order
            // instead.
            x->PaintAll(canvas, ClampedSum(d.Left, x->GetLeft()), ClampedSum(d.Top, x->GetTop()));
          }
      } else {
        for (int i = 0; i < c->Count(); ++i) {
          TVektControl* x = c->Children(i);
          x->PaintAll(canvas, ClampedSum(d.Left, x->GetLeft()), ClampedSum(d.Top, x->GetTop()));
        }
      }
    }
  }
  if (OnPaintOver) OnPaintOver(canvas, control, childrenOnly, selectedOnly);
}

void TVektPanel::PaintScheme(TVektCanvas& canvas, TVektControl* control) {
  if (OnPaintScheme) OnPaintScheme(canvas, control, false, false);
}

void TVektPanel::PaintGrid(TVektCanvas& canvas) {
  if (!grid_->GetVisible()) return;
  TRect doc = Rect(0, 0, docWidth_, docHeight_);
  // The document rectangle is handed to the grid in client pixels.
  DocToClient(doc);
  grid_->Paint(canvas, doc);
}

void TVektPanel::PaintEmptyFrame(TVektCanvas& canvas, TVektControl* control) {
  TRect r = control->GetClientRect();
  // The two corners are converted separately, so the placeholder follows the control's
  // client-to-panel mapping.
  TPoint a = control->ControlToClient(Point(r.Left, r.Top)), b = control->ControlToClient(Point(r.Right, r.Bottom));
  PaintPlaceholder(canvas, Rect(a.X, a.Y, b.X, b.Y));
}

void TVektPanel::PaintPlaceholder(TVektCanvas& canvas, const TRect& r) {
  canvas.Pen = TVektPen{};
  canvas.Brush.Style = bsClear;
  canvas.Rectangle(r);
  if (r.Right - r.Left >= 2 && r.Bottom - r.Top >= 2) {
    canvas.MoveTo(r.Left, r.Top);
    canvas.LineTo(r.Right, r.Bottom);
    // The second diagonal is shifted one pixel left to match the exclusive right edge. For 0..10
    // it runs from (9,0) to (-1,10).
    canvas.MoveTo(r.Right - 1, r.Top);
    canvas.LineTo(r.Left - 1, r.Bottom);
  }
}

void TVektPanel::PropLoadError(TCustomProp*, const std::exception& error) {
  // Without a handler, the error goes to the general exception handler.
  if (OnPropLoadError) OnPropLoadError(this, error);
  else HandleVektException(error);
}

void TVektPanel::paintEvent(QPaintEvent* event) {
  // When the tools paint the frost themselves, the normal document paint is skipped.
  if (tools_->PaintFrost(event->rect())) return;
  QRect p = event->rect();
  // The accumulated invalidation is being painted now, so collection starts over.
  pendingUpdate_ = QRect();
  lastPaintRect_ = p;
  if (p.isEmpty()) return;
  // The buffer only grows: its size is the running maximum of the updates.
  if (buffer_.width() < p.width() || buffer_.height() < p.height())
    buffer_ = QImage(std::max(buffer_.width(), p.width()), std::max(buffer_.height(), p.height()),
                     QImage::Format_RGB32);
  inPaintMessage_ = true;
  try {
    TVektCanvas canvas(buffer_);
    // The update rectangle is drawn into the buffer's top-left corner, clipped to its size, with
    // the origin shifted by the rectangle's offset.
    canvas.SetClipRegion(QRegion(0, 0, p.width(), p.height()));
    PaintTo(canvas, Rect(0, 0, p.width(), p.height()), Point(origin_.X + p.left(), origin_.Y + p.top()), scale_,
            nullptr, false, false, false, false, false, false);
  } catch (const std::exception& e) {
    // A paint error is reported, and the buffer is still copied and the marks still drawn.
    HandleVektException(e);
  }
  inPaintMessage_ = false;
  QPainter painter(viewport());
  painter.drawImage(p.topLeft(), buffer_, QRect(0, 0, p.width(), p.height()));
  // Tool marks go straight onto the viewport after the copy, never into the buffer.
  tools_->PaintMarks(painter);
}

void TVektPanel::InvalidateClient(const QRect& r) {
  if (r.isEmpty()) return;
  // Requests accumulate until the next paint. After (0,0,10,10) and (100,100,10,10), the update
  // covers (0,0,110,110).
  pendingUpdate_ = pendingUpdate_.united(r);
  viewport()->update(pendingUpdate_);
}

void TVektPanel::InvalidateAll() { InvalidateClient(viewport()->rect()); }

void TVektPanel::EndRepaintAll() {
  // Nested begin/end pairs: only the outermost end repaints, and an end with no open begin does
  // nothing.
  if (repaintAllDepth_ > 0 && --repaintAllDepth_ == 0) InvalidateAll();
}

void TVektPanel::InvalidateDocRect(const TRect& docRect) {
  // Normalized so that reversed corners still work. Empty or inverted rectangles invalidate
  // nothing.
  TRect r = NormalizeRect(docRect);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  DocToClient(r);
  InvalidateClient(ToQRect(r).intersected(viewport()->rect()));
}

// Returns false when nothing was requested: during updates, loads, teardown or a pending full
// repaint, and for controls in a scheme that is not active. A non-visual control counts as handled
// without a repaint.
bool TVektPanel::InvalidateControl(TVektControl* control) {
  // A load repaints the whole window when it ends.
  if (!control || control->UpdateCount() > 0 || destroying_ || loadingCount_ > 0 || repaintAllFollows_ ||
      repaintAllDepth_ > 0)
    return false;
  if (!control->Is(&TVektCustomScheme::Class) && control->GetParentScheme() != activeScheme_) return false;
  if (!control->NonVisual()) {
    TRect d = control->GetDocRect();
    InvalidateDocRect(control->GetRefreshRect(d.Left, d.Top));
  }
  return true;
}

void TVektPanel::ReleasePictureBuffers(TVektCustomScheme* scheme) {
  if (!picturesAutoBuffering_) return;
  // Walks only a scheme's direct children and releases every picture property on each.
  auto release = [](TVektControl* s) {
    for (int i = 0; i < s->Count(); ++i) {
      TPropList& props = s->Children(i)->Props();
      for (int k = 0; k < props.Count(); ++k)
        if (auto* p = dynamic_cast<TPictureProp*>(props.Props(k))) p->ReleaseBuffer();
    }
  };
  if (scheme) {
    release(scheme);
    return;
  }
  // With no scheme given, every scheme except the active one is released.
  for (int i = 0; i < schemes_->Count(); ++i)
    if (schemes_->Children(i) != activeScheme_) release(schemes_->Children(i));
}

TVektControl* TVektPanel::ControlAtPoint(int32_t x, int32_t y) {
  return activeScheme_ ? activeScheme_->ControlAtPoint(x, y) : nullptr;
}

// --- hints ---

void TVektPanel::DoNeedHint(bool& isNeedHint) {
  if (OnNeedHint) OnNeedHint(this, isNeedHint);
}

void TVektPanel::DoShowHint(std::string& hintText, bool& isShowHint) {
  if (OnShowHint) OnShowHint(this, hintControl_, hintText, isShowHint);
}

void TVektPanel::SetMouseControl(TVektControl* control, TVektControl* deepControl) {
  // A null deep control passed while the control equals the current deep control counts as no
  // change. The deep control falls back to the control when either is null.
  bool deepDiffers = deepControl != deepMouseControl_ && !(deepControl == nullptr && control == deepMouseControl_);
  if (control == mouseControl_ && !deepDiffers) return;
  mouseControl_ = control;
  deepMouseControl_ = control && deepControl ? deepControl : control;
  DoMouseControlChange();
}

void TVektPanel::DoMouseControlChange() {
  if (OnMouseControlChange) OnMouseControlChange(this);
}

TVektControl* TVektPanel::HintControlAt(int x, int y) {
  // Hit-tests in client pixels, while p is converted to document units for the scheme test below.
  TVektControl* control = ControlAtPoint(x, y);  // client pixels
  TPoint p{x, y};
  TVektPanelLink::ClientToDoc(p);
  // Records the hit control as both the mouse control and the deep control before the hint handler
  // is asked.
  SetMouseControl(control, control);
  bool need = true;
  DoNeedHint(need);
  if (!need) return nullptr;
  TVektControl* found = nullptr;
  // Climbs parents looking for a control with hint text, stopping at the mouse control. Without
  // text, the mouse control itself is used.
  for (TVektControl* c = deepMouseControl_; c; c = c->Parent()) {
    std::string text;
    c->HintProp()->GetText(text);
    if (!text.empty()) {
      found = c;
      break;
    }
    if (c == mouseControl_) break;
  }
  if (!found) found = mouseControl_;
  if (!found && activeScheme_) {
    TRect d = activeScheme_->GetDocRect();
    // When nothing is hit, the active scheme answers if the point lies in its half-open document
    // rectangle.
    if (p.X >= d.Left && p.X < d.Right && p.Y >= d.Top && p.Y < d.Bottom) found = activeScheme_;
  }
  if (found) {
    TBoolProp* show = found->FindPropAs<TBoolProp>("ShowHint");
    // A ShowHint property set to false suppresses the hint entirely.
    if (show && !show->GetValue()) found = nullptr;
  }
  return found;
}

QString TVektPanel::HintTextOf(TVektControl* control) {
  if (!control) return {};
  bool show = true;
  std::string text;
  control->DoHint(text, show);
  // Set before the handler runs, so OnShowHint sees the control whose text it may change or veto.
  hintControl_ = control;
  DoShowHint(text, show);
  if (!show || text.empty()) return {};
  // Plan texts are plain: escaped, since tooltips render markup.
  return Qt::convertFromPlainText(DecodeVektText(text), Qt::WhiteSpaceNormal);
}

void TVektPanel::UpdateHint(int x, int y) {
  TVektControl* c = HintControlAt(x, y);
  // A tooltip left over from the previous control is hidden as soon as the mouse moves to another
  // one.
  if (c != hintControl_) {
    QToolTip::hideText();
    hintControl_ = c;
  }
}

void TVektPanel::mouseMoveEvent(QMouseEvent* event) {
  QPoint pos = event->position().toPoint();
  UpdateHint(pos.x(), pos.y());
  QAbstractScrollArea::mouseMoveEvent(event);
}

void TVektPanel::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractScrollArea::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  QPoint pos = event->position().toPoint();
  // Recomputes the mouse control at the release point, since Click acts on it.
  HintControlAt(pos.x(), pos.y());
  Click();
}

void TVektPanel::Click() {
  TSchemeRefProp* ref = mouseControl_ ? mouseControl_->ReferenceProp() : nullptr;
  // Outside edit mode and with no tool active, a scheme reference with a nonzero id jumps there in
  // place of OnClick.
  if (!editMode_ && ToolMode() == 0 && ref && ref->SchemeId() != 0) {
    ref->Jump();
    return;
  }
  if (OnClick) OnClick(this);
}

bool TVektPanel::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QString text = HintTextOf(HintControlAt(help->pos().x(), help->pos().y()));
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text, viewport());
    // The tooltip event is consumed here, whether it shows a hint or hides one.
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

const THistoryActionClass* TVektPanel::HistoryClass(TVektHistoryClass kind) { return PanelHistoryClass(kind); }

// Without tools, the tool mode reads as 0 and fonts do not scale on resize.
int TVektPanel::ToolMode() const { return tools_ ? tools_->ToolMode() : 0; }

bool TVektPanel::ResizeScalesFonts() const { return tools_ && tools_->ResizeScalesFonts(); }
