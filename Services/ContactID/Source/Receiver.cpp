#include "Receiver.h"

#include "Debug.h"
#include "ScopeGuard.h"

TReceiver::TReceiver(std::unique_ptr<TCentralStationProtocol> protocol, TCustomChannel& channel,
                     TChannelClock* clock)
    : protocol_(std::move(protocol)),
      channel_(channel),
      clock_(clock != nullptr ? clock : &TChannelClock::Shared()),
      last_message_tick_(clock_->TickCount()) {
  protocol_->OnMessage = [this](TciMessage& message) { DoProtocolMessage(message); };
}

void TReceiver::RestartTimeout() { last_message_tick_ = clock_->TickCount(); }

void TReceiver::DoProtocolMessage(TciMessage& message) {
  // Heartbeats keep the receiver online and are acknowledged by the parser.
  last_message_tick_ = clock_->TickCount();
  if (message.MsgType == 0 || !OnMessage) return;
  {
    plat::OnFailure undo("Undoing TReceiver::DoProtocolMessage", [&] { unstored_ = true; });
    OnMessage(message);
  }
  if (!message.AckRequired) {
    unstored_ = true;
  } else if (unstored_) {
    unstored_ = false;
    drop_resends_ = true;
  }
}

void TReceiver::DropResends(int32_t rest) {
  // Purged before the acknowledgement goes out: nothing new can be among it.
  channel_.Purge(true, false);
  DebugWriteFmt("Resends of a stored report dropped (%d bytes of this read and what was waiting)", rest);
}

void TReceiver::Poll() {
  // A failure purges the channel; the first failure is the one that passes on
  // (a purge that fails too, the channel being closed by now, is only reported).
  plat::OnFailure purge("Undoing TReceiver::Poll", [&] { channel_.Purge(true, true); });
  uint8_t bytes[kReadSize];
  int32_t n = channel_.Read(bytes, kReadSize);
  for (int32_t i = 0; i < n; ++i) {
    protocol_->ReceiveChar(bytes[i]);
    if (!protocol_->AckPending) continue;
    // One acknowledgement per accepted frame, before the next frame is
    // looked at, so acknowledgements follow the frames in order.
    protocol_->AckPending = false;
    bool drop = drop_resends_ && SendAck;
    drop_resends_ = false;
    if (drop) {
      DropResends(n - i - 1);
      n = i + 1;
    }
    if (SendAck) {
      channel_.WriteString(protocol_->AckString);
      DebugWrite("Ack sent");
    }
  }
  online_ = clock_->TickCount() - last_message_tick_ < Timeout;
}
