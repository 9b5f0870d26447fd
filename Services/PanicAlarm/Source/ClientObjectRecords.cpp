#include "ClientObjectRecords.h"

void WriteClientsEntry(TBufferProtocol& buffer, TCustomSysObject& object) {
  buffer.WriteInteger(object.ID());
  buffer.WriteString(object.TypeName());
  int32_t at = buffer.Position();
  buffer.WriteInteger(0);
  object.SaveToBuffer(buffer);
  buffer.WriteIntegerAt(buffer.Position() - at - 4, at);
}

std::string BuildObjectStatusEvent(TCustomSysObject& object) {
  // The status section is taken from the object's own record, so every class
  // (mirrored raw sections included) is written by its own writer.
  TBufferProtocol record(64);
  object.SaveToBuffer(record);
  record.SetPosition(0);
  TSysObjectRecordFrame frame = TCustomSysObject::CheckRecord(record);
  TBufferProtocol event(32);
  event.WriteInteger(object.ID());
  event.WriteString(object.TypeName());
  event.WriteBuf(record.Memory() + frame.statusStart, frame.statusSize);
  return std::string(reinterpret_cast<const char*>(event.Memory()), event.GetSize());
}
