#include "GeneralSysObject.h"

namespace {

TBufferProtocol ReadSectionBytes(TBufferProtocol& buffer, int32_t size, uint16_t delta) {
  TBufferProtocol bytes(delta);
  buffer.CheckReadLength(size);
  bytes.SetSize(size);
  buffer.ReadData(size, bytes.Memory());
  return bytes;
}

}  // namespace

void TGeneralSysObject::SetCaption(const std::string& value) {
  if (Caption() == value) return;
  BeforeChange();
  SetCaptionField(value);
  AfterChange();
}

void TGeneralSysObject::WriteCustom(TBufferProtocol& buffer) { buffer.WriteData(custom_.GetSize(), custom_.Memory()); }

void TGeneralSysObject::WriteStatus(TBufferProtocol& buffer) { buffer.WriteData(status_.GetSize(), status_.Memory()); }

void TGeneralSysObject::ReadCustom(TBufferProtocol& buffer, int32_t size) {
  TBufferProtocol received = ReadSectionBytes(buffer, size, 64);
  if (!received.Differs(custom_)) return;
  BeforeChange();
  custom_ = std::move(received);
  AfterChange();
}

void TGeneralSysObject::ReadStatus(TBufferProtocol& buffer, int32_t size) {
  TBufferProtocol received = ReadSectionBytes(buffer, size, 32);
  if (!received.Differs(status_)) return;
  BeforeStatusChange();
  status_ = std::move(received);
  AfterStatusChange();
}

void TGeneralSysObject::SetDefaults() {
  if (status_.GetSize() == 0) return;
  BeforeStatusChange();
  status_.SetSize(0);
  AfterStatusChange();
}
