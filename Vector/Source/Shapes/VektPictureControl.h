#pragma once
// A picture (bitmap, JPEG, metafile or icon) stretched into the control's
// rectangle, optionally one frame of a multi-frame bitmap. With AutoSize the
// control takes the picture's size and Width and Height are read-only.
// GUI thread only.

#include "VektControl.h"

class TPictureProp;

class TVektPicture : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void DoNotify(uint8_t notify) override;
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void PaintAll(TVektCanvas& canvas, int32_t paintX, int32_t paintY) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  TPoint GetDefaultLinkPoint(int index) override;
  int GetDefaultLinkPointCount() override { return 9; }
  bool IsPointInside(int32_t x, int32_t y) override;

  TPictureProp* PictureProp() const { return picture_; }
  bool GetAutoSize() const;
  void SetAutoSize(bool v);
  int32_t GetFrameIndex() const;
  void SetFrameIndex(int32_t v);

 private:
  // Takes the picture's size (AutoSize on, outside loading).
  void ApplyAutoSize();
  void SetSizeReadOnly(bool readOnly);

  TBoolProp* autoSize_ = nullptr;
  TPictureProp* picture_ = nullptr;
  TIntProp* frameIndex_ = nullptr;
};
