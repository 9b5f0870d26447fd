#pragma once
// The TCP client that one connection's users share between threads: the
// socket, the bytes received but not yet consumed, and a re-entrant lock that
// every user takes around each exchange (the core link, the synchronization
// clients). The client itself takes no lock.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Socket.h"

namespace plat {
class Waker;
}

class TZelKorTCPClient {
 public:
  TZelKorTCPClient() = default;
  TZelKorTCPClient(const TZelKorTCPClient&) = delete;
  TZelKorTCPClient& operator=(const TZelKorTCPClient&) = delete;

  std::string Host = "127.0.0.1";
  uint16_t Port = 0;
  // Connect time-out in clock milliseconds.
  uint32_t ConnectTimeout = 5000;
  // Default time-out of each read (plat::kInfinite = none).
  uint32_t ReadTimeout = plat::kInfinite;
  // Time-out of each send while the peer takes nothing.
  uint32_t WriteTimeout = 30000;

  // The client's critical section: re-entrant per thread.
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  // Closes a previous socket, discards its unread input and connects to
  // Host:Port. Throws plat::ConnectTimeout or plat::SocketError.
  void Connect();
  // Takes an accepted connection (server side); unread input is discarded.
  void Adopt(plat::Socket socket);
  bool Connected() const { return socket_.IsOpen(); }
  // Orderly close; unread input is discarded.
  void Disconnect();
  // Abrupt close: the peer sees a reset, nothing more is sent.
  void Abort();

  // Bytes received and not yet consumed.
  size_t InputBufferSize() const { return in_.size() - in_pos_; }
  // Takes what the socket holds now into the input buffer without waiting.
  // Throws plat::ClosedGracefully when the peer has closed and nothing is
  // buffered, plat::SocketError on a failure.
  void ReadFromStack();
  // Waits until input is buffered or arrives, the waker is set, or timeout_ms
  // passes; buffered input returns at once.
  plat::WaitResult WaitForInput(uint32_t timeout_ms, const plat::Waker* waker = nullptr);
  // Drops the buffered input and whatever the socket holds now, without
  // waiting; returns how many bytes were dropped. A close by the peer is
  // left for the next read to report.
  size_t DiscardInput();

  // Exactly n bytes, buffered ones first; the time-out bounds the whole read.
  // Throws plat::ReadTimeout, plat::ClosedGracefully, plat::SocketError.
  void ReadBytes(void* buf, size_t n, uint32_t timeout_ms);
  // Sends n bytes at once.
  void Write(const void* data, size_t n);

  plat::Socket& Socket() { return socket_; }

 private:
  void Compact();

  std::recursive_mutex mutex_;
  plat::Socket socket_;
  std::vector<uint8_t> in_;
  size_t in_pos_ = 0;
};
