/*
 * Plays a placeable Windows metafile onto a transparent ARGB image. Play checks the placeable and
 * standard headers and sizes the image at 96 pixels per inch from the bounding box and units per
 * inch. It then walks the records up to the end record, handing each to Record with a TParams
 * limited to that record's parameters. Record keeps device-context state in members: window origin
 * and extent (which Map uses to turn logical units into image pixels), the object table, the
 * selected pen, brush and font, text settings and a SAVEDC stack. Drawing goes through Shape, Text
 * and Blit. ReadDib turns a record's DIB into a BMP file for Qt's reader.
 */
#include "VektWmfPlayer.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <cstdint>
#include <vector>

#include "VektColors.h"
#include "VektErrors.h"
#include "VektFontMap.h"
#include "VektCanvas.h"

namespace {

// The placeable header is 22 bytes and is followed by the 18-byte standard header; records start
// after both.
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;
// Object indexes are 16-bit, so the table never grows beyond this.
constexpr int kMaxObjects = 65535;

// One record's parameters, read with bounds checks.
class TParams {
 public:
  // Holds a reference to Data, so it must not outlive it. Offsets are relative to At, and values
  // are little-endian.
  TParams(const std::string& data, size_t at, size_t size) : data_(data), at_(at), size_(size) {}
  size_t Size() const { return size_; }
  uint16_t U16(size_t i) const {
    Need(i + 2);
    return static_cast<uint16_t>(static_cast<uint8_t>(data_[at_ + i]) | static_cast<uint8_t>(data_[at_ + i + 1]) << 8);
  }
  int16_t I16(size_t i) const { return static_cast<int16_t>(U16(i)); }
  uint32_t U32(size_t i) const { return U16(i) | static_cast<uint32_t>(U16(i + 2)) << 16; }
  std::string Bytes(size_t i, size_t n) const {
    Need(i + n);
    return data_.substr(at_ + i, n);
  }
  // N is the end offset of a read. Anything past Size raises EReadError instead of reading the
  // next record or past the file.
  void Need(size_t n) const {
    if (n > size_) throw EReadError("Windows metafile record is too short");
  }

