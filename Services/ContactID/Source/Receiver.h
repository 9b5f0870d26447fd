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
  //
  // A receiver sends nothing new until it is acknowledged, so with SendAck
  // whatever arrived while a report could not be stored is resends of it:
  // the first report accepted after that drops the input behind it (the rest
  // of the read and what waits in the channel) before its acknowledgement
  // goes out, so that it is stored once and acknowledged once.
  void Poll();
  // The receiver counts as heard from now (a channel that connected again).
  void RestartTimeout();
  // A report may have arrived that could not be stored (the database went
  // away while the line was not read). Set by itself when a report is not
  // accepted.
  void ExpectResends() { unstored_ = true; }
  // Feeds one byte to the protocol.
  void ReceiveChar(uint8_t byte) { protocol_->ReceiveChar(byte); }

 private:
  void DoProtocolMessage(TciMessage& message);
  // Discards Rest bytes of the current read and the channel's pending input.
  void DropResends(int32_t rest);

  std::unique_ptr<TCentralStationProtocol> protocol_;
  TCustomChannel& channel_;
  TChannelClock* clock_;
  uint32_t last_message_tick_;
  bool online_ = false;
  // A report was not accepted; the resends of it may be waiting.
  bool unstored_ = false;
  // The report just accepted followed one that was not: drop what is behind it.
  bool drop_resends_ = false;
};
