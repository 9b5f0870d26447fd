#pragma once
// The 32-bit off-screen buffer through which a control (or a picture) is
// painted semi-transparently: BeginPaint opens it over a rectangle of a
// target canvas, the control draws on Canvas() in client pixels, EndPaint
// blends what was drawn onto the target.
// Pixels are premultiplied ARGB whose alpha is the coverage: 0 where
// nothing was drawn (the buffer is cleared to 0 before painting), 255 where
// drawing touched. The image survives between paints and only grows.
// GUI thread only.

#include <QImage>
#include <functional>
#include <memory>

#include "VektCanvas.h"
#include "VektTypes.h"

class TAlphaBuffer {
 public:
  using TPainter = std::function<void(void* owner, TAlphaBuffer* buffer, TVektCanvas* canvas, const QImage& graphic)>;

  // Parent: the buffer the enclosing painting goes through, or null; not owned.
  explicit TAlphaBuffer(TAlphaBuffer* parent = nullptr);
  virtual ~TAlphaBuffer();
  TAlphaBuffer(const TAlphaBuffer&) = delete;
  TAlphaBuffer& operator=(const TAlphaBuffer&) = delete;

  // Opens a paint over Rect (client pixels) of Target; false when a paint is
  // open, Target is null, Rect is empty or the image cannot be allocated.
  virtual bool BeginPaint(TVektCanvas* target, const TRect& rect);
  // Blends the paint onto the target at Transparency percent (0 opaque, 100
  // invisible) and closes it; false when no paint is open.
  virtual bool EndPaint(int transparency);
  // (Re)creates the image when Force or smaller than asked and fills every
  // pixel with Fill; false (and everything released) when it cannot.
  bool Allocate(int width, int height, QRgb fill, bool force);
  // Draws Graphic into the buffer at (0, 0), by Painter when given, and marks
  // it prepared; without a graphic releases everything. False while a paint
  // is open.
  bool Prepare(const QImage* graphic, const TPainter& painter = nullptr, void* owner = nullptr);
  // Copies the prepared image's part SrcRect, scaled by nearest pixels, into
  // the part of DestRect (client pixels) that lies inside Target's open paint.
  void PaintTo(TAlphaBuffer* target, const TRect& destRect, const TRect& srcRect);
  // Closes the canvas; with All also drops the image.
  void Release(bool all);

  bool IsOpen() const { return target_ != nullptr; }
  bool Prepared() const { return prepared_; }
  // The canvas of the open paint (or of Prepare); null otherwise.
  TVektCanvas* Canvas() { return canvas_.get(); }
  TVektCanvas* Target() const { return target_; }
  const TRect& PaintRect() const { return rect_; }
  QImage& Image() { return image_; }
  int BufferWidth() const { return image_.width(); }
  int BufferHeight() const { return image_.height(); }

 private:
  TAlphaBuffer* parent_;
  TVektCanvas* target_ = nullptr;
  std::unique_ptr<TVektCanvas> canvas_;
  TRect rect_;
  QImage image_;
  bool prepared_ = false;
};

// One pixel of the blend: Src (coverage in its alpha, reduced to Coverage)
// over Dst; Dst's alpha is its own coverage. Coverage 0 leaves Dst as it is.
QRgb BlendAlphaPixel(QRgb src, int coverage, QRgb dst);
