#include "Area.h"

TArea::TArea() { SetCaptionField("Area"); }

void TArea::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteSmallint(area_value_);
  buffer.WriteCardinal(drawing_version_);
}

void TArea::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetAreaValue(buffer.ReadSmallint());
  SetDrawingVersion(buffer.ReadCardinal());
}
