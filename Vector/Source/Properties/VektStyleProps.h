#pragma once
// The complex properties that say how a control is drawn: brush, line caps,
// pen, font and a scheme's background placement. Each saves its
// sub-properties one per line inside a "property" block and follows the
// change protocol on every sub-property setter. Pen, brush and font apply
// themselves to a canvas with Setup before a control paints.

#include <memory>
#include <string>

#include "LineCaps.h"
#include "VektBitmap.h"
#include "VektCanvas.h"
#include "VektMath.h"
#include "VektProps.h"
#include "VektRaster.h"

class TPictureProp;

enum TBrushMethod { bmHatch, bmGradient, bmBitmap };

class TBrushProp : public TCustomProp {
 public:
  TBrushProp(TPropList* list, const std::string& name);
  ~TBrushProp() override;
  std::string ClassName() const override { return "TBrushProp"; }
  void GetDisplayValue(std::string& text) override { text = "(Brush)"; }
  const std::vector<TSubPropInfo>& SubProps() const override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;
  TVektValue GetPropValue(const std::string& subPropName) override;
  int GetPropType(const std::string& subPropName) override;
  // The brush's colour and style; clear for gradients, bitmaps and clNone.
  void Setup(TVektCanvas& canvas, int scale) override;
  // Rotates or mirrors a gradient with its control.
  virtual void Transform(int angle, bool mirror);

  bool IsPaintAlternate() const { return method_ != bmHatch; }
  bool IsClear() const;
  // The gradient or bitmap fill of Rect (client pixels) within ClipRect.
  void PaintAlternate(TVektCanvas& canvas, const TRect& rect, bool useMask, int scale, const TRect& clipRect);
  void ClearBitmap();
  // Loads the file BitmapLinkName names below the link folder; a name that
  // cannot be loaded clears the bitmap and the name. True when loaded.
  bool LoadLinkedBitmap();
  // Takes a copy of Bitmap (null frees the held one); the link name stays.
  void SetBitmap(const TVektBitmap* bitmap);

  TBrushMethod Method() const { return method_; }
  TColor Color() const { return color_; }
  TBrushStyle Style() const { return style_; }
  const TVektBitmap* Bitmap() const { return bitmap_.get(); }
  const std::string& BitmapLinkName() const { return linkName_; }
  TGradientStyle GradStyle() const { return gradStyle_; }
  TColor GradBeginColor() const { return gradBegin_; }
  TColor GradEndColor() const { return gradEnd_; }
  void SetMethod(TBrushMethod v) { ChangeField(method_, v); }
  void SetColor(TColor v) { ChangeField(color_, v); }
  void SetStyle(TBrushStyle v) { ChangeField(style_, v); }
  void SetGradStyle(TGradientStyle v) { ChangeField(gradStyle_, v); }
  void SetGradBeginColor(TColor v) { ChangeField(gradBegin_, v); }
  void SetGradEndColor(TColor v) { ChangeField(gradEnd_, v); }
  void SetBitmapDisplay(TBitmapDisplay v) { ChangeField(display_, v); }
  void SetBitmapLinkName(const std::string& name);
  void SetBitmapMasked(bool v);
  void SetBitmapMaskColor(TColor v);
  void SetBitmapCache(bool v);

 protected:
  Variant GetSubValue(int index) override;
  void SetSubValue(int index, const Variant& value) override;
  bool SubPropStoredTest(int index) override;
  // The held bitmap changed: its mask settings are taken over.
  virtual void BitmapChanged();

 private:
  template <class T>
  void ChangeMask(T& own, T TVektBitmap::*bitmapField, const T& value);

  TBrushMethod method_ = bmHatch;
  TColor color_ = clNone;
  TBrushStyle style_ = bsSolid;
  std::unique_ptr<TVektBitmap> bitmap_;
  // The file the bitmap was read from, saved back unchanged.
  std::string bitmapFile_;
  std::string linkName_;
  bool masked_ = false;
  TColor maskColor_ = 0;
  bool useCache_ = false;
  TBitmapDisplay display_ = bdTile;
  TGradientStyle gradStyle_ = gsHorizontal;
  TColor gradBegin_ = 0;
  TColor gradEnd_ = 0;
  std::unique_ptr<TBitmapCache> cache_;
};

