/*
 * Holds a picture two ways: as the raw bytes it was set from, and as a decoded image kept in
 * graphic_. The raw bytes are what gets saved; the decoded image is what gets painted. SetData and
 * Clear change the picture, with DoBeforeChanged called before the change and PictureChanged after
 * it, so the history and listeners see both sides. A process-wide buffering hook decides whether
 * the decoded image is dropped, which leaves only the data; PaintImage then decodes again on
 * demand. A linked picture stores only LinkName and reloads its bytes from the file, and Columns
 * and Rows cut a bitmap into a grid of frames.
 */
#include "VektPicture.h"

#include "VektErrors.h"
#include "VektLinkedFile.h"
#include "VektRaster.h"
#include "VektUtils.h"

namespace {

// Null until SetBufferingQuery is called; while it is null, AskBuffering reports "not buffered,
// not active".
TPictureProp::TBufferingQuery bufferingQuery = nullptr;

// Both outputs are cleared first, so a missing hook, or one that leaves them alone, means the
// picture is not buffered.
void AskBuffering(TPictureProp* picture, bool& buffered, bool& active) {
  buffered = active = false;
  if (bufferingQuery) bufferingQuery(picture, buffered, active);
}

}  // namespace

void TPictureProp::SetBufferingQuery(TBufferingQuery query) { bufferingQuery = query; }

// The constructor asks the hook once so keptAsData_ is right before any data arrives.
TPictureProp::TPictureProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {
  propType_ = ptComplex;
  UpdateBuffering();
}
TPictureProp::~TPictureProp() = default;

// The entry order fixes the indexes used by GetSubValue, SetSubValue and SubPropStoredTest: 0 is
// Graphic and 4 is MaskColor.
const std::vector<TSubPropInfo>& TPictureProp::SubProps() const {
  static const std::vector<TSubPropInfo> infos{
      {"Graphic", skObject, std::nullopt, ssTest, {}},
      {"Columns", skInteger, 1},
      {"Rows", skInteger, 1},
      {"Masked", skBoolean, 0},
      {"MaskColor", skColor, 0, ssTest},
      {"LinkName", skString, std::nullopt, ssAlways, {}},
      {"FastBuffer", skBoolean, 0},
  };
  return infos;
}

// There is no case 0: Graphic is read as raw bytes through GetPropValue, so here it yields an
// empty Variant.
Variant TPictureProp::GetSubValue(int index) {
  switch (index) {
    case 1: return Variant(static_cast<int32_t>(columns_));
    case 2: return Variant(static_cast<int32_t>(rows_));
    case 3: return Variant(masked_);
    case 4: return Variant(static_cast<int32_t>(maskColor_));
    case 5: return Variant(linkName_);
    case 6: return Variant(fastBuffer_);
  }
  return Variant();
}

void TPictureProp::SetSubValue(int index, const Variant& v) {
  switch (index) {
    case 1: SetColumns(v.AsInteger()); break;
    case 2: SetRows(v.AsInteger()); break;
    case 3: SetMasked(v.AsBoolean()); break;
    case 4: SetMaskColor(static_cast<TColor>(v.AsInteger())); break;
    case 5: SetLinkName(v.AsString()); break;
    case 6: SetFastBuffer(v.AsBoolean()); break;
  }
}

// Graphic data is stored only for an embedded picture; a linked one stores its LinkName and
// reloads from the file. MaskColor is stored only when there is a picture or a link.
bool TPictureProp::SubPropStoredTest(int index) {
  if (index == 0) return HasGraphic() && linkName_.empty();
  if (index == 4) return HasGraphic() || !linkName_.empty();
  return true;
}

int TPictureProp::GetPropType(const std::string& subPropName) {
  // Reporting Graphic as ptData makes the property list write it as a hex data block.
  if (SameText(subPropName, "Graphic")) return ptData;
  return TCustomProp::GetPropType(subPropName);
}

TVektValue TPictureProp::GetPropValue(const std::string& subPropName) {
  if (!SameText(subPropName, "Graphic")) return TCustomProp::GetPropValue(subPropName);
  if (!HasGraphic() || !linkName_.empty()) return TVektValue();
  return TVektValue::Raw(data_);
}

void TPictureProp::SetPropValue(const std::string& subPropName, const TVektValue& value) {
  if (!SameText(subPropName, "Graphic")) return TCustomProp::SetPropValue(subPropName, value);
  // A linked picture ignores embedded bytes, which keeps the file as its only source.
  if (!linkName_.empty()) return;
  if (value.Type != vvtBytes || value.Bytes.empty()) {
    Clear(false);
    return;
  }
  // LoadError is called inside the catch block, so its bare throw, used when there is no handler,
  // rethrows the caught EReadError.
  try {
    SetData(value.Bytes);
  } catch (const EReadError& e) {
    Clear(false);
    LoadError(e);
  }
}

