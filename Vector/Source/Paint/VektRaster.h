#pragma once
// Pixel-level drawing beside the canvas's shapes: clip narrowing, gradient
// fills, the opaque region of a bitmap with a transparent colour, and the
// centred, tiled or stretched painting of brush bitmaps. Client pixels; GUI
// thread only.

#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <optional>

#include "VektBitmap.h"
#include "VektCanvas.h"

enum TGradientStyle { gsHorizontal, gsVertical, gsSquare, gsElliptic, gsTopLeft, gsTopRight, gsBottomLeft, gsBottomRight };
enum TBitmapDisplay { bdCenter, bdTile, bdStretch };

// The tiled image of a brush bitmap, kept between paints. Owned by the brush.
struct TBitmapCache {
  QImage Tile;
};

// Narrows the canvas clip to Region. Returns the clip that was in force (to
// be restored with SetClipRegion), nullopt when the canvas was unclipped.
std::optional<QRegion> ClipToRegion(TVektCanvas& canvas, const QRegion& region);
// The same with a path (filled with the odd-even rule, whole pixels).
std::optional<QRegion> ClipToPath(TVektCanvas& canvas, const QPainterPath& path);

// The gradient of Style over Rect from BeginColor to EndColor, in stripes,
// rectangles or ellipses of solid colour drawn with PenMode. Leaves the
// brush solid and the pen clear; restores the pen mode.
void GradientFill(TVektCanvas& canvas, const TRect& rect, TGradientStyle style, TPenMode penMode, TColor beginColor,
                  TColor endColor);

// The region of the pixels of the Width by Height top-left part of Image
// whose colour differs from Color (24-bit), scaled to DestRect and placed
// at its top-left corner; nullopt when every pixel has that colour.
std::optional<QRegion> TransparentRegion(const QImage& image, int width, int height, TColor color, const TRect& destRect);
// Region := Region AND the opaque region of Bitmap scaled to DestRect.
void BitmapOpaqueRegion(const TVektBitmap& bitmap, const TRect& destRect, QRegion& region);

// The bitmap as an image whose transparent colour has alpha 0.
QImage MaskedImage(const TVektBitmap& bitmap);

// Paints a brush bitmap into Rect, limited to ClipRect: centred (at Scale
// percent), stretched, or tiled 1:1 from Rect's top-left corner. Cache, when
// given, keeps the tile image for the next paint.
void DrawBitmap(TVektCanvas& canvas, const TRect& rect, const TRect& clipRect, bool useMask, int scale,
                TBitmapCache* cache, TBitmapDisplay display, const TVektBitmap* bitmap);
