#include "SyncSystem.h"

TSyncSystem::TSyncSystem() {
  SetCaptionField(kCaption);
  SetOwnerServiceID(kOwnerServiceId);
}

void TSyncSystem::SetDefaults() {
  StatusGroup([this] {
    SetLastSync(Variant::Null());
    SetStatusText("Unknown");
    SetErrorText("");
    SetMessages("");
  });
}

void TSyncSystem::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteString(host_);
  buffer.WriteInteger(port_);
  buffer.WriteWord(interval_);
  buffer.WriteString(password_.empty() ? std::string() : std::string(kPasswordMask));
  buffer.WriteVariant(department_id_);
  buffer.WriteVariant(color_);
}

void TSyncSystem::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetHost(buffer.ReadString());
  SetPort(buffer.ReadInteger());
  SetInterval(buffer.ReadWord());
  std::string password = buffer.ReadString();
  // The mask is what this object published: the editor left the password alone.
  if (password != kPasswordMask) SetPassword(password);
  SetDepartmentID(buffer.ReadVariant());
  SetColor(buffer.ReadVariant());
}

void TSyncSystem::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteWord(status_);
  buffer.WriteString(status_text_);
  buffer.WriteString(error_text_);
  buffer.WriteVariant(last_sync_);
  buffer.WriteString(messages_);
}

void TSyncSystem::ReadStatus(TBufferProtocol& buffer, int32_t) {
  StatusGroup([&] {
    SetStatus(buffer.ReadWord());
    SetStatusText(buffer.ReadString());
    SetErrorText(buffer.ReadString());
    SetLastSync(buffer.ReadVariant());
    SetMessages(buffer.ReadString());
  });
}
