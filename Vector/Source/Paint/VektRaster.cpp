/*
 * Narrows canvas clips, fills rectangles with colour gradients, finds where a bitmap differs from
 * its transparent colour, and paints brush bitmaps centred, stretched or tiled. ClipToRegion is
 * the base of the clip work: ClipToPath and DrawBitmap call it and give back the clip that was in
 * force, so the caller restores it with SetClipRegion. TransparentRegion builds a region from row
 * runs of pixels that differ from the key colour. BitmapOpaqueRegion intersects a region with it,
 * and DrawBitmap uses that as a clip when asked to mask. Otherwise DrawBitmap draws MaskedImage,
 * whose key pixels have alpha 0. The tiled image can live in a TBitmapCache between paints.
 */
#include "VektRaster.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "VektMath.h"

namespace {

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// An empty overlap keeps Right at Left and Bottom at Top, so Width and Height give 0, not a
// negative value. For example, (0,0,10,10) and (20,0,30,10) give Left 20 and Right 10, and Right
// becomes 20.
TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

}  // namespace

// The new clip is the old one intersected with Region, so nested calls only ever narrow it.
std::optional<QRegion> ClipToRegion(TVektCanvas& canvas, const QRegion& region) {
  std::optional<QRegion> saved = canvas.ClipRegion();
  canvas.SetClipRegion(saved ? saved->intersected(region) : region);
  return saved;
}

// The path is drawn into a mask the size of the canvas image without antialiasing, so each pixel
// is either fully in or fully out.
std::optional<QRegion> ClipToPath(TVektCanvas& canvas, const QPainterPath& path) {
  QPainterPath p = path;
  p.setFillRule(Qt::OddEvenFill);
  // Whole pixels whose centres lie inside the path, as row runs.
  QImage mask(canvas.Image().size(), QImage::Format_ARGB32);
  mask.fill(0);
  {
    QPainter mp(&mask);
    // The canvas image is offset from canvas coordinates by Origin, so the path is shifted by
    // -Origin here and the region is shifted back by +Origin below.
    mp.translate(-canvas.Origin().X, -canvas.Origin().Y);
    mp.setRenderHint(QPainter::Antialiasing, false);
    mp.fillPath(p, Qt::black);
  }
  QRegion region;
  for (int y = 0; y < mask.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < mask.width();) {
      while (x < mask.width() && qAlpha(row[x]) == 0) ++x;
      int start = x;
      while (x < mask.width() && qAlpha(row[x]) != 0) ++x;
      if (x > start) region += QRect(start, y, x - start, 1);
    }
  }
  region.translate(canvas.Origin().X, canvas.Origin().Y);
  return ClipToRegion(canvas, region);
}

