#pragma once
// A receiver channel of the ContactID service: how the alarm receiver is
// reached (a serial port or a TCP connection, with its address), whether its
// reports are acknowledged, the silence after which it counts as offline, and
// the channel's state with its text.

#include <cstdint>
#include <string>

#include "CIDObject.h"

class TCIDChannel : public TCIDObject {
  ZK_SYS_OBJECT_CLASS(TCIDChannel, "Channel")

 public:
  enum : uint8_t { kSerial = 0, kTCP = 1 };
  static constexpr const char* kDefaultAddress = "1/9600-8-N-1";

  uint8_t State() const { return state_; }
  const std::string& StateText() const { return state_text_; }
  bool AckEvents() const { return ack_events_; }
  // 0 serial channel, 1 TCP channel.
  uint8_t ComType() const { return com_type_; }
  // Serial "port/baud-data-parity-stop" or TCP "host:port".
  const std::string& ComAddress() const { return com_address_; }
  // Seconds.
  uint16_t ReceiverTimeout() const { return receiver_timeout_; }

  // State and text in one status change when either differs.
  virtual void SetState(uint8_t state, const std::string& text);
  void SetAckEvents(bool value) { SetField(ack_events_, value); }
  void SetComType(uint8_t value) { SetField(com_type_, value); }
  void SetComAddress(const std::string& value) { SetField(com_address_, value); }
  void SetReceiverTimeout(uint16_t value) { SetField(receiver_timeout_, value); }

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TCIDChannel();
  void SetDefaults() override { SetState(0, ""); }

 private:
  uint8_t state_ = 0;
  std::string state_text_;
  bool ack_events_ = false;
  uint8_t com_type_ = kSerial;
  std::string com_address_ = kDefaultAddress;
  uint16_t receiver_timeout_ = 30;
};
