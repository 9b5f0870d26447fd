#pragma once
// A text box: a box that draws multi-line text inside its rectangle, with
// alignment, vertical layout, word wrap, rotation, a grayed look, a size
// that follows the text (AutoSize) and a font size that follows the box
// (AutoScaleFontSize). The ordinary path draws through the canvas's text
// drawing at the current scale; the precise path lays the text out in the
// font's design units (TTextFormator), so that it looks the same at every
// zoom level, and can justify lines. GUI thread only.

#include <memory>

#include "TextFormator.h"
#include "VektBox.h"

class TEnumProp;
class TFontProp;
class TStrListProp;

class TVektText : public TVektBox {
 public:
  VEKT_CONTROL_CLASS(TVektBox);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void Transform(const TVektTransformParams& params) override;
  void DoNotify(uint8_t notify) override;
  TVektControl* CreateCurveControl() override { return nullptr; }
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;

  // Draws the text in Rect (client pixels; Scaled: at the panel's scale,
  // else at 100 %), or with CalcOnly sets Rect's Right and Bottom to the
  // size the text needs, in document units.
  virtual void PaintText(TVektCanvas& canvas, TRect& rect, bool scaled, bool calcOnly);

  // The text's size in document units at 100 % for the box's inner width.
  void MeasureText(TPoint& size);
  void UpdateAutoSize();

  TTextAlignment GetAlignment() const;
  void SetAlignment(TTextAlignment v);
  TTextLayout GetLayout() const;
  void SetLayout(TTextLayout v);
  bool GetGrayed() const;
  void SetGrayed(bool v);
  std::string GetText() const;
  void SetText(const std::string& v);
  int32_t GetAngle() const;
  void SetAngle(int32_t v);

  TBoolProp* AutoSizeProp() const { return autoSize_; }
  TFontProp* FontProp() const { return font_; }
  TBoolProp* WordWrapProp() const { return wordWrap_; }
  TBoolProp* PreciseProp() const { return precise_; }
  TBoolProp* PreciseJustifyProp() const { return preciseJustify_; }
  TBoolProp* AutoScaleFontSizeProp() const { return autoScaleFont_; }
  TIntProp* MaxFontSizeProp() const { return maxFontSize_; }
  TTextFormator* Formator() const { return formator_.get(); }

 private:
  int32_t PenWidth();
  bool IsRotatable(TVektCanvas& canvas) const;
  void AutoScaleFont(bool turnedOn);
  void PaintPrecise(TVektCanvas& canvas, TRect& rect, bool scaled, bool calcOnly, const std::string& text);
  void PaintOrdinary(TVektCanvas& canvas, TRect& rect, bool calcOnly, const std::string& text);
  // Clips Canvas to the text's rectangle; false when nothing can show.
  bool ClipText(TVektCanvas& canvas, const TRect& rect, bool& noClip);

  TBoolProp* autoSize_ = nullptr;
  TStrListProp* text_ = nullptr;
  TFontProp* font_ = nullptr;
  TBoolProp* wordWrap_ = nullptr;
  TBoolProp* grayed_ = nullptr;
  TIntProp* angle_ = nullptr;
  TEnumProp* alignment_ = nullptr;
  TEnumProp* layout_ = nullptr;
  TBoolProp* precise_ = nullptr;
  TBoolProp* preciseJustify_ = nullptr;
  TBoolProp* autoScaleFont_ = nullptr;
  TIntProp* maxFontSize_ = nullptr;

  std::unique_ptr<TTextFormator> formator_;
  bool reentry_ = false;
  TRect extent_;
  int32_t extentScale_ = 0;
};
