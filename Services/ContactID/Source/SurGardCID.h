#pragma once
// The Sur-Gard computer interface framing of ContactID reports: 21-byte text
// frames ended by DC4 (0x14), acknowledged with ACK (0x06).
//
//   1      "5" report, "1" heartbeat ("@" at 16)
//   2-5    receiver and line numbers (not read)
//   6-7    message type, decimal
//   8-11   account, hexadecimal
//   12     qualifier E, R or S
//   13-15  event code, hexadecimal
//   16-17  group, hexadecimal
//   18-20  zone, hexadecimal
//   21     DC4

#include <cstdint>
#include <string>

#include "CentralStationProtocol.h"

class TcspSurGardCID : public TCentralStationProtocol {
 public:
  static constexpr char kTerminator = 0x14;
  static constexpr char kAck = 0x06;
  static constexpr size_t kFrameSize = 21;
  // A buffer holding more than this is discarded before the next byte.
  static constexpr size_t kMaxBuffer = 255;
  // Bytes of a frame further apart than this belong to no frame.
  static constexpr uint32_t kByteGapMs = 1000;

  explicit TcspSurGardCID(TChannelClock* clock = nullptr);

  // Appends the byte; on DC4 the buffer is one frame: a report or heartbeat
  // goes to OnMessage and sets AckPending when accepted; anything else is
  // dropped with a debug line. The buffer is then empty again.
  void ReceiveChar(uint8_t byte) override;

  // More than kByteGapMs since the last received byte.
  bool BufferExpired();
  const std::string& Buffer() const { return buffer_; }

 private:
  void HandleFrame(const std::string& frame);

  std::string buffer_;
  uint32_t last_byte_tick_ = 0;
};
