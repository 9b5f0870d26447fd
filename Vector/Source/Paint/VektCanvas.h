#pragma once
// The one canvas every control of the engine draws through. It keeps the
// drawing rules the plans were made with, over QPainter on a QImage:
// - rectangles and ellipses exclude their right and bottom edges, and are a
//   pixel smaller still when drawn without a pen;
// - a line does not draw its last pixel;
// - an inside-frame pen stays within the shape's bounds;
// - pens wider than one pixel have round caps and joins unless made geometric
//   with other caps and joins;
// - hatch brushes are 8x8 patterns anchored at the image origin, drawn with
//   a transparent background;
// - the pen mode is a raster operation on pen and brush alike;
// - no antialiasing, for shapes and text.
// Coordinates are client pixels. GUI thread only.

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VektColors.h"
#include "VektTypes.h"

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// The 16 raster operations of the pen, in their stored order.
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};

enum TPenEndCap { pecFlat, pecSquare, pecRound };
enum TPenJoin { pjBevel, pjMiter, pjRound };

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

struct TVektPen {
  TColor Color = clBlack;
  int Width = 1;  // pixels; 0 counts as 1
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  // A geometric pen takes EndCap and Join; a plain one has round ones when
  // wider than a pixel.
  bool Geometric = false;
  TPenEndCap EndCap = pecRound;
  TPenJoin Join = pjRound;
};

struct TVektBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  // When not null, a pattern tiled from the image origin in place of Style.
  QImage Bitmap;
};

struct TVektFont {
  std::string Name = "Arial";
  // Negative: character height in pixels; positive: cell height.
  int Height = -11;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  TColor Color = clBlack;
  int Orientation = 0;  // tenths of a degree, counter-clockwise
};

// Texts of documents are 8-bit in the system's code page. The canvas shows
// them through this decoder; the default takes every byte as Latin-1 (no
// byte is lost), an application sets the decoder of its code page.
void SetVektTextDecoder(std::function<QString(const std::string&)> decoder);
QString DecodeVektText(const std::string& text);
// The inverse, for text that enters a document (pasted text); the default
// writes Latin-1, "?" for characters it cannot hold.
void SetVektTextEncoder(std::function<std::string(const QString&)> encoder);
std::string EncodeVektText(const QString& text);

// Formats of DrawText, with the values of the platform's text drawing.
enum TDrawTextFlag : unsigned {
  dtLeft = 0, dtCenter = 0x1, dtRight = 0x2, dtWordBreak = 0x10, dtSingleLine = 0x20,
  dtExpandTabs = 0x40, dtNoClip = 0x100, dtCalcRect = 0x400, dtNoPrefix = 0x800
};

class TVektCanvas {
 public:
  // Draws on Image, which must outlive the canvas and stay unpainted by
  // anything else while the canvas exists. The client point Origin lands on
  // the image's top-left pixel (an off-screen buffer for part of a view).
  explicit TVektCanvas(QImage& image, TPoint origin = {});
  ~TVektCanvas();
  TVektCanvas(const TVektCanvas&) = delete;
  TVektCanvas& operator=(const TVektCanvas&) = delete;

  QImage& Image() { return *image_; }
  TPoint Origin() const { return origin_; }
  // For the rare drawing the canvas has no operation for; the caller restores
  // what it changes.
  QPainter& Painter() { return *painter_; }

  TVektPen Pen;
  TVektBrush Brush;
  TVektFont Font;
  TPoint PenPos;