// The number of colour steps is the largest channel difference (at least 1), capped by the pixels
// that can show distinct bands. Black to pure red over a 100-pixel-wide horizontal fill gives
// min(255, 100) = 100 bands.
void GradientFill(TVektCanvas& canvas, const TRect& rect, TGradientStyle style, TPenMode penMode, TColor beginColor,
                  TColor endColor) {
  int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0) return;
  bool corner = style >= gsTopLeft;
  // Each shape is drawn smaller than the one before it. For corner styles the colours are swapped,
  // so the smallest shape, at the corner, gets BeginColor. Square and elliptic styles end with
  // EndColor at the centre.
  TColor from = ColorToRGB(corner ? endColor : beginColor), to = ColorToRGB(corner ? beginColor : endColor);
  int dr = GetRValue(to) - GetRValue(from), dg = GetGValue(to) - GetGValue(from), db = GetBValue(to) - GetBValue(from);
  int n = std::max({std::abs(dr), std::abs(dg), std::abs(db), 1});
  switch (style) {
    case gsHorizontal: n = std::min(n, w); break;
    case gsVertical: n = std::min(n, h); break;
    // These shapes shrink from both sides, so only half the larger side is available.
    case gsSquare: case gsElliptic: n = std::min(n, std::max(w, h) / 2); break;
    default: n = std::min(n, std::max(w, h)); break;
  }
  // Here n is 0 only when a square or elliptic fill has max(w, h) / 2 equal to 0.
  if (n <= 0) return;
  TPenMode savedMode = canvas.Pen.Mode;
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Bitmap = QImage();
  canvas.Pen.Style = psClear;
  canvas.Pen.Mode = penMode;
  int x0 = rect.Left, y0 = rect.Top, cx = x0 + w / 2, cy = y0 + h / 2;
  for (int i = 0; i < n; ++i) {
    // With a single band the divisor is forced to 1 and the colour stays at From, which avoids
    // dividing by zero. With n = 100 and dr = 255, the last band (i = 99) gets 255 * 99 / 99,
    // exactly the end colour.
    int num = n > 1 ? i : 0, den = n > 1 ? n - 1 : 1;
    canvas.Brush.Color = RGB(GetRValue(from) + dr * num / den, GetGValue(from) + dg * num / den, GetBValue(from) + db * num / den);
    // k counts down from n to 1, so each later, smaller shape paints over the earlier ones.
    int k = n - i;
    switch (style) {
      case gsHorizontal:
        // Band edges come from MulDiv(i, w, n). The extra pixel on the far edge makes each band
        // overlap the next by one pixel.
        canvas.Rectangle(x0 + MulDiv(i, w, n), y0, x0 + MulDiv(i + 1, w, n) + 1, y0 + h + 1);
        break;
      case gsVertical:
        canvas.Rectangle(x0, y0 + MulDiv(i, h, n), x0 + w + 1, y0 + MulDiv(i + 1, h, n) + 1);
        break;
      case gsSquare: {
        int s = MulDiv(k, w, n) / 2, t = MulDiv(k, h, n) / 2;
        canvas.Rectangle(cx - s, cy - t, cx + s + 2, cy + t + 2);
        break;
      }
      case gsElliptic: {
        // Half-axes of w / 1.4 are about w / sqrt(2), so the first ellipse (k = n) passes near the
        // rectangle's corners. For w = 100, s = 71 while the half-width is 50.
        int s = static_cast<int>(RoundEven(MulDiv(k, w, n) / 1.4)), t = static_cast<int>(RoundEven(MulDiv(k, h, n) / 1.4));
        canvas.Ellipse(cx - s, cy - t, cx + s, cy + t);
        break;
      }
      case gsTopLeft: {
        int s = MulDiv(k, w, n), t = MulDiv(k, h, n);
        canvas.Rectangle(x0, y0, x0 + 1 + s, y0 + 1 + t);
        break;
      }
      case gsTopRight: {
        int s = MulDiv(k, w, n), t = MulDiv(k, h, n);
        canvas.Rectangle(x0 + w - s, y0, x0 + w + 1, y0 + 1 + t);
        break;
      }
      case gsBottomLeft: {
        int s = MulDiv(k, w, n), t = MulDiv(k, h, n);
        canvas.Rectangle(x0, y0 + h - t, x0 + 1 + s, y0 + h + 1);
        break;
      }
      case gsBottomRight: {
        int s = MulDiv(k, w, n), t = MulDiv(k, h, n);
        canvas.Rectangle(x0 + w - s, y0 + h - t, x0 + w + 1, y0 + h + 1);
        break;
      }
    }
  }
  // Only the pen mode is put back; the brush style and pen style stay as set above.
  canvas.Pen.Mode = savedMode;
}

// Width and Height are clamped to the image. Each run of non-key pixels in a row becomes a
// rectangle. When scaled, run edges map proportionally: image width 10 drawn 25 wide turns run
// 2..5 into RoundEven(5) = 5 .. RoundEven(12.5) = 12.
std::optional<QRegion> TransparentRegion(const QImage& image, int width, int height, TColor color, const TRect& destRect) {
  width = std::min(width, image.width());
  height = std::min(height, image.height());
  if (width <= 0 || height <= 0) return std::nullopt;
  TColor key = ColorToRGB(color);
  bool scaled = width != destRect.Width() || height != destRect.Height();
  QRegion region;
  bool any = false;
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      while (x < width && FromQRgb(image.pixel(x, y)) == key) ++x;
      int start = x;
      while (x < width && FromQRgb(image.pixel(x, y)) != key) ++x;
      if (x > start) {
        any = true;
        if (scaled) {
          int l = static_cast<int>(RoundEven(static_cast<double>(start) * destRect.Width() / width));
          int r = static_cast<int>(RoundEven(static_cast<double>(x) * destRect.Width() / width));
          int t = static_cast<int>(RoundEven(static_cast<double>(y) * destRect.Height() / height));
          int b = static_cast<int>(RoundEven(static_cast<double>(y + 1) * destRect.Height() / height));
          // Runs that collapse to no width or height after scaling are dropped.
          if (r > l && b > t) region += QRect(l, t, r - l, b - t);
        } else {
          region += QRect(start, y, x - start, 1);
        }
      }
    }
  }
  if (!any) return std::nullopt;
  region.translate(destRect.Left, destRect.Top);
  return region;
}

