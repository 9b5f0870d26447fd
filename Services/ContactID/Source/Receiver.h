#pragma once
// Binds one byte channel to one receiver protocol: reads what the alarm
// receiver sent, passes its reports on, acknowledges every frame the handler
// accepted, and tells from the time since the last frame whether the
// receiver is online.
//
// Used by one thread at a time (the service worker); the channel is not
// owned and must outlive the receiver.

#include <cstdint>
#include <functional>
#include <memory>

#include "CIDMessage.h"
#include "CentralStationProtocol.h"
#include "ChannelClock.h"
#include "CustomChannel.h"

class TReceiver {
 public:
  using TMessageEvent = std::function<void(TciMessage& message)>;
  static constexpr int32_t kReadSize = 100;

  // Takes the protocol over and points its messages at this receiver; the
  // last message tick starts now. Clock: null means the shared clock.
  TReceiver(std::unique_ptr<TCentralStationProtocol> protocol, TCustomChannel& channel,
            TChannelClock* clock = nullptr);
  TReceiver(const TReceiver&) = delete;
  TReceiver& operator=(const TReceiver&) = delete;

  // Reports (never heartbeats); set the message's AckRequired to accept one.
  TMessageEvent OnMessage;
  // Silence after which the receiver is offline, milliseconds.
  uint32_t Timeout = 0;
  // Send the protocol's acknowledgement for every accepted frame.
  bool SendAck = false;

  // As of the end of the last successful Poll; false at creation.
  bool Online() const { return online_; }
  TCentralStationProtocol& Protocol() { return *protocol_; }

  // One pass: reads up to kReadSize bytes without waiting, feeds them to the
  // protocol in order and writes one acknowledgement as soon as each frame is
  // accepted, then updates Online. A channel failure purges the channel and
  // passes on.
  void Poll();
  // The receiver counts as heard from now (a channel that connected again).
  void RestartTimeout();
  // Feeds one byte to the protocol.
  void ReceiveChar(uint8_t byte) { protocol_->ReceiveChar(byte); }

 private:
  void DoProtocolMessage(TciMessage& message);

  std::unique_ptr<TCentralStationProtocol> protocol_;
  TCustomChannel& channel_;
  TChannelClock* clock_;
  uint32_t last_message_tick_;
  bool online_ = false;
};
