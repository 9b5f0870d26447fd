#include "SurGardCID.h"

#include "Debug.h"

TcspSurGardCID::TcspSurGardCID(TChannelClock* clock) : TCentralStationProtocol(clock) {
  AckString = std::string(1, kAck);
  buffer_.reserve(kMaxBuffer + 1);
}

bool TcspSurGardCID::BufferExpired() { return clock().TickCount() - last_byte_tick_ > kByteGapMs; }

void TcspSurGardCID::ReceiveChar(uint8_t byte) {
  if (buffer_.size() > kMaxBuffer || (!buffer_.empty() && BufferExpired())) {
    buffer_.clear();
    DebugWrite("Input buffer discarded");
  }
  last_byte_tick_ = clock().TickCount();
  buffer_.push_back(static_cast<char>(byte));
  if (static_cast<char>(byte) != kTerminator) return;
  std::string frame;
  frame.swap(buffer_);
  // A frame is acknowledged on its own account only.
  AckPending = false;
  HandleFrame(frame);
}

void TcspSurGardCID::HandleFrame(const std::string& frame) {
  if (frame.size() != kFrameSize) {
    DebugWrite("Garbage ignored..");
    return;
  }
  DebugWrite("Buffer at 21, looking for msg..");
  TciMessage message;
  try {
    if (!ParseMessage(frame, message)) {
      DebugWrite("..garbage, ignored");
      return;
    }
  } catch (const std::exception& e) {
    DebugWriteFmt("Frame dropped: %s in \"%s\"", e.what(), Printable(frame).c_str());
    if (OnParseError) OnParseError(e, frame);
    return;
  }
  if (!OnMessage) {
    AckPending = message.AckRequired;
    return;
  }
  try {
    OnMessage(message);
  } catch (const std::exception& e) {
    // Not acknowledged: the receiver sends the report again.
    DebugWriteFmt("Message handler failed: %s", e.what());
    return;
  }
  AckPending = message.AckRequired;
}
