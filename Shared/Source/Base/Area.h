#pragma once
// A drawing area with the version of its plan.

#include <cstdint>

#include "CustomSysObject.h"

class TArea : public TCustomSysObject {
  ZK_SYS_OBJECT_CLASS(TArea, "Area")

 public:
  static constexpr uint32_t kNoDrawing = 0xFFFFFFFFu;

  bool HasCustomData() const override { return true; }
  int16_t AreaValue() const { return area_value_; }
  uint32_t DrawingVersion() const { return drawing_version_; }
  virtual void SetAreaValue(int16_t value) { SetField(area_value_, value); }
  virtual void SetDrawingVersion(uint32_t value) { SetField(drawing_version_, value); }

 protected:
  TArea();
  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;

 private:
  int16_t area_value_ = 0;
  uint32_t drawing_version_ = kNoDrawing;
};