// An empty bitmap leaves Region as it is. A bitmap made only of the key colour empties Region.
void BitmapOpaqueRegion(const TVektBitmap& bitmap, const TRect& destRect, QRegion& region) {
  if (bitmap.Empty()) return;
  std::optional<QRegion> opaque = TransparentRegion(bitmap.Image, bitmap.Image.width(), bitmap.Image.height(),
                                                    bitmap.EffectiveTransparentColor(), destRect);
  region = opaque ? region.intersected(*opaque) : QRegion();
}

// The image is converted to ARGB32 so key pixels can be given alpha 0. Pixels are compared as
// 24-bit colours through FromQRgb.
QImage MaskedImage(const TVektBitmap& bitmap) {
  QImage img = bitmap.Image.convertToFormat(QImage::Format_ARGB32);
  if (!bitmap.Transparent) return img;
  TColor key = bitmap.EffectiveTransparentColor();
  for (int y = 0; y < img.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (FromQRgb(row[x]) == key) row[x] = 0;
  }
  return img;
}

// V is the part of Rect that is inside ClipRect. Nothing is drawn when V is empty or there is no
// bitmap.
void DrawBitmap(TVektCanvas& canvas, const TRect& rect, const TRect& clipRect, bool useMask, int scale,
                TBitmapCache* cache, TBitmapDisplay display, const TVektBitmap* bitmap) {
  TRect v = Intersect(rect, clipRect);
  if (v.Width() <= 0 || v.Height() <= 0 || !bitmap || bitmap->Empty()) return;
  int bw = bitmap->Image.width(), bh = bitmap->Image.height();
  if (display == bdCenter || display == bdStretch) {
    TRect target = rect;
    if (display == bdCenter) {
      // Scale is a percentage: a 200x100 bitmap at 50 is drawn 100x50, centred in Rect.
      int w = MulDiv(bw, scale, 100), h = MulDiv(bh, scale, 100);
      int l = (rect.Left + rect.Right - w) / 2, t = (rect.Top + rect.Bottom - h) / 2;
      target = Rect(l, t, l + w, t + h);
    }
    // Restoring Saved at the end undoes both this narrowing and the mask narrowing below.
    std::optional<QRegion> saved = ClipToRegion(canvas, ToQRect(v));
    if (bitmap->Transparent && useMask) {
      QRegion opaque = ToQRect(target);
      BitmapOpaqueRegion(*bitmap, target, opaque);
      ClipToRegion(canvas, opaque);
      canvas.StretchDraw(target, bitmap->Image);
    } else {
      canvas.StretchDraw(target, bitmap->Transparent ? MaskedImage(*bitmap) : bitmap->Image);
    }
    canvas.SetClipRegion(saved);
    return;
  }
  // Tiles anchored at Rect's top-left corner: the tile image starts at the
  // tile column and row where V begins.
  int ox = (v.Left - rect.Left) % bw, oy = (v.Top - rect.Top) % bh;
  int tw = ox + v.Width(), th = oy + v.Height();
  QImage local;
  QImage* tile = cache ? &cache->Tile : &local;
  // The tile is rebuilt only when missing or smaller than needed. A larger one still serves,
  // because only its top-left part is copied out.
  if (tile->isNull() || tile->width() < tw || tile->height() < th) {
    *tile = QImage(tw, th, QImage::Format_ARGB32);
    tile->fill(0);
    QPainter p(tile);
    // Source mode copies the bitmap's pixels, alpha included, instead of blending them onto the
    // cleared image.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, tw, th), QBrush(bitmap->Image.convertToFormat(QImage::Format_ARGB32)));
  }
  TRect part = Rect(ox, oy, ox + v.Width(), oy + v.Height());
  if (!bitmap->Transparent) {
    canvas.CopyRect(v, *tile, part);
    return;
  }
  // The visible part is wrapped as a transparent bitmap with the same key, so the same mask
  // routines apply to it.
  TVektBitmap piece{tile->copy(ToQRect(part)), true, bitmap->EffectiveTransparentColor()};
  if (useMask) {
    QRegion opaque = ToQRect(v);
    BitmapOpaqueRegion(piece, v, opaque);
    std::optional<QRegion> saved = ClipToRegion(canvas, opaque);
    canvas.Draw(v.Left, v.Top, piece.Image);
    canvas.SetClipRegion(saved);
  } else {
    canvas.Draw(v.Left, v.Top, MaskedImage(piece));
  }
}