void TPictureProp::SetData(const std::string& data) {
  // Decoding happens before the read-only check and before anything is changed, so bad data raises
  // EReadError and leaves the current picture as it was.
  TDecodedGraphic g = DecodePictureData(data);
  if (IsReadOnly()) return;
  DoBeforeChanged();
  graphic_ = std::move(g);
  data_ = data;
  // HasGraphic depends on these sizes, so a decoded image of zero width or height counts as no
  // picture.
  width_ = graphic_.Image.width();
  height_ = graphic_.Image.height();
  PictureChanged();
  UpdateBuffering();
}

// When not buffered, the image is decoded again if it was dropped, and a decode failure here is
// ignored. When buffered, the fast buffer is switched off and the image is dropped unless the
// control is on the active scheme.
void TPictureProp::UpdateBuffering() {
  bool buffered, active;
  AskBuffering(this, buffered, active);
  keptAsData_ = buffered;
  if (!buffered) {
    // Decoded again when it was dropped.
    if (graphic_.Image.isNull() && !data_.empty()) {
      try {
        graphic_.Image = DecodePictureData(data_).Image;
      } catch (const EReadError&) {
      }
    }
    return;
  }
  if (fastBuffer_) {
    // This is changed without DoChanged; SetFastBuffer refuses to turn it back on while
    // keptAsData_ is set.
    fastBuffer_ = false;
    buffer_.reset();
  }
  if (!active) graphic_.Image = QImage();
}

void TPictureProp::ReleaseBuffer() {
  if (keptAsData_) graphic_.Image = QImage();
}

QImage TPictureProp::PaintImage() {
  // The own image is returned when present, and a null image is returned when there is no data to
  // decode.
  if (!graphic_.Image.isNull() || data_.empty()) return graphic_.Image;
  QImage image;
  try {
    image = DecodePictureData(data_).Image;
  } catch (const EReadError&) {
    return image;
  }
  bool buffered, active;
  AskBuffering(this, buffered, active);
  // Only a control on the active scheme keeps the freshly decoded image; others decode again on
  // every paint. A decode failure above returns a null image.
  if (active) graphic_.Image = image;
  return image;
}

void TPictureProp::PictureChanged() {
  // Frames apply only to bitmaps, so any other kind of picture falls back to a single 1 x 1 frame.
  if (!IsBitmap()) columns_ = rows_ = 1;
  if (fastBuffer_) PrepareBuffer();
  DoChanged();
}

void TPictureProp::PrepareBuffer() {
  // Without a buffer there is nothing to prepare; an empty picture still calls Prepare, with no
  // image.
  if (!buffer_) return;
  if (!HasGraphic()) {
    buffer_->Prepare(nullptr);
    return;
  }
  TAlphaBuffer::TPainter painter;
  // The painter is set only when OnPaintBuffer is set, and it routes through PaintBuffer so the
  // handler can take over.
  if (OnPaintBuffer)
    painter = [this](void*, TAlphaBuffer* buffer, TVektCanvas* canvas, const QImage&) { PaintBuffer(canvas, buffer); };
  buffer_->Prepare(&graphic_.Image, painter, this);
}

void TPictureProp::PaintBuffer(TVektCanvas* canvas, TAlphaBuffer* buffer) {
  // A handler that returns true has done the painting; otherwise the image is drawn at the origin.
  if (OnPaintBuffer && OnPaintBuffer(this, canvas, buffer)) return;
  if (canvas && HasGraphic()) canvas->Draw(0, 0, graphic_.Image);
}

void TPictureProp::LoadError(const std::exception& error) {
  if (OnLoadError) OnLoadError(this, error);
  else throw;
}

void TPictureProp::Clear(bool withLinkName) {
  if (IsReadOnly()) return;
  // Clearing an already empty picture returns early, so it records no history step and sends no
  // change notice.
  if (!HasGraphic() && data_.empty() && (!withLinkName || linkName_.empty())) return;
  DoBeforeChanged();
  graphic_ = TDecodedGraphic();
  data_.clear();
  width_ = height_ = 0;
  if (withLinkName) linkName_.clear();
  PictureChanged();
}

// Unlike SetPropValue, this never rethrows EReadError: it clears the picture, tells OnLoadError if
// one is set, and returns false.
bool TPictureProp::LoadLinked() {
  try {
    SetData(PictureDataOfFile(ReadLinkedFile(linkName_)));
    return true;
  } catch (const EReadError& e) {
    Clear(false);
    if (OnLoadError) OnLoadError(this, e);
    return false;
  }
}