class TLineCapProp : public TCustomProp {
 public:
  TLineCapProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TLineCapProp"; }
  void GetDisplayValue(std::string& text) override { text = "(LineCap)"; }
  const std::vector<TSubPropInfo>& SubProps() const override;
  int32_t GetActualSize(int32_t penWidth, int32_t scale) const;
  // What the cap paints with beside a line of PenColor: its own colours
  // where they are fixed, the pen's otherwise; Size in pixels.
  TLineCapPaint GetPaint(TColor penColor, int32_t penWidth, int32_t scale) const;

  int32_t CapStyle() const { return capStyle_; }
  bool FixedSize() const { return fixedSize_; }
  int32_t Size() const { return size_; }
  bool FixedOutlineColor() const { return fixedOutline_; }
  TColor OutlineColor() const { return outline_; }
  bool FixedFillColor() const { return fixedFill_; }
  TColor FillColor() const { return fill_; }
  void SetCapStyle(int32_t v) { ChangeField(capStyle_, v); }
  void SetFixedSize(bool v) { ChangeField(fixedSize_, v); }
  void SetSize(int32_t v) { ChangeField(size_, v); }
  void SetFixedOutlineColor(bool v) { ChangeField(fixedOutline_, v); }
  void SetOutlineColor(TColor v) { ChangeField(outline_, v); }
  void SetFixedFillColor(bool v) { ChangeField(fixedFill_, v); }
  void SetFillColor(TColor v) { ChangeField(fill_, v); }

 protected:
  Variant GetSubValue(int index) override;
  void SetSubValue(int index, const Variant& value) override;

 private:
  int32_t capStyle_ = 0;
  bool fixedSize_ = false;
  int32_t size_ = 8000;
  bool fixedOutline_ = false;
  TColor outline_ = 0;
  bool fixedFill_ = false;
  TColor fill_ = clWhite;
};

class TPenProp : public TCustomProp {
 public:
  TPenProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TPenProp"; }
  void GetDisplayValue(std::string& text) override { text = "(Pen)"; }
  const std::vector<TSubPropInfo>& SubProps() const override;
  void Setup(TVektCanvas& canvas, int scale) override;
  // Width in document units that the pen covers: 0 when it draws nothing,
  // one pixel (1000) for pens no wider than that.
  int32_t GetActualWidth();
  // The pixel width, style and kind the pen draws with at Scale percent.
  void GetPenParams(int32_t& width, TPenStyle& style, int scale, bool& geometric) const;

  TColor Color() const { return color_; }
  int32_t Width() const { return width_; }
  TPenStyle Style() const { return style_; }
  TPenEndCap EndCap() const { return endCap_; }
  TPenJoin Join() const { return join_; }
  void SetColor(TColor v) { ChangeField(color_, v); }
  void SetWidth(int32_t v) { ChangeField(width_, v); }
  void SetStyle(TPenStyle v) { ChangeField(style_, v); }
  void SetMode(TPenMode v) { ChangeField(mode_, v); }
  void SetEndCap(TPenEndCap v) { ChangeField(endCap_, v); }
  void SetJoin(TPenJoin v) { ChangeField(join_, v); }
  void SetSolidAsInside(bool v) { ChangeField(solidAsInside_, v); }

 protected:
  Variant GetSubValue(int index) override;
  void SetSubValue(int index, const Variant& value) override;

 private:
  TColor color_ = clBlack;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  int32_t width_ = 1;
  TPenEndCap endCap_ = pecSquare;
  TPenJoin join_ = pjMiter;
  bool solidAsInside_ = true;
};

enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFontProp : public TCustomProp {
 public:
  // The default character height: 8 points at 96 pixels per inch, in
  // document units.
  static constexpr int32_t kDefaultHeight = -11000;
  using TFontDialog = std::function<bool(TVektFont& font)>;

  TFontProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TFontProp"; }
  void GetDisplayValue(std::string& text) override { text = "(Font)"; }
  const std::vector<TSubPropInfo>& SubProps() const override;
  // The canvas font at Scale percent, its face mapped to an installed one.
  void Setup(TVektCanvas& canvas, int scale) override;
  // Runs the application's font dialog (SetFontDialog); false without one.
  bool Edit() override;
  // Copies Font (its pixel height becomes the document height).
  void AssignFont(const TVektFont* font);
  int32_t GetSize() const { return -MulDiv(height_, 72, 96); }
  void SetSize(int32_t v) { SetHeight(-MulDiv(v, 96, 72)); }
  void SetHeight(int32_t v) { ChangeField(height_, v); }
  int32_t Height() const { return height_; }
  const std::string& Name() const { return name_; }
  TColor Color() const { return color_; }
  int StyleMask() const { return style_; }
  void SetName(const std::string& v) { ChangeField(name_, v); }
  void SetColor(TColor v) { ChangeField(color_, v); }
  void SetStyleMask(int v) { ChangeField(style_, v); }
  static void SetFontDialog(TFontDialog dialog);

 protected:
  Variant GetSubValue(int index) override;
  void SetSubValue(int index, const Variant& value) override;
  bool SubPropStoredTest(int index) override;

 private:
  int32_t charset_ = 1;
  TColor color_ = clBlack;
  int32_t height_ = kDefaultHeight;
  std::string name_ = "Arial";
  TFontPitch pitch_ = fpDefault;
  int style_ = 0;
};

enum : int {
  bpOffsetLeft = 1, bpOffsetTop = 2, bpNewWidth = 4, bpNewHeight = 8, bpStretchHoriz = 0x10, bpStretchVert = 0x20,
  bpScaledSize = 0x40, bpCenterHoriz = 0x80, bpCenterVert = 0x100, bpAlignRight = 0x200, bpAlignBottom = 0x400
};

class TBackgroundOptionsProp : public TCustomProp {
 public:
  TBackgroundOptionsProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TBackgroundOptionsProp"; }
  void GetDisplayValue(std::string& text) override { text = "(BackgroundOptions)"; }
  const std::vector<TSubPropInfo>& SubProps() const override;
  void SetStretch(bool value);
  void SetCenter(bool value);
  void SetPictureOptions(int v) { ChangeField(options_, v); }
  int PictureOptions() const { return options_; }
  // Where Picture lands in Rect (client pixels) at Scale percent.
  void GetPictureRect(TPictureProp* picture, const TRect& rect, TRect& r, int scale) const;
  void Paint(TVektCanvas& canvas, const TRect& rect, bool useMask, const TRect& clipRect, int scale, TBrushProp* brush,
             TPictureProp* picture);

  bool PictureEnabled() const { return pictureEnabled_; }
  bool BrushEnabled() const { return brushEnabled_; }
  void SetPictureEnabled(bool v) { ChangeField(pictureEnabled_, v); }
  void SetBrushEnabled(bool v) { ChangeField(brushEnabled_, v); }
  // Offsets and sizes, document units.
  int32_t Top() const { return top_; }
  int32_t Left() const { return left_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetTop(int32_t v) { ChangeField(top_, v); }
  void SetLeft(int32_t v) { ChangeField(left_, v); }
  void SetWidth(int32_t v) { ChangeField(width_, v); }
  void SetHeight(int32_t v) { ChangeField(height_, v); }

 protected:
  Variant GetSubValue(int index) override;
  void SetSubValue(int index, const Variant& value) override;

 private:
  bool pictureEnabled_ = true;
  bool brushEnabled_ = true;
  int options_ = bpScaledSize | bpCenterHoriz | bpCenterVert;
  int32_t top_ = 0, left_ = 0, width_ = 0, height_ = 0;
};