  void MoveTo(int x, int y) { PenPos = Point(x, y); }
  // Draws from PenPos to (x, y) without the last pixel; PenPos := (x, y).
  void LineTo(int x, int y);
  void Polyline(const TPoint* points, int count);
  // Fills with the brush (odd-even rule) and outlines the closed figure.
  void Polygon(const TPoint* points, int count);
  // 1 + 3n points: start, then two control points and an end per segment.
  void PolyBezier(const TPoint* points, int count);
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int l, int t, int r, int b);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  // Rounded corners of W by H pixels.
  void RoundRect(int l, int t, int r, int b, int w, int h);
  // Elliptic arcs of the box (l, t, r, b) counter-clockwise from the ray
  // towards (x3, y3) to the ray towards (x4, y4): the arc alone, the pie
  // slice, and the chord.
  void Arc(int l, int t, int r, int b, int x3, int y3, int x4, int y4);
  void Pie(int l, int t, int r, int b, int x3, int y3, int x4, int y4);
  void Chord(int l, int t, int r, int b, int x3, int y3, int x4, int y4);
  // Fills R with the brush, edges excluded, no pen.
  void FillRect(const TRect& r);
  // Strokes and fills an arbitrary path in pixel coordinates.
  void DrawPath(const QPainterPath& path, bool fill);

  // Text with its cell's top-left at (x, y); the background is filled with
  // the brush colour unless the brush is clear.
  void TextOut(int x, int y, const std::string& text);
  // TextOut with each character placed by its own advance: character i
  // starts at x + the sum of Advances[0 .. i - 1] along the font's
  // orientation. Advances holds one value per byte of Text.
  void ExtTextOut(int x, int y, const std::string& text, const std::vector<int>& advances);
  // TextOut clipped to R.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  QSize TextExtent(const std::string& text);
  // Lines of Text (broken at CR, LF and CR LF; with dtWordBreak also between
  // words so that lines fit R's width) from R's top, aligned left, right or
  // centred, clipped to R unless dtNoClip. With dtCalcRect nothing is drawn
  // and R's Right and Bottom become those of the text. The text's height.
  int DrawText(const std::string& text, TRect& r, unsigned flags);
  int TextWidth(const std::string& text) { return TextExtent(text).width(); }
  int TextHeight(const std::string& text) { return TextExtent(text).height(); }
  QFont CurrentQFont() const;
  // The metrics of CurrentQFont, kept while the font stays the same.
  const QFontMetrics& CurrentMetrics() const;

  // Bitmaps: copied at (x, y); stretched into R; or the part Src copied
  // (stretched) into R. Bitmaps are copied whatever the pen mode; an image
  // with an alpha channel is blended by it.
  void Draw(int x, int y, const QImage& image);
  void StretchDraw(const TRect& r, const QImage& image);
  // Into a rectangle of fractional pixels: a part of a larger stretched picture.
  void StretchDraw(const QRectF& r, const QImage& image);
  void CopyRect(const TRect& dest, const QImage& src, const TRect& srcRect);

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);

  // The clip region; nullopt when the canvas is unclipped.
  std::optional<QRegion> ClipRegion() const;
  void SetClipRegion(const std::optional<QRegion>& region);

 private:
  // Sets up the painter for the current pen mode; false for pmNop.
  bool BeginOp();
  void UseFont(const QFont& font);
  bool PenVisible() const;
  int PenWidth() const { return Pen.Width < 1 ? 1 : Pen.Width; }
  QPen MakeQPen() const;
  // True when the one-pixel outline of (l, t, r, b) may be filled as bands.
  bool OutlineAsBands(int l, int t, int r, int b) const;
  QBrush MakeQBrush() const;
  bool BrushVisible() const;
  void StrokePath(const QPainterPath& path);
  void FillPath(const QPainterPath& path);
  QPainterPath ArcPath(int l, int t, int r, int b, int x3, int y3, int x4, int y4, int kind);

  bool BeginCopy();

  QImage* image_;
  TPoint origin_;
  std::unique_ptr<QPainter> painter_;
  // The QFont last made from Font: a plan's texts mostly share one font,
  // and Qt resolves a font once per QFont object.
  mutable QFont fontCache_;
  mutable TVektFont fontCacheKey_;
  mutable bool fontCached_ = false;
  mutable std::optional<QFontMetrics> metricsCache_;
};
