/*
 * Implements the brush, line cap, pen, font and background option properties. Each class serves
 * its sub-properties from a static table of name, kind, default, storage rule and enum names, and
 * the position of each entry is the index its GetSubValue and SetSubValue switches use, so a
 * reordered table needs both switches changed to match. Setters go through ChangeField or an
 * explicit DoBeforeChanged/DoChanged pair and stop early on unchanged values or read-only
 * properties. The brush's Bitmap is the exception to the Variant path: it travels as raw BMP bytes
 * through GetPropValue and SetPropValue. TBackgroundOptionsProp::Paint drives a brush's Setup and
 * alternate fill, then draws a picture over it.
 */
#include "VektStyleProps.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include "VektErrors.h"
#include "VektFontMap.h"
#include "VektLinkedFile.h"
#include "VektPicture.h"
#include "VektUtils.h"

namespace {

// Name positions line up with the enum values; for the set tables (font styles, picture options)
// position n names bit n, so fsBold = 1 is entry 0 and bpAlignBottom = 0x400 is entry 10.
const std::vector<std::string> kBrushMethods{"bmHatch", "bmGradient", "bmBitmap"};
const std::vector<std::string> kBrushStyles{"bsSolid",     "bsClear", "bsHorizontal", "bsVertical",
                                            "bsFDiagonal", "bsBDiagonal", "bsCross", "bsDiagCross"};
const std::vector<std::string> kBitmapDisplays{"bdCenter", "bdTile", "bdStretch"};
const std::vector<std::string> kGradientStyles{"gsHorizontal", "gsVertical",  "gsSquare",      "gsElliptic",
                                               "gsTopLeft",    "gsTopRight", "gsBottomLeft", "gsBottomRight"};
const std::vector<std::string> kPenStyles{"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"};
const std::vector<std::string> kPenModes{"pmBlack",        "pmWhite",       "pmNop",         "pmNot",
                                         "pmCopy",         "pmNotCopy",     "pmMergePenNot", "pmMaskPenNot",
                                         "pmMergeNotPen",  "pmMaskNotPen",  "pmMerge",       "pmNotMerge",
                                         "pmMask",         "pmNotMask",     "pmXor",         "pmNotXor"};
const std::vector<std::string> kPenEndCaps{"pecFlat", "pecSquare", "pecRound"};
const std::vector<std::string> kPenJoins{"pjBevel", "pjMiter", "pjRound"};
const std::vector<std::string> kFontPitches{"fpDefault", "fpVariable", "fpFixed"};
const std::vector<std::string> kFontStyles{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
const std::vector<std::string> kPictureOptions{"bpOffsetLeft",  "bpOffsetTop",   "bpNewWidth",   "bpNewHeight",
                                               "bpStretchHoriz", "bpStretchVert", "bpScaledSize", "bpCenterHoriz",
                                               "bpCenterVert",  "bpAlignRight",  "bpAlignBottom"};

// Colours travel in Variants as signed 32-bit integers; ToColor casts them back unchanged.
Variant ColorValue(TColor c) { return Variant(static_cast<int32_t>(c)); }
TColor ToColor(const Variant& v) { return static_cast<TColor>(v.AsInteger()); }

// Decodes BMP bytes through Qt; a null result throws EReadError carrying the reader's message, so
// callers never receive an empty image from here.
QImage ReadBmp(const std::string& bytes) {
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  QImage image = reader.read();
  if (image.isNull()) throw EReadError("Bitmap image is not valid: " + reader.errorString().toStdString());
  return image;
}

// The image is converted to RGB32 before encoding, so the bytes do not depend on the held image's
// format.
std::string WriteBmp(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "BMP").write(image.convertToFormat(QImage::Format_RGB32));
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

}  // namespace

// --- TBrushProp ---

TBrushProp::TBrushProp(TPropList* list, const std::string& name) : TCustomProp(list, name) { propType_ = ptComplex; }
TBrushProp::~TBrushProp() = default;

// Bitmap (index 3) is an object sub-property stored under SubPropStoredTest; its value moves
// through GetPropValue/SetPropValue, which is why both switches skip case 3.
const std::vector<TSubPropInfo>& TBrushProp::SubProps() const {
  static const std::vector<TSubPropInfo> infos{
      {"Method", skEnum, bmHatch, ssAlways, kBrushMethods},
      {"Color", skColor, clNone},
      {"Style", skEnum, bsSolid, ssAlways, kBrushStyles},
      {"Bitmap", skObject, std::nullopt, ssTest, {}},
      {"BitmapLinkName", skString, std::nullopt, ssAlways, {}},
      {"BitmapMasked", skBoolean, 0},
      {"BitmapMaskColor", skColor, 0},
      {"BitmapCache", skBoolean, 0},
      {"BitmapDisplay", skEnum, bdTile, ssAlways, kBitmapDisplays},
      {"GradStyle", skEnum, gsHorizontal, ssAlways, kGradientStyles},
      {"GradBeginColor", skColor, 0},
      {"GradEndColor", skColor, 0},
  };
  return infos;
}

// Enums are returned as int32 positions into their name tables; index 3 and unknown indices give
// an empty Variant.
Variant TBrushProp::GetSubValue(int index) {
  switch (index) {
    case 0: return Variant(static_cast<int32_t>(method_));
    case 1: return ColorValue(color_);
    case 2: return Variant(static_cast<int32_t>(style_));
    case 4: return Variant(linkName_);
    case 5: return Variant(masked_);
    case 6: return ColorValue(maskColor_);
    case 7: return Variant(useCache_);
    case 8: return Variant(static_cast<int32_t>(display_));
    case 9: return Variant(static_cast<int32_t>(gradStyle_));
    case 10: return ColorValue(gradBegin_);
    case 11: return ColorValue(gradEnd_);
  }
  return Variant();
}

void TBrushProp::SetSubValue(int index, const Variant& v) {
  switch (index) {
    case 0: SetMethod(static_cast<TBrushMethod>(v.AsInteger())); break;
    case 1: SetColor(ToColor(v)); break;
    case 2: SetStyle(static_cast<TBrushStyle>(v.AsInteger())); break;
    case 4: SetBitmapLinkName(v.AsString()); break;
    case 5: SetBitmapMasked(v.AsBoolean()); break;
    case 6: SetBitmapMaskColor(ToColor(v)); break;
    case 7: SetBitmapCache(v.AsBoolean()); break;
    case 8: SetBitmapDisplay(static_cast<TBitmapDisplay>(v.AsInteger())); break;
    case 9: SetGradStyle(static_cast<TGradientStyle>(v.AsInteger())); break;
    case 10: SetGradBeginColor(ToColor(v)); break;
    case 11: SetGradEndColor(ToColor(v)); break;
  }
}

// A bitmap is embedded only when it has no link name; a linked bitmap is reloaded from its file
// when BitmapLinkName is set again.
bool TBrushProp::SubPropStoredTest(int index) {
  if (index == 3) return bitmap_ && linkName_.empty();
  return true;
}

// Reporting ptData makes the writer fetch Bitmap as raw bytes through GetPropValue.
int TBrushProp::GetPropType(const std::string& subPropName) {
  if (SameText(subPropName, "Bitmap")) return ptData;
  return TCustomProp::GetPropType(subPropName);
}

// The bytes the bitmap was read from are returned as they came; only a bitmap set without them is
// re-encoded by WriteBmp.
TVektValue TBrushProp::GetPropValue(const std::string& subPropName) {
  if (!SameText(subPropName, "Bitmap")) return TCustomProp::GetPropValue(subPropName);
  if (!bitmap_) return TVektValue();
  return TVektValue::Raw(!bitmapFile_.empty() ? bitmapFile_ : WriteBmp(bitmap_->Image));
}

// The held bitmap is dropped first, so an empty or non-byte value leaves none. Bad bytes throw
// from ReadBmp after that drop. The bytes are kept only when SetBitmap really replaced the bitmap
// (it does nothing when read-only), and they must be assigned after it because SetBitmap clears
// bitmapFile_.
void TBrushProp::SetPropValue(const std::string& subPropName, const TVektValue& value) {
  if (!SameText(subPropName, "Bitmap")) return TCustomProp::SetPropValue(subPropName, value);
  SetBitmap(nullptr);
  if (value.Type != vvtBytes || value.Bytes.empty()) return;
  TVektBitmap bitmap;
  bitmap.Image = ReadBmp(value.Bytes);
  const TVektBitmap* before = bitmap_.get();
  SetBitmap(&bitmap);
  if (bitmap_.get() != before) bitmapFile_ = value.Bytes;
}

// The copy takes the brush's current mask settings, so masking survives a bitmap swap; cache and
// saved file bytes described the old image and are dropped.
void TBrushProp::SetBitmap(const TVektBitmap* bitmap) {
  if (bitmap == bitmap_.get() || IsReadOnly()) return;
  DoBeforeChanged();
  cache_.reset();
  bitmapFile_.clear();
  if (bitmap) {
    bitmap_ = std::make_unique<TVektBitmap>(*bitmap);
    bitmap_->TransparentColor = maskColor_;
    bitmap_->Transparent = masked_;
  } else {
    bitmap_.reset();
  }
  DoChanged();
}

// Copies the mask back so masked_ and maskColor_ mirror the bitmap; the matching DoBeforeChanged
// is the caller's, as in ChangeMask.
void TBrushProp::BitmapChanged() {
  if (bitmap_) {
    masked_ = bitmap_->Transparent;
    maskColor_ = bitmap_->TransparentColor;
  }
  cache_.reset();
  DoChanged();
}

// The mask settings live in the bitmap while there is one; its change hook
// then completes the change.
template <class T>
void TBrushProp::ChangeMask(T& own, T TVektBitmap::*bitmapField, const T& value) {
  // The comparison uses the brush's own copy, which BitmapChanged keeps equal to the bitmap's.
  // Example: SetBitmapMasked(true) with a bitmap sets its Transparent, and BitmapChanged then sets
  // masked_ to true.
  if (value == own || IsReadOnly()) return;
  DoBeforeChanged();
  if (bitmap_) {
    (*bitmap_).*bitmapField = value;
    BitmapChanged();
  } else {
    own = value;
    DoChanged();
  }
}

void TBrushProp::SetBitmapMasked(bool v) { ChangeMask(masked_, &TVektBitmap::Transparent, v); }
void TBrushProp::SetBitmapMaskColor(TColor v) { ChangeMask(maskColor_, &TVektBitmap::TransparentColor, v); }

// The cache is dropped either way; PaintAlternate builds a new one on demand while caching is on.
void TBrushProp::SetBitmapCache(bool v) {
  if (v == useCache_ || IsReadOnly()) return;
  DoBeforeChanged();
  useCache_ = v;
  cache_.reset();
  DoChanged();
}

// Setting the same non-empty name again still rereads the file, because ChangeField's no-op leaves
// linkName_ equal to name.
void TBrushProp::SetBitmapLinkName(const std::string& name) {
  ChangeField(linkName_, name);
  if (linkName_ != name) return;  // read-only
  if (name.empty()) ClearBitmap();
  else LoadLinkedBitmap();
}

// Bitmap, saved bytes, cache and link name go in a single change notification.
void TBrushProp::ClearBitmap() {
  if (IsReadOnly()) return;
  DoBeforeChanged();
  bitmap_.reset();
  bitmapFile_.clear();
  cache_.reset();
  linkName_.clear();
  DoChanged();
}

// Only EReadError is caught; any other exception from reading the file reaches the caller. On
// failure the link name is cleared along with the bitmap.
bool TBrushProp::LoadLinkedBitmap() {
  TVektBitmap bitmap;
  try {
    bitmap.Image = ReadBmp(ReadLinkedFile(linkName_));
  } catch (const EReadError&) {
    ClearBitmap();
    return false;
  }
  // The name is restored after SetBitmap so the loaded bitmap stays tied to it; SetBitmap clears
  // bitmapFile_, so a linked bitmap is never saved as embedded bytes.
  std::string keep = linkName_;
  SetBitmap(&bitmap);
  linkName_ = keep;
  return true;
}

// A gradient always paints, a bitmap brush is clear without a non-empty bitmap, and a hatch brush
// is clear with no colour or the bsClear style.
bool TBrushProp::IsClear() const {
  switch (method_) {
    case bmHatch: return color_ == clNone || style_ == bsClear;
    case bmBitmap: return !bitmap_ || bitmap_->Empty();
    case bmGradient: return false;
  }
  return false;
}

// The canvas brush never carries an image; gradient and bitmap brushes are painted by
// PaintAlternate, so their canvas brush is made clear.
void TBrushProp::Setup(TVektCanvas& canvas, int) {
  canvas.Brush.Color = color_;
  canvas.Brush.Style = style_;
  canvas.Brush.Bitmap = QImage();
  if (method_ != bmHatch || color_ == clNone) canvas.Brush.Style = bsClear;
}

// The gradient uses the canvas pen mode, which Paint sets to pmCopy. Without caching, DrawBitmap
// receives a null cache.
void TBrushProp::PaintAlternate(TVektCanvas& canvas, const TRect& rect, bool useMask, int scale, const TRect& clipRect) {
  if (method_ == bmGradient) {
    GradientFill(canvas, rect, gradStyle_, canvas.Pen.Mode, gradBegin_, gradEnd_);
  } else if (method_ == bmBitmap && bitmap_ && !bitmap_->Empty()) {
    if (useCache_ && !cache_) cache_ = std::make_unique<TBitmapCache>();
    DrawBitmap(canvas, rect, clipRect, useMask, scale, useCache_ ? cache_.get() : nullptr, display_, bitmap_.get());
  }
}

// Only gradients react. The angle becomes quarter turns: C++ keeps the sign of %, so -90 gives -1
// then 3; 135 gives 1.5, rounded to 2; 315 gives 3.5, rounded to 4, which % 4 makes 0.
void TBrushProp::Transform(int angle, bool mirror) {
  if (method_ != bmGradient) return;
  int q = static_cast<int>(RoundEven((angle % 360) / 90.0));
  if (q < 0) q += 4;
  q %= 4;
  TGradientStyle style = gradStyle_;
  TColor begin = gradBegin_, end = gradEnd_;
  auto swapColors = [&] { std::swap(begin, end); };
  switch (style) {
    // Mirroring reverses a horizontal gradient's colours before the rotation; a vertical gradient
    // ignores mirror.
    case gsHorizontal:
      if (mirror) swapColors();
      if (q == 1) style = gsVertical, swapColors();
      else if (q == 2) swapColors();
      else if (q == 3) style = gsVertical;
      break;
    case gsVertical:
      if (q == 1) style = gsHorizontal;
      else if (q == 2) swapColors();
      else if (q == 3) style = gsHorizontal, swapColors();
      break;
    case gsSquare:
    // Square and elliptic gradients look the same after any quarter turn or mirror.
    case gsElliptic: return;
    default: {
      // The corners are listed in rotation order, so a quarter turn moves one step: gsTopLeft (i =
      // 0) with q = 1 becomes gsBottomLeft. Mirroring maps i to (q + 3 - i) % 4, so gsTopLeft with
      // q = 0 becomes gsTopRight.
      static constexpr TGradientStyle kCycle[4] = {gsTopLeft, gsBottomLeft, gsBottomRight, gsTopRight};
      int i = 0;
      while (kCycle[i] != style) ++i;
      style = kCycle[mirror ? (q + 3 - i) % 4 : (q + i) % 4];
    }
  }
  // The new values are computed before the read-only check, and an unchanged result sends no
  // notification.
  if (style == gradStyle_ && begin == gradBegin_ && end == gradEnd_) return;
  if (IsReadOnly()) return;
  DoBeforeChanged();
  gradStyle_ = style;
  gradBegin_ = begin;
  gradEnd_ = end;
  DoChanged();
}

// --- TLineCapProp ---

TLineCapProp::TLineCapProp(TPropList* list, const std::string& name) : TCustomProp(list, name) { propType_ = ptComplex; }

// Size is in document units; 8000 is also the base size GetActualSize uses when the size is not
// fixed.
const std::vector<TSubPropInfo>& TLineCapProp::SubProps() const {
  static const std::vector<TSubPropInfo> infos{
      {"CapStyle", skInteger, 0},        {"FixedSize", skBoolean, 0},  {"Size", skInteger, 8000},
      {"FixedOutlineColor", skBoolean, 0}, {"OutlineColor", skColor, 0}, {"FixedFillColor", skBoolean, 0},
      {"FillColor", skColor, clWhite},
  };
  return infos;
}

Variant TLineCapProp::GetSubValue(int index) {
  switch (index) {
    case 0: return Variant(capStyle_);
    case 1: return Variant(fixedSize_);
    case 2: return Variant(size_);
    case 3: return Variant(fixedOutline_);
    case 4: return ColorValue(outline_);
    case 5: return Variant(fixedFill_);
    case 6: return ColorValue(fill_);
  }
  return Variant();
}

void TLineCapProp::SetSubValue(int index, const Variant& v) {
  switch (index) {
    case 0: SetCapStyle(v.AsInteger()); break;
    case 1: SetFixedSize(v.AsBoolean()); break;
    case 2: SetSize(v.AsInteger()); break;
    case 3: SetFixedOutlineColor(v.AsBoolean()); break;
    case 4: SetOutlineColor(ToColor(v)); break;
    case 5: SetFixedFillColor(v.AsBoolean()); break;
    case 6: SetFillColor(ToColor(v)); break;
  }
}

// A fixed size is scaled by scale/1000. Otherwise the cap grows with twice the pen's width beyond
// scale: at scale 1000 with penWidth 3000 it is 8000 + 2 × 2000 = 12000. The sum is done in 64
// bits and clamped to int32.
int32_t TLineCapProp::GetActualSize(int32_t penWidth, int32_t scale) const {
  if (fixedSize_) return scale == 1000 ? size_ : MulDiv(size_, scale, 1000);
  return Clamp32(int64_t{MulDiv(8000, scale, 1000)} + 2 * (int64_t{penWidth} - scale));
}

// Colours fall back to the pen colour unless fixed; the size is converted from document units to
// pixels.
TLineCapPaint TLineCapProp::GetPaint(TColor penColor, int32_t penWidth, int32_t scale) const {
  TLineCapPaint paint;
  paint.Style = capStyle_;
  paint.OutlineColor = fixedOutline_ ? outline_ : penColor;
  paint.FillColor = fixedFill_ ? fill_ : penColor;
  paint.Size = DocToPixel(GetActualSize(penWidth, scale));
  return paint;
}

// --- TPenProp ---

TPenProp::TPenProp(TPropList* list, const std::string& name) : TCustomProp(list, name) { propType_ = ptComplex; }

const std::vector<TSubPropInfo>& TPenProp::SubProps() const {
  static const std::vector<TSubPropInfo> infos{
      {"Color", skColor, clBlack},
      {"Style", skEnum, psSolid, ssAlways, kPenStyles},
      {"Mode", skEnum, pmCopy, ssAlways, kPenModes},
      {"Width", skInteger, 1},
      {"EndCap", skEnum, pecSquare, ssAlways, kPenEndCaps},
      {"Join", skEnum, pjMiter, ssAlways, kPenJoins},
      {"SolidAsInside", skBoolean, 1},
  };
  return infos;
}

Variant TPenProp::GetSubValue(int index) {
  switch (index) {
    case 0: return ColorValue(color_);
    case 1: return Variant(static_cast<int32_t>(style_));
    case 2: return Variant(static_cast<int32_t>(mode_));
    case 3: return Variant(width_);
    case 4: return Variant(static_cast<int32_t>(endCap_));
    case 5: return Variant(static_cast<int32_t>(join_));
    case 6: return Variant(solidAsInside_);
  }
  return Variant();
}

void TPenProp::SetSubValue(int index, const Variant& v) {
  switch (index) {
    case 0: SetColor(ToColor(v)); break;
    case 1: SetStyle(static_cast<TPenStyle>(v.AsInteger())); break;
    case 2: SetMode(static_cast<TPenMode>(v.AsInteger())); break;
    case 3: SetWidth(v.AsInteger()); break;
    case 4: SetEndCap(static_cast<TPenEndCap>(v.AsInteger())); break;
    case 5: SetJoin(static_cast<TPenJoin>(v.AsInteger())); break;
    case 6: SetSolidAsInside(v.AsBoolean()); break;
  }
}

// Worked cases: a 1-pixel solid pen with round cap and join stays cosmetic with width 1; a 3-pixel
// solid pen with solidAsInside becomes psInsideFrame and geometric through its miter join; a
// 1-pixel dashed pen stays cosmetic and gets width 0. Note the geometric test reads the stored
// style_, not the adjusted style.
void TPenProp::GetPenParams(int32_t& width, TPenStyle& style, int scale, bool& geometric) const {
  geometric = false;
  if (width_ <= 0) {
    width = 0;
    style = psClear;
    return;
  }
  width = std::max(ScaleValue(width_, scale), 1);
  style = style_;
  if (color_ == clNone) style = psClear;
  else if (style == psSolid && width > 1 && solidAsInside_) style = psInsideFrame;
  if (style == psClear) {
    width = 0;
    return;
  }
  // The canvas draws styled geometric pens, so no probe of the system is needed.
  if (width > 1 && (style_ != psSolid || endCap_ != pecRound || join_ != pjRound)) geometric = true;
  if (!geometric && style_ != psSolid) width = 0;
}

void TPenProp::Setup(TVektCanvas& canvas, int scale) {
  int32_t width;
  TPenStyle style;
  bool geometric;
  GetPenParams(width, style, scale, geometric);
  // Cosmetic pens always get round caps and joins, whatever EndCap and Join hold.
  canvas.Pen.Color = color_;
  canvas.Pen.Width = width;
  canvas.Pen.Style = style;
  canvas.Pen.Mode = mode_;
  canvas.Pen.Geometric = geometric;
  canvas.Pen.EndCap = geometric ? endCap_ : pecRound;
  canvas.Pen.Join = geometric ? join_ : pjRound;
}

// Scale 100 is passed to GetPenParams. Only colour and style are checked first, so a coloured pen
// with Width 0 or below also reports 1000.
int32_t TPenProp::GetActualWidth() {
  if (color_ == clNone || style_ == psClear) return 0;
  int32_t width;
  TPenStyle style;
  bool geometric;
  GetPenParams(width, style, 100, geometric);
  return width > 1 ? width_ : 1000;
}

// --- TFontProp ---

namespace {
// One dialog callback is shared by every font property; SetFontDialog replaces it for all of them.
TFontProp::TFontDialog& FontDialog() {
  static TFontProp::TFontDialog dialog;
  return dialog;
}
}  // namespace

TFontProp::TFontProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {
  propType_ = ptComplex;
  // pfEditable makes the property offer Edit.
  SetFlags(Flags() | pfEditable);
}

void TFontProp::SetFontDialog(TFontDialog dialog) { FontDialog() = std::move(dialog); }

// PixelsPerInch and Height are never saved; Size is saved and rebuilds the height through SetSize
// when read back.
const std::vector<TSubPropInfo>& TFontProp::SubProps() const {
  static const std::vector<TSubPropInfo> infos{
      {"PixelsPerInch", skInteger, std::nullopt, ssNever},
      {"Charset", skInteger, 1},
      {"Color", skColor, 0},
      {"Height", skInteger, kDefaultHeight, ssNever},
      {"Name", skString, std::nullopt, ssTest},
      {"Pitch", skEnum, fpDefault, ssAlways, kFontPitches},
      {"Size", skInteger, std::nullopt, ssAlways},
      {"Style", skSet, 0, ssAlways, kFontStyles},
  };
  return infos;
}

Variant TFontProp::GetSubValue(int index) {
  switch (index) {
    // PixelsPerInch always reports 96. Size derives from the height: the default -11000 gives
    // -MulDiv(-11000, 72, 96) = 8250.
    case 0: return Variant(int32_t{96});
    case 1: return Variant(charset_);
    case 2: return ColorValue(color_);
    case 3: return Variant(height_);
    case 4: return Variant(name_);
    case 5: return Variant(static_cast<int32_t>(pitch_));
    case 6: return Variant(GetSize());
    case 7: return Variant(static_cast<int64_t>(style_));
  }
  return Variant();
}

void TFontProp::SetSubValue(int index, const Variant& v) {
  switch (index) {
    case 0: break;  // always 96
    case 1: {
      // Charsets outside 0 to 255 throw EConvertError and leave the field unchanged.
      int32_t c = v.AsInteger();
      if (c < 0 || c > 255) throw EConvertError("Charset " + std::to_string(c) + " out of range");
      ChangeField(charset_, c);
      break;
    }
    case 2: SetColor(ToColor(v)); break;
    case 3: SetHeight(v.AsInteger()); break;
    case 4: SetName(v.AsString()); break;
    case 5: ChangeField(pitch_, static_cast<TFontPitch>(v.AsInteger())); break;
    case 6: SetSize(v.AsInteger()); break;
    // Only the four style bits are kept; higher bits of a stored set are dropped.
    case 7: SetStyleMask(static_cast<int>(v.AsInt64() & 15)); break;
  }
}

// The name is saved only when it differs from the field's default "Arial".
bool TFontProp::SubPropStoredTest(int index) { return index != 4 || name_ != "Arial"; }

void TFontProp::Setup(TVektCanvas& canvas, int scale) {
  EnsureVektCodePage();
  canvas.Font.Name = MapFontFace(name_);
  // Height is in thousandths of a pixel and scale is a percentage: -11000 at 100 gives -11 pixels,
  // at 200 gives -22.
  canvas.Font.Height = MulDiv(height_, scale, 100000);
  canvas.Font.Bold = style_ & fsBold;
  canvas.Font.Italic = style_ & fsItalic;
  canvas.Font.Underline = style_ & fsUnderline;
  canvas.Font.StrikeOut = style_ & fsStrikeOut;
  canvas.Font.Color = color_;
}

bool TFontProp::Edit() {
  if (!FontDialog()) return false;
  TVektFont font;
  font.Name = name_;
  // The dialog sees whole pixels; AssignFont multiplies by 1000 again, so -11500 comes back as
  // -11000. Charset and pitch are not passed to the dialog.
  font.Height = height_ / 1000;
  font.Bold = style_ & fsBold;
  font.Italic = style_ & fsItalic;
  font.Underline = style_ & fsUnderline;
  font.StrikeOut = style_ & fsStrikeOut;
  font.Color = color_;
  // A cancelled dialog changes nothing and returns false.
  if (!FontDialog()(font)) return false;
  AssignFont(&font);
  return true;
}

void TFontProp::AssignFont(const TVektFont* font) {
  if (!font || IsReadOnly()) return;
  int style = (font->Bold ? fsBold : 0) | (font->Italic ? fsItalic : 0) | (font->Underline ? fsUnderline : 0) |
              (font->StrikeOut ? fsStrikeOut : 0);
  // The font's pixel height at 96 pixels per inch is the document height.
  int32_t height = font->Height * 1000;
  // Name, colour, style and height change together under one notification, or not at all when all
  // four already match.
  if (name_ == font->Name && color_ == font->Color && style_ == style && height_ == height) return;
  DoBeforeChanged();
  name_ = font->Name;
  color_ = font->Color;
  style_ = style;
  height_ = height;
  DoChanged();
}

// --- TBackgroundOptionsProp ---

TBackgroundOptionsProp::TBackgroundOptionsProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {
  propType_ = ptComplex;
}

const std::vector<TSubPropInfo>& TBackgroundOptionsProp::SubProps() const {
  static const std::vector<TSubPropInfo> infos{
      {"PictureEnabled", skBoolean, 1},
      {"BrushEnabled", skBoolean, 1},
      {"PictureOptions", skSet, bpScaledSize | bpCenterHoriz | bpCenterVert, ssAlways, kPictureOptions},
      {"Top", skInteger, 0},
      {"Left", skInteger, 0},
      {"Width", skInteger, 0},
      {"Height", skInteger, 0},
  };
  return infos;
}

Variant TBackgroundOptionsProp::GetSubValue(int index) {
  switch (index) {
    case 0: return Variant(pictureEnabled_);
    case 1: return Variant(brushEnabled_);
    case 2: return Variant(static_cast<int64_t>(options_));
    case 3: return Variant(top_);
    case 4: return Variant(left_);
    case 5: return Variant(width_);
    case 6: return Variant(height_);
  }
  return Variant();
}

void TBackgroundOptionsProp::SetSubValue(int index, const Variant& v) {
  switch (index) {
    case 0: SetPictureEnabled(v.AsBoolean()); break;
    case 1: SetBrushEnabled(v.AsBoolean()); break;
    // 0x7FF keeps exactly the eleven option bits.
    case 2: SetPictureOptions(static_cast<int>(v.AsInt64() & 0x7FF)); break;
    case 3: SetTop(v.AsInteger()); break;
    case 4: SetLeft(v.AsInteger()); break;
    case 5: SetWidth(v.AsInteger()); break;
    case 6: SetHeight(v.AsInteger()); break;
  }
}

// Both stretch bits change in a single SetPictureOptions call, so one notification covers them.
void TBackgroundOptionsProp::SetStretch(bool value) {
  SetPictureOptions(value ? options_ | bpStretchHoriz | bpStretchVert : options_ & ~(bpStretchHoriz | bpStretchVert));
}

void TBackgroundOptionsProp::SetCenter(bool value) {
  SetPictureOptions(value ? options_ | bpCenterHoriz | bpCenterVert : options_ & ~(bpCenterHoriz | bpCenterVert));
}

// Example with the default options (scaled size, centred) at scale 100: a 200 × 100 picture in a
// 400 × 300 rect at (10, 20) keeps its size, dx = dy = 100, giving (110, 120, 310, 220).
// Stretching on an axis replaces the size and ignores the offset there; centring wins over right
// or bottom alignment.
void TBackgroundOptionsProp::GetPictureRect(TPictureProp* picture, const TRect& rect, TRect& r, int scale) const {
  // No picture or an empty one leaves an empty rect.
  r = TRect{};
  if (!picture || !picture->HasGraphic()) return;
  int32_t w = picture->Width(), h = picture->Height();
  if (options_ & bpStretchHoriz) {
    w = rect.Width();
  } else {
    if (options_ & bpNewWidth) w = ScaleValue(width_, scale);
    if (options_ & bpScaledSize) w = MulDiv(w, scale, 100);
  }
  if (options_ & bpStretchVert) {
    h = rect.Height();
  } else {
    if (options_ & bpNewHeight) h = ScaleValue(height_, scale);
    if (options_ & bpScaledSize) h = MulDiv(h, scale, 100);
  }
  r = Rect(0, 0, w, h);
  int32_t dx = 0, dy = 0;
  if (options_ & bpCenterHoriz) dx = (rect.Width() - w) / 2;
  else if (options_ & bpAlignRight) dx = rect.Width() - w;
  if (options_ & bpCenterVert) dy = (rect.Height() - h) / 2;
  else if (options_ & bpAlignBottom) dy = rect.Height() - h;
  if ((options_ & bpOffsetLeft) && !(options_ & bpStretchHoriz)) dx += ScaleValue(left_, scale);
  if ((options_ & bpOffsetTop) && !(options_ & bpStretchVert)) dy += ScaleValue(top_, scale);
  dx += rect.Left;
  dy += rect.Top;
  r = Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

void TBackgroundOptionsProp::Paint(TVektCanvas& canvas, const TRect& rect, bool useMask, const TRect& clipRect, int scale,
                                   TBrushProp* brush, TPictureProp* picture) {
  if (brushEnabled_ && brush) {
    brush->Setup(canvas, scale);
    // A clear pen keeps FillRect and the alternate fill free of an outline, and pmCopy makes the
    // gradient overwrite what is there.
    canvas.Pen.Style = psClear;
    canvas.Pen.Mode = pmCopy;
    if (brush->IsPaintAlternate()) {
      // Alternate fills are clipped to rect and the previous clip region is restored afterwards.
      auto saved = ClipToRegion(canvas, QRegion(rect.Left, rect.Top, rect.Width(), rect.Height()));
      brush->PaintAlternate(canvas, rect, useMask, scale, clipRect);
      canvas.SetClipRegion(saved);
    } else {
      canvas.FillRect(rect);
    }
  }
  // The picture is drawn after the brush, so it lies over the fill.
  if (pictureEnabled_ && picture && picture->HasGraphic()) {
    TRect r;
    GetPictureRect(picture, rect, r, scale);
    picture->Draw(canvas, r, nullptr, useMask, 0);
  }
}
