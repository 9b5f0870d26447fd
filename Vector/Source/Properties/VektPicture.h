#pragma once
// A control's picture: bitmap, JPEG image, metafile or icon, kept as the
// data it came in (saved back byte for byte) and decoded for painting. A
// bitmap may be cut into Columns x Rows frames. Data that cannot be decoded
// goes to OnLoadError and paints nothing.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "AlphaBuffer.h"
#include "VektBitmap.h"
#include "VektPictureCodec.h"
#include "VektProps.h"

class TPictureProp : public TCustomProp {
 public:
  using TLoadErrorEvent = std::function<void(TPictureProp* sender, const std::exception& error)>;
  using TPaintBufferEvent = std::function<bool(TPictureProp* sender, TVektCanvas* canvas, TAlphaBuffer* buffer)>;
  // Whether a picture is kept as data (its panel's automatic buffering) and
  // whether its control lies on the active scheme.
  using TBufferingQuery = void (*)(TPictureProp* picture, bool& buffered, bool& activeScheme);

  // Set once by the control model (its picture-buffering hook); without it
  // pictures are never kept as data.
  static void SetBufferingQuery(TBufferingQuery query);

  TPictureProp(TPropList* list, const std::string& name);
  ~TPictureProp() override;
  std::string ClassName() const override { return "TPictureProp"; }
  void GetDisplayValue(std::string& text) override { text = "(Picture)"; }
  const std::vector<TSubPropInfo>& SubProps() const override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;
  TVektValue GetPropValue(const std::string& subPropName) override;
  int GetPropType(const std::string& subPropName) override;

  virtual bool IsBitmap() const { return graphic_.IsBitmap(); }
  // A new image of frame Index with the picture's transparency; null for a
  // picture that is not a bitmap.
  virtual std::unique_ptr<TVektBitmap> GetFrameBitmap(int frameIndex);
  virtual void PaintBuffer(TVektCanvas* canvas, TAlphaBuffer* buffer);
  // Hands Error to OnLoadError, or raises it again without a handler.
  virtual void LoadError(const std::exception& error);

  bool HasGraphic() const { return width_ > 0 && height_ > 0; }
  const std::string& GraphicClass() const { return graphic_.ClassName; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The decoded picture; null while it is kept as data only.
  const QImage& Image() const { return graphic_.Image; }
  // Whether the picture is kept as data (automatic buffering).
  bool KeptAsData() const { return keptAsData_; }
  // Asks the buffering hook again: keeps the picture as data or decodes it
  // back, and drops the decoded image off the active scheme.
  void UpdateBuffering();
  // Drops the decoded image of a picture kept as data.
  void ReleaseBuffer();
  void GetFrameSize(TRect& r) const;
  void GetFrameRect(int frameIndex, TRect& r) const;
  // Stretches the whole picture (FrameIndex < 0 or no frames) or the frame
  // into Rect; through the alpha buffer with FastBuffer and an AlphaTarget.
  void Draw(TVektCanvas& canvas, const TRect& rect, TAlphaBuffer* alphaTarget, bool useMask, int frameIndex);
  void Clear(bool withLinkName);
  // Loads the file LinkName names below the link folder; a file that cannot
  // be read or decoded empties the picture (the error goes to LoadError).
  bool LoadLinked();
  // Sets a picture from its data stream; raises EReadError for bad data.
  void SetData(const std::string& data);
  const std::string& Data() const { return data_; }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  bool Masked() const { return masked_; }
  TColor MaskColor() const { return maskColor_; }
  const std::string& LinkName() const { return linkName_; }
  bool FastBuffer() const { return fastBuffer_; }
  void SetColumns(int v);
  void SetRows(int v);
  void SetMasked(bool v);
  void SetMaskColor(TColor v);
  void SetLinkName(const std::string& v);
  void SetFastBuffer(bool v);

  TLoadErrorEvent OnLoadError;
  TPaintBufferEvent OnPaintBuffer;

 protected:
  Variant GetSubValue(int index) override;
  void SetSubValue(int index, const Variant& value) override;
  bool SubPropStoredTest(int index) override;

 private:
  // The picture changed: frames reset for non-bitmaps, the buffer prepared
  // again, DoChanged.
  void PictureChanged();
  void PrepareBuffer();
  // The decoded image for one paint: the own one, or decoded from the data.
  QImage PaintImage();

  TDecodedGraphic graphic_;
  std::string data_;
  int columns_ = 1;
  int rows_ = 1;
  bool masked_ = false;
  TColor maskColor_ = 0;
  std::string linkName_;
  bool fastBuffer_ = false;
  std::unique_ptr<TAlphaBuffer> buffer_;
  int width_ = 0;
  int height_ = 0;
  bool keptAsData_ = false;
};
