#pragma once
// One connection of a line-oriented text protocol: lines end with LF (a CR
// before it is dropped), lines written end with CR LF, raw payloads may be
// mixed in. Lines longer than the cap are refused before they are stored.
//
// Used by one thread at a time (the connection's thread); Disconnect() may be
// called from any thread.

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "NetError.h"
#include "Socket.h"

namespace plat {

// A line longer than the connection's cap arrived.
class LineTooLong : public NetError {
 public:
  explicit LineTooLong(size_t cap) : NetError("Line too long (more than " + std::to_string(cap) + " bytes)") {}
};

class LineConnection {
 public:
  static constexpr size_t kDefaultMaxLine = 16384;

  explicit LineConnection(Socket socket, size_t max_line = kDefaultMaxLine);
  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;

  // Read time-out used by ReadLine() without argument; kInfinite = none.
  uint32_t ReadTimeout() const { return read_timeout_; }
  void SetReadTimeout(uint32_t ms) { read_timeout_ = ms; }
  // Time-out of every write while the peer does not take data.
  void SetWriteTimeout(uint32_t ms) { write_timeout_ = ms; }

  // The next line without its end, or nullopt when timeout_ms passes first
  // (a partial line stays buffered). Throws LineTooLong, ClosedGracefully,
  // SocketError.
  std::optional<std::string> ReadLine(uint32_t timeout_ms);
  std::optional<std::string> ReadLine() { return ReadLine(read_timeout_); }

  // Exactly n raw bytes (buffered ones first); ReadTimeout when they do not
  // arrive within timeout_ms.
  void ReadBytes(void* buf, size_t n, uint32_t timeout_ms);

  // Writes text followed by CR LF.
  void WriteLine(const std::string& text);
  // Writes raw bytes.
  void Write(const void* data, size_t n);

  // Asks the connection to end: its thread sees the end of stream. Any thread.
  void Disconnect();
  bool DisconnectRequested() const { return disconnect_; }

  Socket& socket() { return socket_; }
  const std::string& PeerAddress() const { return peer_address_; }
  uint16_t PeerPort() const { return peer_port_; }

  // Free for the owner of the server: per-connection state.
  std::any data;

 private:
  Socket socket_;
  size_t max_line_;
  uint32_t read_timeout_ = kInfinite;
  uint32_t write_timeout_ = 30000;
  std::string in_;  // received, not yet consumed
  std::atomic<bool> disconnect_{false};
  std::string peer_address_;
  uint16_t peer_port_ = 0;
};

}  // namespace plat
