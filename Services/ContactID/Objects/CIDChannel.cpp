#include "CIDChannel.h"

#include "StatusUpdateScope.h"

TCIDChannel::TCIDChannel() {
  SetCaptionField("Channel");
  SetEnabled(false);
}

void TCIDChannel::SetState(uint8_t state, const std::string& text) {
  if (state_ == state && state_text_ == text) return;
  TStatusUpdateScope update(*this);
  SetStatusField(state_, state);
  SetStatusField(state_text_, text);
  update.End();
}

void TCIDChannel::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(com_type_);
  buffer.WriteString(com_address_);
  buffer.WriteBoolean(ack_events_);
  buffer.WriteWord(receiver_timeout_);
}

void TCIDChannel::ReadCustom(TBufferProtocol& buffer, int32_t) {
  // Stored widened; only the low byte is the type.
  SetComType(static_cast<uint8_t>(buffer.ReadInteger()));
  SetComAddress(buffer.ReadString());
  SetAckEvents(buffer.ReadBoolean());
  SetReceiverTimeout(buffer.ReadWord());
}

void TCIDChannel::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteByte(state_);
  buffer.WriteString(state_text_);
}

void TCIDChannel::ReadStatus(TBufferProtocol& buffer, int32_t) {
  uint8_t state = buffer.ReadByte();
  std::string text = buffer.ReadString();
  SetState(state, text);
}
