#pragma once
// The receiver protocol base: turns the bytes an alarm receiver sends on its
// computer interface into messages, one byte at a time, and says when the
// frame just completed is to be acknowledged.
//
// Used by one thread at a time (the thread that polls the receiver).

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "CIDMessage.h"
#include "ChannelClock.h"
#include "Exceptions.h"

// A complete frame whose fields do not convert; the frame is dropped and not
// acknowledged.
class ECIDFrameError : public Exception {
 public:
  using Exception::Exception;
};

class TCentralStationProtocol {
 public:
  // The handler may set the message's AckRequired to accept the report.
  using TMessageEvent = std::function<void(TciMessage& message)>;
  using TParseErrorEvent = std::function<void(const std::exception& error, const std::string& frame)>;

  // Clock: the tick source of the gap between bytes, not owned; null means
  // the shared clock.
  explicit TCentralStationProtocol(TChannelClock* clock = nullptr);
  virtual ~TCentralStationProtocol() = default;
  TCentralStationProtocol(const TCentralStationProtocol&) = delete;
  TCentralStationProtocol& operator=(const TCentralStationProtocol&) = delete;

  TMessageEvent OnMessage;
  // Called with the error and the frame's bytes when a complete frame does
  // not parse.
  TParseErrorEvent OnParseError;
  // Set when the frame completed by the last ReceiveChar is to be
  // acknowledged; cleared at the start of every frame and by the reader
  // that sends the acknowledgement.
  bool AckPending = false;
  // The bytes sent as the acknowledgement.
  std::string AckString;

  // Feeds one received byte.
  virtual void ReceiveChar(uint8_t byte) = 0;

  // Parses a 21-byte frame (with its terminator) into Message (zeroed
  // first). False when the text is no report or heartbeat; ECIDFrameError
  // when it is one whose fields do not convert.
  bool ParseMessage(const std::string& text, TciMessage& message);
  // 1, 3 or 6 for E, R and S; ECIDFrameError otherwise.
  static uint8_t QualifierFromChar(char letter);

  // Frame bytes for a log line: control and 8-bit bytes as <XX>.
  static std::string Printable(const std::string& bytes);

 protected:
  TChannelClock& clock() { return *clock_; }

 private:
  TChannelClock* clock_;
};
