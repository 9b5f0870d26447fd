/*
 * Holds a premultiplied ARGB image that either receives a control's drawing between BeginPaint and
 * EndPaint or holds a prepared graphic that PaintTo copies into another buffer's open paint.
 * BeginPaint gives a canvas offset to the paint rectangle; EndPaint drops it and blends each
 * covered pixel onto the target, straight into a parent buffer painting the same rectangle of the
 * same target, or else into a copy of the target's area that is drawn back. A set target_ marks an
 * open paint, and Prepare and BeginPaint refuse while one is open.
 */
#include "AlphaBuffer.h"

#include <QPainter>
#include <algorithm>

TAlphaBuffer::TAlphaBuffer(TAlphaBuffer* parent) : parent_(parent) {}

TAlphaBuffer::~TAlphaBuffer() { Release(true); }

bool TAlphaBuffer::Allocate(int width, int height, QRgb fill, bool force) {
  canvas_.reset();
  // A large enough image is kept, so it can be bigger than asked; only its top-left part is used.
  if (force || image_.isNull() || image_.width() < width || image_.height() < height) {
    // Zero or negative sizes still get a 1 by 1 image.
    image_ = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    if (image_.isNull()) {
      Release(true);
      return false;
    }
  }
  // Filled on reuse too, so pixels of an earlier paint never count as coverage.
  image_.fill(fill);
  return true;
}

bool TAlphaBuffer::BeginPaint(TVektCanvas* target, const TRect& rect) {
  if (target_ || !target || rect.Width() <= 0 || rect.Height() <= 0) return false;
  // Filled with 0 so that every pixel starts with zero coverage.
  if (!Allocate(rect.Width(), rect.Height(), 0, false)) return false;
  // The paint overwrites the image, so a prepared graphic is gone.
  prepared_ = false;
  target_ = target;
  rect_ = rect;
  // The canvas origin is the rectangle's top-left, so client coordinates land on image pixel (0,
  // 0).
  canvas_ = std::make_unique<TVektCanvas>(image_, Point(rect.Left, rect.Top));
  return true;
}

QRgb BlendAlphaPixel(QRgb src, int o, QRgb dst) {
  // In inverse coverage, as the arithmetic was made: a = 255 - coverage.
  int t = 255 - qAlpha(dst);
  if (o <= 0) return dst;
  if (o == 255 && t == 255) return src;
  // v is the combined coverage 255 - (255 - o) * t / 255, rounded; w is o / v in 16-bit fixed
  // point, the share of Src in the result, which mix applies to each channel.
  int u = (255 - o) * t + 128;
  int v = 255 - ((u + (u >> 8)) >> 8);
  int w = ((o << 16) + v / 2) / v;
  auto mix = [w](int s, int d) { return d + ((w * (s - d) + 0x8000) >> 16); };
  return qRgba(mix(qRed(src), qRed(dst)), mix(qGreen(src), qGreen(dst)), mix(qBlue(src), qBlue(dst)), v);
}

bool TAlphaBuffer::EndPaint(int transparency) {
  if (!target_) return false;
  canvas_.reset();
  TVektCanvas* target = target_;
  // Cleared before any blending, so the buffer counts as closed even when blending is skipped.
  target_ = nullptr;
  // Outside 0..99 the drawing is dropped and the target left as it was.
  if (transparency < 0) return true;
  if (transparency >= 100) return true;
  int w = rect_.Width(), h = rect_.Height();
  // Blend straight into the parent's pixels when it paints the same area of
  // the same target; otherwise through a copy of the target's area.
  bool intoParent = parent_ && parent_->target_ == target && parent_->rect_ == rect_;
  QImage temp;
  QImage* dst;
  int dx = 0, dy = 0;
  if (intoParent) {
    dst = &parent_->image_;
  } else {
    TPoint o = target->Origin();
    temp = target->Image().copy(rect_.Left - o.X, rect_.Top - o.Y, w, h).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    dst = &temp;
  }
  // Keeps the loops inside the destination image.
  w = std::min(w, dst->width() - dx);
  h = std::min(h, dst->height() - dy);
  for (int y = 0; y < h; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
    QRgb* d = reinterpret_cast<QRgb*>(dst->scanLine(y + dy)) + dx;
    for (int x = 0; x < w; ++x) {
      int o = qAlpha(s[x]);
      if (o == 0) continue;
      // Coverage 255 at 40 percent transparency becomes 153.
      if (transparency > 0) o = o * (100 - transparency) / 100;
      d[x] = BlendAlphaPixel(s[x], o, d[x]);
    }
  }
  if (!intoParent) {
    QPainter& p = target->Painter();
    p.save();
    // Source mode writes the blended pixels as they are instead of compositing them over the
    // target a second time.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(rect_.Left, rect_.Top, temp);
    p.restore();
  }
  return true;
}

bool TAlphaBuffer::Prepare(const QImage* graphic, const TPainter& painter, void* owner) {
  if (target_) return false;
  if (!graphic || graphic->isNull()) {
    Release(true);
    return true;
  }
  // Forced so the image has exactly the graphic's size.
  if (!Allocate(graphic->width(), graphic->height(), 0, true)) return false;
  {
    TVektCanvas canvas(image_);
    if (painter)
      painter(owner, this, &canvas, *graphic);
    else
      canvas.Draw(0, 0, *graphic);
  }
  prepared_ = true;
  return true;
}

void TAlphaBuffer::PaintTo(TAlphaBuffer* target, const TRect& destRect, const TRect& srcRect) {
  if (!prepared_ || !target || target->image_.isNull() || image_.isNull()) return;
  if (srcRect.Left < 0 || srcRect.Top < 0 || srcRect.Right > image_.width() || srcRect.Bottom > image_.height() ||
      srcRect.Width() <= 0 || srcRect.Height() <= 0 || destRect.Width() <= 0 || destRect.Height() <= 0)
    return;
  // The target's pixels in client coordinates.
  TPoint origin = target->target_ ? Point(target->rect_.Left, target->rect_.Top) : Point(0, 0);
  int left = std::max(destRect.Left, origin.X), top = std::max(destRect.Top, origin.Y);
  int right = std::min(destRect.Right, origin.X + target->image_.width());
  int bottom = std::min(destRect.Bottom, origin.Y + target->image_.height());
  int lastCol = image_.width() - 1, lastRow = image_.height() - 1;
  for (int y = top; y < bottom; ++y) {
    // Nearest-pixel scaling: with source height 10 and destination height 20, destination row 5
    // reads source row Top + 2; the clamp keeps rows inside the image.
    int64_t sy = srcRect.Top + static_cast<int64_t>(y - destRect.Top) * srcRect.Height() / destRect.Height();
    sy = std::clamp<int64_t>(sy, 0, lastRow);
    const QRgb* s = reinterpret_cast<const QRgb*>(image_.constScanLine(static_cast<int>(sy)));
    QRgb* d = reinterpret_cast<QRgb*>(target->image_.scanLine(y - origin.Y));
    for (int x = left; x < right; ++x) {
      int64_t sx = srcRect.Left + static_cast<int64_t>(x - destRect.Left) * srcRect.Width() / destRect.Width();
      d[x - origin.X] = s[std::clamp<int64_t>(sx, 0, lastCol)];
    }
  }
}

void TAlphaBuffer::Release(bool all) {
  canvas_.reset();
  target_ = nullptr;
  // Without All the image stays for reuse by the next paint.
  if (all) image_ = QImage();
  prepared_ = false;
}