void TPictureProp::SetColumns(int v) {
  // Zero and negative counts are refused, as is any count on a picture that is neither a bitmap
  // nor fast-buffered.
  if (v <= 0 || !(IsBitmap() || fastBuffer_)) return;
  ChangeField(columns_, v);
}

void TPictureProp::SetRows(int v) {
  if (v <= 0 || !(IsBitmap() || fastBuffer_)) return;
  ChangeField(rows_, v);
}

void TPictureProp::SetMasked(bool v) { ChangeField(masked_, v); }

void TPictureProp::SetMaskColor(TColor v) { ChangeField(maskColor_, v); }

void TPictureProp::SetLinkName(const std::string& v) {
  if (v == linkName_ || IsReadOnly()) return;
  DoBeforeChanged();
  linkName_ = v;
  DoChanged();
  // LinkName is changed and announced first; loading or clearing then makes its own change, so
  // they are two separate history steps.
  if (v.empty()) Clear(false);
  else LoadLinked();
}

void TPictureProp::SetFastBuffer(bool v) {
  // Refused while the picture is kept as data, because UpdateBuffering has already turned fast
  // buffering off.
  if (v == fastBuffer_ || keptAsData_ || IsReadOnly()) return;
  DoBeforeChanged();
  fastBuffer_ = v;
  // A fresh buffer is made on every enabling, and disabling frees it.
  buffer_.reset();
  if (v) {
    buffer_ = std::make_unique<TAlphaBuffer>();
    PrepareBuffer();
  }
  DoChanged();
}

void TPictureProp::GetFrameSize(TRect& r) const {
  r = TRect{};
  if (!HasGraphic()) return;
  // Integer division drops the leftover pixels: a Width of 100 with 3 Columns gives frames 33
  // wide.
  if (IsBitmap() || fastBuffer_) r = Rect(0, 0, Width() / columns_, Height() / rows_);
  else r = Rect(0, 0, Width(), Height());
}

void TPictureProp::GetFrameRect(int frameIndex, TRect& r) const {
  r = Rect(0, 0, Width(), Height());
  // A negative index, an index past the last row, or a picture with no frames gives the whole
  // picture.
  if (frameIndex < 0 || !(IsBitmap() || fastBuffer_) || frameIndex / columns_ >= rows_) return;
  int w = Width() / columns_, h = Height() / rows_;
  // Frames run along rows: with Width 120, Height 60, 4 Columns and 2 Rows, w and h are 30, so
  // frame 5 gives x 30, y 30 and the rect (30, 30, 60, 60).
  int x = (frameIndex % columns_) * w, y = (frameIndex / columns_) * h;
  r = Rect(x, y, x + w, y + h);
}

std::unique_ptr<TVektBitmap> TPictureProp::GetFrameBitmap(int frameIndex) {
  if (!IsBitmap() || !HasGraphic()) return nullptr;
  TRect r;
  GetFrameRect(frameIndex, r);
  auto bitmap = std::make_unique<TVektBitmap>();
  // This takes its pixels from PaintImage, so it works even while the picture is kept as data
  // only.
  bitmap->Image = PaintImage().copy(r.Left, r.Top, r.Width(), r.Height());
  bitmap->Transparent = masked_;
  bitmap->TransparentColor = maskColor_;
  return bitmap;
}

void TPictureProp::Draw(TVektCanvas& canvas, const TRect& rect, TAlphaBuffer* alphaTarget, bool useMask, int frameIndex) {
  if (!HasGraphic() || rect.Width() <= 0 || rect.Height() <= 0) return;
  TRect src;
  GetFrameRect(frameIndex, src);
  // The fast path paints from the prepared alpha buffer and skips masking.
  if (fastBuffer_ && buffer_ && alphaTarget) {
    buffer_->PaintTo(alphaTarget, rect, src);
    return;
  }
  QImage image = PaintImage();
  if (image.isNull()) return;
  QRegion clip(rect.Left, rect.Top, rect.Width(), rect.Height());
  if (useMask && masked_ && IsBitmap()) {
    QImage cell = image.copy(src.Left, src.Top, src.Width(), src.Height());
    std::optional<QRegion> opaque = TransparentRegion(cell, cell.width(), cell.height(), ColorToRGB(maskColor_), rect);
    // If TransparentRegion returns no region, the clip becomes empty and nothing is drawn.
    clip = opaque ? clip.intersected(*opaque) : QRegion();
  }
  auto saved = ClipToRegion(canvas, clip);
  canvas.CopyRect(rect, image, src);
  // The canvas's earlier clip is put back after the copy.
  canvas.SetClipRegion(saved);
}
