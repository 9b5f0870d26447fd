/*
 * Wraps a QPainter on a QImage behind an integer drawing interface that reads the public Pen,
 * Brush, Font and PenPos on each call, with the origin letting callers work in device coordinates.
 * Shape and text calls start with BeginOp, which maps Pen.Mode to a composition mode or refuses
 * pmNop; image calls use BeginCopy. MakeQPen and MakeQBrush then build Qt objects from the current
 * records, and aliased drawing with PixelBox and half-pixel shifts puts outlines on whole pixels
 * with exclusive right and bottom bounds. CurrentQFont caches the QFont and metrics until Font
 * changes.
 */
#include "VektCanvas.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// 8x8 hatch patterns, one byte a row, high bit leftmost.
constexpr uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // bsHorizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // bsVertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // bsFDiagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // bsBDiagonal
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // bsCross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // bsDiagCross
};

QImage HatchImage(TBrushStyle style, QColor color) {
  QImage img(8, 8, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  // Hatch styles are indexed from bsHorizontal, so they must be six consecutive values in the
  // table's order; clear bits stay transparent so the background shows.
  const uint8_t* rows = kHatches[style - bsHorizontal];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (rows[y] & (0x80 >> x)) img.setPixelColor(x, y, color);
  return img;
}

// QRect's right and bottom are inclusive, so r and b are pulled in by one: (0, 0, 10, 5) covers 10
// x 5 pixels.
QRect ExclusiveRect(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

void Normalize(int& l, int& t, int& r, int& b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
}

// The curve box whose aliased one-pixel outline covers columns l .. r - 1
// and rows t .. b - 1 exactly.
QRectF PixelBox(int l, int t, int r, int b) { return QRectF(l + 0.25, t + 0.25, r - l - 0.75, b - t - 0.75); }

std::function<QString(const std::string&)>& TextDecoder() {
  // Function-local statics exist on first use; each stays empty until its setter is called.
  static std::function<QString(const std::string&)> decoder;
  return decoder;
}

std::function<std::string(const QString&)>& TextEncoder() {
  static std::function<std::string(const QString&)> encoder;
  return encoder;
}

QString ToQ(const std::string& s) { return DecodeVektText(s); }

}  // namespace

// An empty function restores the Latin-1 default.
void SetVektTextDecoder(std::function<QString(const std::string&)> decoder) { TextDecoder() = std::move(decoder); }

QString DecodeVektText(const std::string& text) {
  if (TextDecoder()) return TextDecoder()(text);
  // Default: each byte becomes the code point of the same value.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void SetVektTextEncoder(std::function<std::string(const QString&)> encoder) { TextEncoder() = std::move(encoder); }

std::string EncodeVektText(const QString& text) {
  if (TextEncoder()) return TextEncoder()(text);
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // Default: code points below 256 go back to their byte, others to '?'; the loop runs per UTF-16
  // unit, so a character outside the BMP gives two '?'.
  for (QChar c : text) out.push_back(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
  return out;
}

TVektCanvas::TVektCanvas(QImage& image, TPoint origin)
    : image_(&image), origin_(origin), painter_(std::make_unique<QPainter>(&image)) {
  // With origin (100, 50) the point (100, 50) lands on the image's pixel (0, 0). The image is held
  // by pointer and must outlive the canvas.
  painter_->translate(-origin.X, -origin.Y);
  // No antialiasing, so shapes and text cover whole pixels in exact colours.
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->setRenderHint(QPainter::TextAntialiasing, false);
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// Ends the painter so drawing is finished before the image is used elsewhere.
TVektCanvas::~TVektCanvas() { painter_->end(); }

bool TVektCanvas::BeginOp() {
  static constexpr QPainter::CompositionMode kModes[16] = {
      QPainter::CompositionMode_SourceOver,  // pmBlack: drawn in black
      QPainter::CompositionMode_SourceOver,  // pmWhite: drawn in white
      QPainter::CompositionMode_SourceOver,  // pmNop: not drawn
      QPainter::RasterOp_NotDestination,
      QPainter::CompositionMode_SourceOver,
      QPainter::CompositionMode_SourceOver,  // pmNotCopy: drawn in the inverted colour
      QPainter::RasterOp_SourceOrNotDestination,
      QPainter::RasterOp_SourceAndNotDestination,
      QPainter::RasterOp_NotSourceOrDestination,
      QPainter::RasterOp_NotSourceAndDestination,
      QPainter::RasterOp_SourceOrDestination,
      QPainter::RasterOp_NotSourceAndNotDestination,
      QPainter::RasterOp_SourceAndDestination,
      QPainter::RasterOp_NotSourceOrNotDestination,
      QPainter::RasterOp_SourceXorDestination,
      QPainter::RasterOp_NotSourceXorDestination,
  };
  // The table is indexed by pen mode, so pmBlack .. pmNotXor must be 16 values in its order;
  // anything outside acts as pmCopy. pmBlack, pmWhite and pmNotCopy keep source-over and get their
  // colour from ModeColor.
  int mode = Pen.Mode >= pmBlack && Pen.Mode <= pmNotXor ? Pen.Mode : pmCopy;
  // Callers draw nothing for pmNop, though LineTo still moves PenPos and DrawText still returns
  // its height.
  if (mode == pmNop) return false;
  painter_->setCompositionMode(kModes[mode]);
  // Hatch and bitmap brush tiles start from the same point for every shape.
  painter_->setBrushOrigin(0, 0);
  return true;
}

bool TVektCanvas::BeginCopy() {
  // Images always blend source-over, whatever the pen mode, so pmNop does not stop them.
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  return true;
}

namespace {
QColor ModeColor(TPenMode mode, TColor c) {
  if (mode == pmBlack) return QColor(0, 0, 0);
  if (mode == pmWhite) return QColor(255, 255, 255);
  QColor q = ToQColor(c);
  // Each channel is inverted: red (255, 0, 0) draws as (0, 255, 255).
  if (mode == pmNotCopy) return QColor(255 - q.red(), 255 - q.green(), 255 - q.blue());
  return q;
}
}  // namespace

bool TVektCanvas::PenVisible() const { return Pen.Style != psClear && Pen.Color != clNone; }

bool TVektCanvas::BrushVisible() const {
  // A bitmap brush is visible whatever its style and colour.
  if (!Brush.Bitmap.isNull()) return true;
  return Brush.Style != bsClear && Brush.Color != clNone;
}

QPen TVektCanvas::MakeQPen() const {
  if (!PenVisible()) return QPen(Qt::NoPen);
  QColor color = ModeColor(Pen.Mode, Pen.Color);
  int w = PenWidth();
  // A width-0 cosmetic pen is drawn one pixel wide under any transform, and its dash lengths count
  // in pixels.
  if (w <= 1) {
    // Cosmetic one-pixel pen: the flat cap leaves the last pixel out.
    QPen pen(color, 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    static const QList<qreal> kDash = {18, 6}, kDot = {3, 3}, kDashDot = {9, 6, 3, 6},
                              kDashDotDot = {9, 3, 3, 3, 3, 3};
    switch (Pen.Style) {
      case psDash: pen.setDashPattern(kDash); break;
      case psDot: pen.setDashPattern(kDot); break;
      case psDashDot: pen.setDashPattern(kDashDot); break;
      case psDashDotDot: pen.setDashPattern(kDashDotDot); break;
      default: break;
    }
    return pen;
  }
  // Wide pens are rounded unless Geometric picks EndCap and Join; styles other than the four
  // dashed ones, inside-frame included, draw solid.
  Qt::PenCapStyle cap = Qt::RoundCap;
  Qt::PenJoinStyle join = Qt::RoundJoin;
  if (Pen.Geometric) {
    cap = Pen.EndCap == pecFlat ? Qt::FlatCap : Pen.EndCap == pecSquare ? Qt::SquareCap : Qt::RoundCap;
    join = Pen.Join == pjBevel ? Qt::BevelJoin : Pen.Join == pjMiter ? Qt::MiterJoin : Qt::RoundJoin;
  }
  QPen pen(color, w, Qt::SolidLine, cap, join);
  // A wide styled pen: dashes of three widths, dots and gaps of one. Every
  // dash takes the pen's caps, which reach half a width beyond each of its
  // ends, so a capped dash is drawn a width shorter and its gap a width
  // longer: dashes and gaps keep their lengths whatever the caps.
  static const QList<qreal> kWideDash = {3, 1}, kWideDot = {1, 1}, kWideDashDot = {3, 1, 1, 1},
                            kWideDashDotDot = {3, 1, 1, 1, 1, 1};
  const QList<qreal>* pattern = Pen.Style == psDash         ? &kWideDash
                                : Pen.Style == psDot        ? &kWideDot
                                : Pen.Style == psDashDot    ? &kWideDashDot
                                : Pen.Style == psDashDotDot ? &kWideDashDotDot
                                                            : nullptr;
  if (pattern) {
    QList<qreal> dashes = *pattern;
    if (cap != Qt::FlatCap)
      for (qsizetype i = 0; i < dashes.size(); ++i) dashes[i] += i % 2 == 0 ? -0.99 : 0.99;
    pen.setDashPattern(dashes);
  }
  return pen;
}

QBrush TVektCanvas::MakeQBrush() const {
  if (!BrushVisible()) return QBrush(Qt::NoBrush);
  // A bitmap brush overrides Style and Color and is not recoloured by the pen mode.
  if (!Brush.Bitmap.isNull()) return QBrush(Brush.Bitmap);
  // Brush colours also go through the pen mode, so pmBlack fills black.
  QColor color = ModeColor(Pen.Mode, Brush.Color);
  if (Brush.Style == bsSolid) return QBrush(color);
  return QBrush(HatchImage(Brush.Style, color));
}

// Wide pens are centred on pixel centres; the one-pixel cosmetic pen already
// lands on the pixel of an integer coordinate.
void TVektCanvas::StrokePath(const QPainterPath& path) {
  if (!PenVisible()) return;
  QPen pen = MakeQPen();
  painter_->setPen(pen);
  painter_->setBrush(Qt::NoBrush);
  // The shift sits inside save/restore so later calls keep the plain transform.
  if (PenWidth() > 1) {
    painter_->save();
    painter_->translate(0.5, 0.5);
    painter_->drawPath(path);
    painter_->restore();
  } else {
    painter_->drawPath(path);
  }
}

void TVektCanvas::FillPath(const QPainterPath& path) {
  if (!BrushVisible()) return;
  // No pen here; callers stroke separately after filling, so the outline lies over the fill.
  painter_->setPen(Qt::NoPen);
  painter_->setBrush(MakeQBrush());
  painter_->drawPath(path);
}

void TVektCanvas::LineTo(int x, int y) {
  TPoint from = PenPos;
  PenPos = Point(x, y);
  // PenPos moves even when nothing is drawn, so the next LineTo continues from here.
  if (!BeginOp() || !PenVisible()) return;
  QPainterPath path(QPointF(from.X, from.Y));
  path.lineTo(x, y);
  StrokePath(path);
}

void TVektCanvas::Polyline(const TPoint* points, int count) {
  if (count < 2 || !BeginOp()) return;
  QPainterPath path(QPointF(points[0].X, points[0].Y));
  for (int i = 1; i < count; ++i) path.lineTo(points[i].X, points[i].Y);
  StrokePath(path);
}

void TVektCanvas::Polygon(const TPoint* points, int count) {
  if (count < 2 || !BeginOp()) return;
  QPainterPath path(QPointF(points[0].X, points[0].Y));
  for (int i = 1; i < count; ++i) path.lineTo(points[i].X, points[i].Y);
  path.closeSubpath();
  // Odd-even fill decides self-crossing outlines; the fill comes first so the outline lies over
  // it.
  path.setFillRule(Qt::OddEvenFill);
  FillPath(path);
  StrokePath(path);
}

void TVektCanvas::PolyBezier(const TPoint* points, int count) {
  if (count < 4 || !BeginOp()) return;
  QPainterPath path(QPointF(points[0].X, points[0].Y));
  // After the start point each group of three is two control points and an end point; leftovers
  // are ignored: 7 points give two segments, 6 points one.
  for (int i = 1; i + 2 < count; i += 3)
    path.cubicTo(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X, points[i + 2].Y);
  StrokePath(path);
}

void TVektCanvas::DrawPath(const QPainterPath& path, bool fill) {
  if (!BeginOp()) return;
  if (fill) FillPath(path);
  StrokePath(path);
}

void TVektCanvas::FillRect(const TRect& rect) {
  int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  Normalize(l, t, r, b);
  // Needs only the brush, covering columns l .. r - 1 and rows t .. b - 1; a rectangle empty after
  // normalising draws nothing.
  if (l == r || t == b || !BeginOp() || !BrushVisible()) return;
  painter_->fillRect(QRect(l, t, r - l, b - t), MakeQBrush());
}

void TVektCanvas::Rectangle(int l, int t, int r, int b) {
  Normalize(l, t, r, b);
  if (r - l < 1 || b - t < 1 || !BeginOp()) return;
  QBrush brush = MakeQBrush();
  bool fill = BrushVisible();
  if (!PenVisible()) {
    // Without a pen the fill stops one pixel short right and bottom: (0, 0, 10, 10) fills 9 x 9.
    if (fill && r - l > 1 && b - t > 1) painter_->fillRect(QRect(l, t, r - l - 1, b - t - 1), brush);
    return;
  }
  int w = PenWidth();
  if (w <= 1) {
    // The one-pixel outline takes columns l and r - 1 and rows t and b - 1, so the interior is two
    // pixels smaller each way.
    if (fill && r - l > 2 && b - t > 2) painter_->fillRect(QRect(l + 1, t + 1, r - l - 2, b - t - 2), brush);
    if (OutlineAsBands(l, t, r, b)) {
      // The same pixels as the stroked outline, at a fraction of its cost.
      const QColor color = ModeColor(Pen.Mode, Pen.Color);
      painter_->fillRect(QRect(l, t, r - l, 1), color);
      painter_->fillRect(QRect(l, b - 1, r - l, 1), color);
      painter_->fillRect(QRect(l, t + 1, 1, b - t - 2), color);
      painter_->fillRect(QRect(r - 1, t + 1, 1, b - t - 2), color);
      return;
    }
    painter_->setPen(MakeQPen());
    painter_->setBrush(Qt::NoBrush);
    // An aliased cosmetic rectangle r - l - 1 wide covers columns l .. r - 1, the same pixels as
    // the bands.
    painter_->drawRect(QRect(l, t, r - l - 1, b - t - 1));
    return;
  }
  if (Pen.Style == psInsideFrame) {
    // The band of the pen lies inside the bounds; the brush fills what is left.
    QBrush band(ModeColor(Pen.Mode, Pen.Color));
    // Bands are capped at half the size rounded up: 10 x 6 with w = 4 gives bw = 4 and bh = 3, a 2
    // x 0 hole, a ring covering everything and no fill.
    int bw = std::min(w, (r - l + 1) / 2), bh = std::min(w, (b - t + 1) / 2);
    QRegion ring = QRegion(l, t, r - l, b - t).subtracted(QRegion(l + bw, t + bh, r - l - 2 * bw, b - t - 2 * bh));
    for (const QRect& part : ring) painter_->fillRect(part, band);
    if (fill && r - l > 2 * bw && b - t > 2 * bh) painter_->fillRect(QRect(l + bw, t + bh, r - l - 2 * bw, b - t - 2 * bh), brush);
    return;
  }
  // The fill covers the whole bounds; StrokePath's half-pixel shift centres the stroke on the
  // outer pixel rows and columns, so it reaches half a width beyond them.
  if (fill) painter_->fillRect(QRect(l, t, r - l, b - t), brush);
  QPainterPath path;
  path.addRect(QRectF(l, t, r - l - 1, b - t - 1));
  StrokePath(path);
}

bool TVektCanvas::OutlineAsBands(int l, int t, int r, int b) const {
  // Where the one-pixel stroke and four filled bands are known to cover the
  // same pixels: a solid copy-mode pen, no clipping, a whole-pixel shift,
  // and an outline of at least 3 x 3 pixels lying wholly on the image (the
  // stroke leaves out some pixels where the image's edge cuts it).
  if ((Pen.Style != psSolid && Pen.Style != psInsideFrame) || Pen.Mode != pmCopy || r - l < 3 || b - t < 3)
    return false;
  if (painter_->hasClipping() || painter_->compositionMode() != QPainter::CompositionMode_SourceOver) return false;
  const QTransform& m = painter_->worldTransform();
  // Only a pure whole-pixel translation keeps the bands on the stroke's pixels.
  if (m.type() > QTransform::TxTranslate || m.dx() != std::trunc(m.dx()) || m.dy() != std::trunc(m.dy())) return false;
  const QRect device = QRect(l, t, r - l, b - t).translated(static_cast<int>(m.dx()), static_cast<int>(m.dy()));
  const QPaintDevice* d = painter_->device();
  return d != nullptr && QRect(0, 0, d->width(), d->height()).contains(device);
}

void TVektCanvas::Ellipse(int l, int t, int r, int b) {
  Normalize(l, t, r, b);
  if (r - l < 1 || b - t < 1 || !BeginOp()) return;
  if (!PenVisible()) {
    // Without a pen the ellipse fills the box l .. r - 1, like a pen-less Rectangle.
    QPainterPath path;
    path.addEllipse(QRectF(l, t, r - l - 1, b - t - 1));
    FillPath(path);
    return;
  }
  int w = PenWidth();
  if (w <= 1) {
    QPainterPath path;
    path.addEllipse(PixelBox(l, t, r, b));
    FillPath(path);
    StrokePath(path);
    return;
  }
  // Centre line through pixel centres; an inside-frame pen pulls it in by
  // half its width so the band ends at the bounds.
  double inset = Pen.Style == psInsideFrame ? w / 2.0 : 0.5;
  QRectF box(l + inset, t + inset, r - l - 2 * inset, b - t - 2 * inset);
  QPainterPath path;
  path.addEllipse(box);
  if (BrushVisible()) FillPath(path);
  painter_->setPen(MakeQPen());
  painter_->setBrush(Qt::NoBrush);
  // Drawn directly rather than through StrokePath, so no further half-pixel shift is added to the
  // inset.
  painter_->drawPath(path);
}

void TVektCanvas::RoundRect(int l, int t, int r, int b, int w, int h) {
  Normalize(l, t, r, b);
  if (r - l < 1 || b - t < 1 || !BeginOp()) return;
  QPainterPath path;
  if (!PenVisible() || PenWidth() <= 1) {
    // w and h are the corner ellipse's size, halved into Qt's radii; with a cosmetic pen fill and
    // outline go in one drawPath.
    path.addRoundedRect(PenVisible() ? PixelBox(l, t, r, b) : QRectF(l, t, r - l - 1, b - t - 1), w / 2.0, h / 2.0);
    if (!PenVisible()) {
      FillPath(path);
      return;
    }
    painter_->setPen(MakeQPen());
    painter_->setBrush(MakeQBrush());
    painter_->drawPath(path);
    return;
  }
  double inset = Pen.Style == psInsideFrame ? PenWidth() / 2.0 : 0.5;
  path.addRoundedRect(QRectF(l + inset, t + inset, r - l - 2 * inset, b - t - 2 * inset), w / 2.0, h / 2.0);
  if (BrushVisible()) FillPath(path);
  painter_->setPen(MakeQPen());
  painter_->setBrush(Qt::NoBrush);
  painter_->drawPath(path);
}

// kind 0 is an open arc, 1 a pie closed through the centre, 2 a chord.
QPainterPath TVektCanvas::ArcPath(int l, int t, int r, int b, int x3, int y3, int x4, int y4, int kind) {
  Normalize(l, t, r, b);
  double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
  auto angle = [&](int x, int y) { return std::atan2(cy - y, x - cx) * 180.0 / std::numbers::pi; };
  double a3 = angle(x3, y3), sweep = angle(x4, y4) - a3;
  while (sweep <= 0) sweep += 360.0;
  QRectF box = PixelBox(l, t, r, b);
  QPainterPath path;
  if (kind == 1) {
    path.moveTo(box.center());
    path.arcTo(box, a3, sweep);
    path.closeSubpath();
  } else {
    path.arcMoveTo(box, a3);
    path.arcTo(box, a3, sweep);
    if (kind == 2) path.closeSubpath();
  }
  return path;
}

void TVektCanvas::Arc(int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  if (!BeginOp()) return;
  StrokePath(ArcPath(l, t, r, b, x3, y3, x4, y4, 0));
}

void TVektCanvas::Pie(int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  if (!BeginOp()) return;
  QPainterPath path = ArcPath(l, t, r, b, x3, y3, x4, y4, 1);
  FillPath(path);
  StrokePath(path);
}

void TVektCanvas::Chord(int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  if (!BeginOp()) return;
  QPainterPath path = ArcPath(l, t, r, b, x3, y3, x4, y4, 2);
  FillPath(path);
  StrokePath(path);
}

QFont TVektCanvas::CurrentQFont() const {
  const TVektFont& k = fontCacheKey_;
  // Keyed on the six fields a QFont holds; Color and Orientation are applied when drawing.
  if (fontCached_ && k.Name == Font.Name && k.Height == Font.Height && k.Bold == Font.Bold && k.Italic == Font.Italic &&
      k.Underline == Font.Underline && k.StrikeOut == Font.StrikeOut)
    return fontCache_;
  QFont f(QString::fromStdString(Font.Name));
  // Glyphs are requested aliased, matching the painter's hints.
  f.setStyleStrategy(QFont::NoAntialias);
  f.setBold(Font.Bold);
  f.setItalic(Font.Italic);
  f.setUnderline(Font.Underline);
  f.setStrikeOut(Font.StrikeOut);
  int h = Font.Height;
  if (h < 0) {
    f.setPixelSize(-h);
  } else if (h > 0) {
    // A cell height: scale the character height so ascent + descent fit it.
    f.setPixelSize(h);
    int cell = QFontMetrics(f).height();
    // Example: h = 20 whose cell is 23 px at size 20 becomes 20 * 20 / 23 = 17 px, never below 1.
    if (cell > 0) f.setPixelSize(std::max(1, h * h / cell));
  } else {
    // Height 0 falls back to 13 px.
    f.setPixelSize(13);
  }
  fontCache_ = f;
  fontCacheKey_ = Font;
  fontCached_ = true;
  // Dropping the metrics makes CurrentMetrics rebuild them for the new font.
  metricsCache_.reset();
  return f;
}

const QFontMetrics& TVektCanvas::CurrentMetrics() const {
  QFont font = CurrentQFont();  // resets the metrics when the font changed
  if (!metricsCache_) metricsCache_.emplace(font);
  return *metricsCache_;
}

void TVektCanvas::UseFont(const QFont& font) {
  // Set outside save/restore so that it stays: Qt resolves the font anew on
  // every setFont.
  if (painter_->font() != font) painter_->setFont(font);
}

QSize TVektCanvas::TextExtent(const std::string& text) {
  const QFontMetrics& fm = CurrentMetrics();
  // Width is the decoded text's advance and height the font's line height, in pixels.
  return QSize(fm.horizontalAdvance(ToQ(text)), fm.height());
}

void TVektCanvas::TextOut(int x, int y, const std::string& text) {
  if (!BeginOp()) return;
  QFont font = CurrentQFont();
  QFontMetrics fm(font);
  QString s = ToQ(text);
  painter_->save();
  // (x, y) is the top-left of the text cell; the baseline is drawn ascent pixels below it.
  painter_->translate(x, y);
  // Orientation is in tenths of a degree counterclockwise while Qt's rotate turns clockwise on
  // screen, hence the sign: 900 becomes rotate(-90).
  if (Font.Orientation != 0) painter_->rotate(-Font.Orientation / 10.0);
  // The opaque background uses the brush colour only; a bitmap brush does not paint it.
  if (Brush.Style != bsClear && Brush.Color != clNone)
    painter_->fillRect(QRect(0, 0, fm.horizontalAdvance(s), fm.height()), ModeColor(Pen.Mode, Brush.Color));
  painter_->setFont(font);
  painter_->setPen(ModeColor(Pen.Mode, Font.Color));
  painter_->drawText(0, fm.ascent(), s);
  painter_->restore();
}

namespace {

// The lines of Text as DrawText shows them.
std::vector<QString> LayoutLines(const QString& text, const QFontMetrics& fm, int width, unsigned flags) {
  QString t = text;
  // Each tab becomes eight spaces, not a jump to a tab stop.
  if (flags & dtExpandTabs) t.replace('\t', QString(8, ' '));
  std::vector<QString> paragraphs;
  if (flags & dtSingleLine) {
    QString one = t;
    // Single-line mode drops CR and LF outright, so the words on either side join.
    one.replace("\r", "").replace("\n", "");
    paragraphs.push_back(one);
  } else {
    // CR LF and lone CR both become LF before splitting.
    t.replace("\r\n", "\n").replace('\r', '\n');
    for (const QString& p : t.split('\n')) paragraphs.push_back(p);
  }
  if (!(flags & dtWordBreak) || (flags & dtSingleLine)) return paragraphs;
  std::vector<QString> lines;
  for (const QString& p : paragraphs) {
    QString line;
    // Words split on single spaces, so extra spaces stay inside lines; each paragraph yields at
    // least one line, possibly empty.
    for (const QString& word : p.split(' ')) {
      QString candidate = line.isEmpty() ? word : line + ' ' + word;
      if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
        lines.push_back(line);
        line = word;  // a word wider than the line stands alone
      } else {
        line = candidate;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

int TVektCanvas::DrawText(const std::string& text, TRect& r, unsigned flags) {
  QFont font = CurrentQFont();
  const QFontMetrics& fm = CurrentMetrics();
  std::vector<QString> lines = LayoutLines(ToQ(text), fm, r.Width(), flags);
  // Example: 3 lines at a line height of 16 give 48.
  int height = fm.height() * static_cast<int>(lines.size());
  // Only resizes r to the widest line and the total height; nothing is drawn.
  if (flags & dtCalcRect) {
    int width = 0;
    for (const QString& l : lines) width = std::max(width, fm.horizontalAdvance(l));
    r.Right = r.Left + width;
    r.Bottom = r.Top + height;
    return height;
  }
  if (!BeginOp()) return height;
  UseFont(font);
  painter_->save();
  // The clip intersects the current one and is removed by restore.
  if (!(flags & dtNoClip)) painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
  int y = r.Top;
  for (const QString& l : lines) {
    int w = fm.horizontalAdvance(l);
    // Each line is aligned on its own within r.
    int x = (flags & dtRight) ? r.Right - w : (flags & dtCenter) ? r.Left + (r.Width() - w) / 2 : r.Left;
    if (Brush.Style != bsClear && Brush.Color != clNone)
      painter_->fillRect(QRect(x, y, w, fm.height()), ModeColor(Pen.Mode, Brush.Color));
    painter_->setPen(ModeColor(Pen.Mode, Font.Color));
    painter_->drawText(x, y + fm.ascent(), l);
    y += fm.height();
  }
  painter_->restore();
  return height;
}

void TVektCanvas::ExtTextOut(int x, int y, const std::string& text, const std::vector<int>& advances) {
  if (!BeginOp()) return;
  QFont font = CurrentQFont();
  QFontMetrics fm(font);
  QString s = ToQ(text);
  painter_->save();
  painter_->translate(x, y);
  if (Font.Orientation != 0) painter_->rotate(-Font.Orientation / 10.0);
  int total = 0;
  // The background spans only the given advances, up to the string's length.
  for (size_t i = 0; i < advances.size() && i < static_cast<size_t>(s.size()); ++i) total += advances[i];
  if (Brush.Style != bsClear && Brush.Color != clNone)
    painter_->fillRect(QRect(0, 0, total, fm.height()), ModeColor(Pen.Mode, Brush.Color));
  painter_->setFont(font);
  painter_->setPen(ModeColor(Pen.Mode, Font.Color));
  int pos = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    // Characters are drawn one by one so each lands on the caller's advance; past the end of
    // advances the font's own advance is used.
    painter_->drawText(pos, fm.ascent(), QString(s[i]));
    pos += static_cast<size_t>(i) < advances.size() ? advances[static_cast<size_t>(i)] : fm.horizontalAdvance(s[i]);
  }
  painter_->restore();
}

void TVektCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  painter_->save();
  // Exclusive bounds, intersected with any current clip and restored afterwards.
  painter_->setClipRect(ExclusiveRect(r.Left, r.Top, r.Right, r.Bottom), Qt::IntersectClip);
  TextOut(x, y, text);
  painter_->restore();
}

void TVektCanvas::Draw(int x, int y, const QImage& image) {
  if (image.isNull() || !BeginCopy()) return;
  // Drawn unscaled with source-over, so the image's alpha blends in.
  painter_->drawImage(x, y, image);
}

void TVektCanvas::StretchDraw(const TRect& r, const QImage& image) {
  if (image.isNull() || r.Width() <= 0 || r.Height() <= 0 || !BeginCopy()) return;
  // Scaled to r without smoothing, as set in the constructor.
  painter_->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
}

void TVektCanvas::StretchDraw(const QRectF& r, const QImage& image) {
  if (image.isNull() || !(r.width() > 0) || !(r.height() > 0) || !BeginCopy()) return;
  painter_->drawImage(r, image);
}

void TVektCanvas::CopyRect(const TRect& dest, const QImage& src, const TRect& srcRect) {
  if (src.isNull() || dest.Width() <= 0 || dest.Height() <= 0 || !BeginCopy()) return;
  // srcRect of src is scaled to fill dest.
  painter_->drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), src,
                      QRect(srcRect.Left, srcRect.Top, srcRect.Width(), srcRect.Height()));
}

TColor TVektCanvas::Pixel(int x, int y) const {
  // Device coordinates are shifted by the origin to image pixels; outside the image the result is
  // clNone.
  if (!image_->valid(x - origin_.X, y - origin_.Y)) return clNone;
  return FromQRgb(image_->pixel(x - origin_.X, y - origin_.Y));
}

void TVektCanvas::SetPixel(int x, int y, TColor c) {
  if (!image_->valid(x - origin_.X, y - origin_.Y)) return;
  std::optional<QRegion> clip = ClipRegion();
  // Points outside the current clip are left alone.
  if (clip && !clip->contains(QPoint(x, y))) return;
  // Source mode replaces the pixel, alpha included; BeginOp and BeginCopy set their own mode
  // before later drawing.
  painter_->setCompositionMode(QPainter::CompositionMode_Source);
  painter_->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

std::optional<QRegion> TVektCanvas::ClipRegion() const {
  // nullopt means no clipping at all, unlike an empty region, which hides everything.
  if (!painter_->hasClipping()) return std::nullopt;
  return painter_->clipRegion();
}

void TVektCanvas::SetClipRegion(const std::optional<QRegion>& region) {
  // A region replaces the current clip rather than intersecting it.
  if (region)
    painter_->setClipRegion(*region);
  else
    painter_->setClipping(false);
}
