#pragma once
// A connected TCP socket: owns its descriptor, never raises SIGPIPE, and waits
// with poll() so that every read and send has a time-out. Time-outs are in
// milliseconds on plat::Clock's time line (tests speed it up); kInfinite
// waits without limit.
//
// One thread reads and one thread sends at a time; Shutdown() may be called
// from any thread to end a blocked wait of another.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class Waker;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Which of the awaited things happened first.
enum class WaitResult { kReadable, kWoken, kTimeout };

class Socket {
 public:
  // A closed socket.
  Socket() = default;
  // Takes ownership of a connected descriptor and makes it non-blocking.
  explicit Socket(int fd);
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to host:port (a name or a dotted address). Throws ConnectTimeout
  // after timeout_ms, SocketError for a refusal or an unknown host.
  static Socket Connect(const std::string& host, uint16_t port, uint32_t timeout_ms);
  // Starts connecting to a dotted IPv4 address and returns at once, for a
  // loop that serves many sockets (Poller): the socket polls writable when
  // connected; a refusal shows as an error at the first read or send.
  // Throws SocketError for a bad address or when out of descriptors.
  static Socket ConnectNoWait(const std::string& address, uint16_t port);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Sends all n bytes. Waits (poll) while the send buffer is full, at most
  // timeout_ms without progress: then ReadTimeout("Write timed out."). A reset
  // connection throws SocketError.
  void SendAll(const void* data, size_t n, uint32_t timeout_ms = kInfinite);

  // Waits until input (or end of stream) is ready, the waker is set, or
  // timeout_ms passes. Does not read.
  WaitResult Wait(uint32_t timeout_ms, const Waker* waker = nullptr) const;

  // Reads what is there, at most n bytes, waiting up to timeout_ms for the
  // first byte. Returns the count (> 0). Throws ReadTimeout, ClosedGracefully
  // at end of stream, SocketError on a failure.
  size_t ReadSome(void* buf, size_t n, uint32_t timeout_ms);

  // Reads exactly n bytes; the time-out bounds the whole read, so a peer that
  // stalls in the middle cannot hold the caller longer than timeout_ms.
  void ReadExact(void* buf, size_t n, uint32_t timeout_ms);

  // Reads what is there now without waiting: 0 when nothing is ready.
  // Throws ClosedGracefully at end of stream, SocketError on a failure.
  size_t ReadAvailable(void* buf, size_t n);
  // The same, and *arrived := when the kernel received the last of those
  // bytes (system clock), once SetArrivalTimes(true) was called; unchanged
  // when the kernel gave no time (it may give none for the first data after
  // the first socket of the machine asked for them).
  size_t ReadAvailable(void* buf, size_t n, std::chrono::system_clock::time_point* arrived);
  // Asks the kernel to note when data arrives (for measuring tools).
  void SetArrivalTimes(bool on);

  // Sends what the send buffer takes now, without waiting: the count, 0 when
  // it is full. A reset connection throws SocketError.
  size_t SendSome(const void* data, size_t n);

  // Turns off Nagle's delay (frames are small and latency matters).
  void SetNoDelay(bool on);

  // Ends both directions without closing the descriptor; a blocked Wait or
  // read of another thread returns. Any thread.
  void Shutdown();
  // Ends the reading direction only: a blocked Wait or read of another
  // thread returns, and the peer is not told. Any thread.
  void ShutdownRead();
  // Orderly close: the peer reads end of stream.
  void Close();
  // Abrupt close: the peer reads a reset (10054).
  void Abort();

  // Addresses as text and ports in host order; empty/0 when unknown.
  std::string PeerAddress() const;
  uint16_t PeerPort() const;
  std::string LocalAddress() const;
  uint16_t LocalPort() const;

 private:
  int fd_ = -1;
};

// Milliseconds for poll() that correspond to ms on the clock's time line
// (rounded up, -1 for kInfinite).
int PollTimeout(uint32_t ms);

}  // namespace plat