 private:
  const std::string& data_;
  size_t at_, size_;
};

// A slot of the object table. okNone marks a free slot. okOther holds a slot for objects that are
// created but not drawn with, so later indexes stay aligned.
struct TObject {
  enum TKind { okNone, okPen, okBrush, okFont, okOther } Type = okNone;
  QPen Pen;
  QBrush Brush;
  QFont Font;
  int FontHeight = 0;
  int Escapement = 0;
};

// The high byte is cleared so only the RGB part is used.
QColor ColorRef(uint32_t c) { return ToQColor(c & 0xFFFFFF); }

// Hatch numbers 0 to 5 pick a pattern; any other number gives a solid brush.
Qt::BrushStyle HatchStyle(uint16_t hatch) {
  static constexpr Qt::BrushStyle kHatches[6] = {Qt::HorPattern, Qt::VerPattern, Qt::BDiagPattern,
                                                 Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  return hatch < 6 ? kHatches[hatch] : Qt::SolidPattern;
}

// A DIB of a record (no file header) as an image.
QImage ReadDib(const std::string& dib) {
  // A DIB shorter than its 40-byte header gives a null image, which Blit skips.
  if (dib.size() < 40) return QImage();
  // A 14-byte file header is put in front: "BM", the total size, four zero bytes, and the offset
  // of the pixels.
  std::string file = "BM";
  uint32_t total = static_cast<uint32_t>(dib.size() + 14);
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((total >> (8 * i)) & 0xFF));
  file.append(4, '\0');
  // Pixels follow the header and the colour table.
  uint32_t header = static_cast<uint8_t>(dib[0]) | static_cast<uint8_t>(dib[1]) << 8;
  uint16_t bits = static_cast<uint8_t>(dib[14]) | static_cast<uint8_t>(dib[15]) << 8;
  uint32_t used = static_cast<uint8_t>(dib[32]) | static_cast<uint8_t>(dib[33]) << 8 | static_cast<uint8_t>(dib[34]) << 16;
  // The colour table has the header's used-colour count, or 2^bits entries for 8 bits or fewer. A
  // 40-byte header with 8 bits and no count gives an offset of 14 + 40 + 1024 = 1078.
  uint32_t colors = bits <= 8 ? (used ? used : 1u << bits) : 0;
  uint32_t offset = 14 + header + 4 * colors;
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((offset >> (8 * i)) & 0xFF));
  file += dib;
  QByteArray data(file.data(), static_cast<qsizetype>(file.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  QSize size = reader.size();
  // The size is read from the header before decoding, so an oversized DIB is never decoded.
  if (!size.isValid() || int64_t{size.width()} * size.height() > kMaxWmfPixels) return QImage();
  return reader.read();
}

class TPlayer {
 public:
  TPlayer(const std::string& file) : file_(file) {}

  QImage Play() {
    TParams head(file_, 0, file_.size());
    // The first 32-bit word must be the placeable key.
    if (file_.size() < kPlaceableSize + kHeaderSize || head.U32(0) != 0x9AC6CDD7u) throw EReadError("Not a placeable Windows metafile");
    int16_t left = head.I16(6), top = head.I16(8), right = head.I16(10), bottom = head.I16(12);
    int inch = head.U16(14);
    if (inch == 0 || right <= left || bottom <= top) throw EReadError("Windows metafile has no size");
    // The box is scaled from Inch units per inch to 96 pixels per inch, rounded to nearest. A box
    // 1440 wide at 1440 units per inch gives 96 pixels.
    int w = static_cast<int>((int64_t{right - left} * 96 + inch / 2) / inch);
    int h = static_cast<int>((int64_t{bottom - top} * 96 + inch / 2) / inch);
    if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxWmfPixels) throw EReadError("Windows metafile size is out of range");
    uint16_t type = head.U16(kPlaceableSize), headerWords = head.U16(kPlaceableSize + 2);
    // The standard header must be type 1 or 2 and 9 words long.
    if ((type != 1 && type != 2) || headerWords != 9) throw EReadError("Windows metafile header is not valid");
    // The header's object count sizes the table, capped at kMaxObjects.
    objects_.resize(std::min<size_t>(head.U16(kPlaceableSize + 10), kMaxObjects));

    image_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    QPainter painter(&image_);
    // p_ points at this stack painter, so drawing members may only run inside Play.
    p_ = &painter;
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Until SETWINDOWORG or SETWINDOWEXT arrive, the window is the bounding box, so the whole
    // picture fills the image.
    winOrg_ = QPointF(left, top);
    winExt_ = QSizeF(right - left, bottom - top);
    // The defaults are a black pen of width 0 and a white brush.
    pen_ = QPen(Qt::black, 0);
    brush_ = QBrush(Qt::white);

    size_t at = kPlaceableSize + kHeaderSize;
    bool ended = false;
    // Each record holds its size in 16-bit words (32-bit at 0) and its function at 4, and its
    // parameters follow from byte 6.
    while (!ended && at + 6 <= file_.size()) {
      TParams rec(file_, at, file_.size() - at);
      uint64_t bytes = uint64_t{rec.U32(0)} * 2;
      // A size under 6 bytes would not advance the walk, and one past the file would read beyond
      // it; both are rejected.
      if (bytes < 6 || bytes > file_.size() - at) throw EReadError("Windows metafile record size is out of range");
      uint16_t function = rec.U16(4);
      // Function 0 is the end record; it stops the walk and is not played.
      ended = function == 0;
      if (!ended) Record(function, TParams(file_, at + 6, static_cast<size_t>(bytes - 6)));
      at += static_cast<size_t>(bytes);
    }
    painter.end();
    // A file whose records run out before the end record is rejected, even though drawing has
    // already happened.
    if (!ended) throw EReadError("Windows metafile ends without its end record");
    return image_;
  }

 private:
  // Window coordinates become image pixels: (x - origin) * imageWidth / extentWidth. With origin
  // 0, extent 1440 and a 96-pixel image, x = 720 maps to 48.
  QPointF Map(int x, int y) const {
    return QPointF((x - winOrg_.x()) * image_.width() / winExt_.width(), (y - winOrg_.y()) * image_.height() / winExt_.height());
  }
  // Sizes scale the same way without the origin.
  double ScaleX(int v) const { return v * image_.width() / winExt_.width(); }
  double ScaleY(int v) const { return v * image_.height() / winExt_.height(); }
  // The record stores the rectangle as bottom, right, top, left. Normalizing keeps the rectangle
  // positive when the extent is negative.
  QRectF Box(const TParams& r, size_t i) const {
    // bottom, right, top, left
    QPointF a = Map(r.I16(i + 6), r.I16(i + 4)), b = Map(r.I16(i + 2), r.I16(i));
    return QRectF(a, b).normalized();
  }
  // New objects take the lowest free slot. Without one they are appended up to the cap; past it
  // they are dropped, and a later SELECTOBJECT of that index is ignored.
  void Add(const TObject& o) {
    for (auto& slot : objects_)
      if (slot.Type == TObject::okNone) {
        slot = o;
        return;
      }
    if (objects_.size() < kMaxObjects) objects_.push_back(o);
  }
  // Points are x and y pairs of 16-bit values, 4 bytes apart; a count beyond the record raises
  // EReadError.
  QPolygonF Points(const TParams& r, size_t at, int count) const {
    QPolygonF poly;
    for (int i = 0; i < count; ++i) poly << Map(r.I16(at + 4 * i), r.I16(at + 4 * i + 2));
    return poly;
  }
  // When Fill is false only the outline is stroked.
  void Shape(const QPainterPath& path, bool fill) {
    p_->setPen(pen_);
    p_->setBrush(fill ? brush_ : Qt::NoBrush);
    p_->drawPath(path);
  }
  // Font height is in logical units. 0 means 12 units, and a negative height counts by its size;
  // the result is at least 1 pixel.
  void Text(int x, int y, const std::string& text) {
    QFont f = font_;
    f.setPixelSize(std::max(1, static_cast<int>(std::abs(ScaleY(fontHeight_ ? fontHeight_ : 12)))));
    p_->save();
    p_->setFont(f);
    QPointF at = Map(x, y);
    p_->translate(at);
    // Escapement is in tenths of a degree counter-clockwise; Qt rotates clockwise for positive
    // angles, hence the minus.
    if (escapement_) p_->rotate(-escapement_ / 10.0);
    QFontMetricsF fm(f);
    QString s = DecodeVektText(text);
    // Alignment flags: (align & 6) == 6 centres, bit 2 right-aligns, else left; (align & 24) == 24
    // puts y on the baseline, bit 8 at the bottom, else at the top.
    double dx = (textAlign_ & 6) == 6 ? -fm.horizontalAdvance(s) / 2 : (textAlign_ & 2) ? -fm.horizontalAdvance(s) : 0;
    double dy = (textAlign_ & 24) == 24 ? 0 : (textAlign_ & 8) ? -fm.descent() : fm.ascent();
    // In opaque background mode the text cell is filled with the background colour first.
    if (bkOpaque_) p_->fillRect(QRectF(dx, dy - fm.ascent(), fm.horizontalAdvance(s), fm.height()), bkColor_);
    p_->setPen(textColor_);
    p_->drawText(QPointF(dx, dy), s);
    p_->restore();
  }

  // The bitmap of a blit record: the DIB from DibAt, the destination's
  // height, width, y and x words from DestAt, the source's from SrcAt (its
  // y and x only when the copy keeps the size).
  void Blit(const TParams& r, size_t dibAt, size_t destAt, size_t srcAt, bool sameSize) {
    // Records with no DIB, or one that cannot be decoded, draw nothing. The source rectangle is in
    // DIB pixels; the destination is in logical units run through Map and ScaleX/ScaleY.
    if (r.Size() <= dibAt) return;
    QImage dib = ReadDib(r.Bytes(dibAt, r.Size() - dibAt));
    if (dib.isNull()) return;
    int h = r.I16(destAt), w = r.I16(destAt + 2);
    QRectF dest(Map(r.I16(destAt + 6), r.I16(destAt + 4)), QSizeF(ScaleX(w), ScaleY(h)));
    QRectF src = sameSize ? QRectF(r.I16(srcAt + 2), r.I16(srcAt), w, h)
                          : QRectF(r.I16(srcAt + 6), r.I16(srcAt + 4), r.I16(srcAt + 2), r.I16(srcAt));
    p_->drawImage(dest.normalized(), dib, src.normalized());
  }

  void Record(uint16_t function, const TParams& r) {
    // Records not listed here are passed over.
    switch (function) {
      // Parameters come in reverse order, y before x, here and in the other point records.
      case 0x020B: winOrg_ = QPointF(r.I16(2), r.I16(0)); break;  // SETWINDOWORG
      case 0x020C:                                                // SETWINDOWEXT
        // A zero extent is ignored, since Map and the Scale functions divide by it.
        if (r.I16(0) != 0 && r.I16(2) != 0) winExt_ = QSizeF(r.I16(2), r.I16(0));
        break;
      // Mode 2 is opaque.
      case 0x0102: bkOpaque_ = r.U16(0) == 2; break;             // SETBKMODE
      case 0x0201: bkColor_ = ColorRef(r.U32(0)); break;         // SETBKCOLOR
      case 0x0209: textColor_ = ColorRef(r.U32(0)); break;       // SETTEXTCOLOR
      case 0x012E: textAlign_ = r.U16(0); break;                 // SETTEXTALIGN
      case 0x0106: winding_ = r.U16(0) == 2; break;              // SETPOLYFILLMODE
      // The painter's state is saved along with pen, brush, font and height; RESTOREDC pops one
      // level.
      case 0x001E: p_->save(), saved_.push_back({pen_, brush_, font_, fontHeight_}); break;  // SAVEDC
      case 0x0127:                                               // RESTOREDC
        if (!saved_.empty()) {
          p_->restore();
          pen_ = saved_.back().Pen, brush_ = saved_.back().Brush, font_ = saved_.back().Font;
          fontHeight_ = saved_.back().FontHeight;
          saved_.pop_back();
        }
        break;
      case 0x02FA: {  // CREATEPENINDIRECT
        TObject o;
        o.Type = TObject::okPen;
        uint16_t style = r.U16(0) & 0x0F;
        // Width is in logical units scaled horizontally, at least 1 pixel. The style is the low 4
        // bits: 5 means no pen, 6 draws solid.
        o.Pen = QPen(ColorRef(r.U32(6)), std::max(1.0, ScaleX(r.I16(2))));
        static constexpr Qt::PenStyle kStyles[7] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                    Qt::DashDotDotLine, Qt::NoPen, Qt::SolidLine};
        o.Pen.setStyle(style < 7 ? kStyles[style] : Qt::SolidLine);
        Add(o);
        break;
      }
      case 0x02FC: {  // CREATEBRUSHINDIRECT
        TObject o;
        o.Type = TObject::okBrush;
        uint16_t style = r.U16(0);
        QColor color = ColorRef(r.U32(2));
        // Style 1 is hollow, and style 2 is hatched with the hatch number at offset 6. Every other
        // style is drawn solid.
        o.Brush = style == 1 ? QBrush(Qt::NoBrush) : style == 2 ? QBrush(color, HatchStyle(r.U16(6))) : QBrush(color);
        Add(o);
        break;
      }
      case 0x02FB: {  // CREATEFONTINDIRECT
        TObject o;
        o.Type = TObject::okFont;
        o.FontHeight = r.I16(0);
        o.Escapement = r.I16(4);
        // The face name is at offset 18, at most 32 bytes, cut at the first NUL. An empty name
        // falls back to Arial before MapFontFace.
        std::string face = r.Size() > 18 ? r.Bytes(18, std::min<size_t>(32, r.Size() - 18)) : std::string();
        face = face.substr(0, face.find('\0'));
        o.Font = QFont(QString::fromStdString(MapFontFace(face.empty() ? "Arial" : face)));
        o.Font.setStyleStrategy(QFont::NoAntialias);
        // Weight 600 or more is bold. Italic is byte 10, underline byte 11, strikeout byte 12.
        o.Font.setWeight(r.U16(8) >= 600 ? QFont::Bold : QFont::Normal);
        uint16_t flags = r.U16(10);
        o.Font.setItalic(flags & 0xFF);
        o.Font.setUnderline(flags >> 8);
        o.Font.setStrikeOut(r.U16(12) & 0xFF);
        Add(o);
        break;
      }
      // These objects are not drawn with, but they take a slot so later indexes match the file's.
      case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF: {  // palettes, pattern brushes, regions
        TObject o;
        o.Type = TObject::okOther;
        Add(o);
        break;
      }
      case 0x012D: {  // SELECTOBJECT
        uint16_t i = r.U16(0);
        // Out-of-range indexes, free slots and okOther slots change nothing.
        if (i >= objects_.size()) break;
        const TObject& o = objects_[i];
        if (o.Type == TObject::okPen) pen_ = o.Pen;
        else if (o.Type == TObject::okBrush) brush_ = o.Brush;
        else if (o.Type == TObject::okFont) font_ = o.Font, fontHeight_ = o.FontHeight, escapement_ = o.Escapement;
        break;
      }
      case 0x01F0:  // DELETEOBJECT
        // The freed slot is reused by the next Add.
        if (r.U16(0) < objects_.size()) objects_[r.U16(0)] = TObject();
        break;
      // The position is stored already mapped, so LINETO draws from it directly.
      case 0x0214: pos_ = Map(r.I16(2), r.I16(0)); break;  // MOVETO
      case 0x0213: {                                      // LINETO
        QPointF to = Map(r.I16(2), r.I16(0));
        p_->setPen(pen_);
        p_->drawLine(pos_, to);
        pos_ = to;
        break;
      }
      case 0x041B: {  // RECTANGLE
        QPainterPath path;
        path.addRect(Box(r, 0));
        Shape(path, true);
        break;
      }
      case 0x0418: {  // ELLIPSE
        QPainterPath path;
        path.addEllipse(Box(r, 0));
        Shape(path, true);
        break;
      }
      case 0x061C: {  // ROUNDRECT
        QPainterPath path;
        // Corner height is at 0, corner width at 2 and the box from 4. The corner ellipse's width
        // and height are halved into radii.
        path.addRoundedRect(Box(r, 4), ScaleX(r.I16(2)) / 2, ScaleY(r.I16(0)) / 2);
        Shape(path, true);
        break;
      }
      case 0x0324:    // POLYGON
      case 0x0325: {  // POLYLINE
        // A negative count draws nothing. Polygons are closed and filled with the current fill
        // mode; polylines are only stroked.
        int n = r.I16(0);
        if (n < 0) break;
        QPolygonF poly = Points(r, 2, n);
        QPainterPath path;
        path.setFillRule(winding_ ? Qt::WindingFill : Qt::OddEvenFill);
        path.addPolygon(poly);
        if (function == 0x0324) path.closeSubpath();
        Shape(path, function == 0x0324);
        break;
      }
      case 0x0538: {  // POLYPOLYGON
        // The per-polygon point counts come first, then all the points. Two polygons of 3 and 4
        // points have counts at 2 and 4, points from 6, and the second polygon from 6 + 12 = 18.
        int polys = r.U16(0);
        size_t at = 2 + 2 * static_cast<size_t>(polys);
        QPainterPath path;
        path.setFillRule(winding_ ? Qt::WindingFill : Qt::OddEvenFill);
        for (int i = 0; i < polys; ++i) {
          int n = r.U16(2 + 2 * i);
          path.addPolygon(Points(r, at, n));
          path.closeSubpath();
          at += 4 * static_cast<size_t>(n);
        }
        Shape(path, true);
        break;
      }
      case 0x0521: {  // TEXTOUT
        int n = r.I16(0);
        if (n < 0) break;
        // The string is padded to an even length, and y then x follow it. For n = 5, padded is 6,
        // y is at 8 and x at 10.
        size_t padded = (static_cast<size_t>(n) + 1) & ~size_t{1};
        Text(r.I16(2 + padded + 2), r.I16(2 + padded), r.Bytes(2, static_cast<size_t>(n)));
        break;
      }
      case 0x0A32: {  // EXTTEXTOUT
        // Parameters are y, x, count and options. Option bits 2 or 4 put an 8-byte rectangle
        // before the string; that rectangle and any spacing array are not used.
        int n = r.I16(4);
        uint16_t options = r.U16(6);
        size_t at = 8 + ((options & 6) ? 8 : 0);
        if (n < 0) break;
        Text(r.I16(2), r.I16(0), r.Bytes(at, static_cast<size_t>(n)));
        break;
      }
      // Each record type gives its offsets for the DIB, the destination words and the source
      // words.
      case 0x0F43: Blit(r, 22, 14, 6, false); break;  // STRETCHDIB
      case 0x0B41: Blit(r, 20, 12, 4, false); break;  // DIBSTRETCHBLT
      case 0x0940: Blit(r, 16, 8, 4, true); break;    // DIBBITBLT
      default: break;
    }
  }

  // One SAVEDC level of the drawing objects; the escapement is not part of it.
  struct TSaved {
    QPen Pen;
    QBrush Brush;
    QFont Font;
    int FontHeight;
  };

  // A reference to the caller's data, which must stay alive for the whole of Play.
  const std::string& file_;
  QImage image_;
  QPainter* p_ = nullptr;
  std::vector<TObject> objects_;
  std::vector<TSaved> saved_;
  QPointF winOrg_;
  QSizeF winExt_;
  QPointF pos_;
  QPen pen_;
  QBrush brush_;
  // Text drawn before any font is selected uses this face.
  QFont font_{"Liberation Sans"};
  int fontHeight_ = 0;
  int escapement_ = 0;
  QColor textColor_ = Qt::black;
  QColor bkColor_ = Qt::white;
  // Text backgrounds start opaque, white, until SETBKMODE says otherwise.
  bool bkOpaque_ = true;
  uint16_t textAlign_ = 0;
  // False means the odd-even rule, true the winding rule (SETPOLYFILLMODE 2).
  bool winding_ = false;
};

}  // namespace

QImage PlayWmf(const std::string& file) { return TPlayer(file).Play(); }
