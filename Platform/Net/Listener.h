#pragma once
// A listening TCP socket. Accept waits with a time-out and can be interrupted
// from another thread, so a server thread always stops when asked.

#include <cstdint>
#include <functional>
#include <string>

#include "Socket.h"
#include "Waker.h"

namespace plat {

// Asked for each caller before it is accepted: caller address and port, then
// the local address and port. False refuses the caller (its socket is reset).
using AcceptFilter = std::function<bool(const std::string& caller_address, uint16_t caller_port,
                                        const std::string& local_address, uint16_t local_port)>;

class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds to host:port and listens. host "" or "0.0.0.0" is every IPv4
  // address; port 0 picks a free port (see Port()). Throws SocketError
  // (10048 when the port is taken).
  void Listen(const std::string& host, uint16_t port, int backlog = 64);

  bool IsListening() const { return fd_ >= 0; }
  // The bound port (useful after Listen with port 0).
  uint16_t Port() const { return port_; }

  // Optional filter; set before the first Accept.
  void SetAcceptFilter(AcceptFilter filter) { filter_ = std::move(filter); }

  // Waits up to timeout_ms for a caller the filter accepts. Returns a closed
  // Socket on time-out or after Interrupt(). Throws SocketError on a failure
  // of the listening socket.
  Socket Accept(uint32_t timeout_ms);
  // A caller that is waiting now, or a closed Socket when none is; for a
  // loop that polls the listener (Fd) with its connections. Also closed when
  // the process is out of descriptors: the listener stays readable then, so
  // the loop must not retry at once.
  Socket TryAccept();
  int Fd() const { return fd_; }

  // Ends a waiting Accept now and every later one at once. Any thread.
  void Interrupt() { stop_.Set(); }

  // Stops listening. Not while another thread is in Accept.
  void Close();

 private:
  // An accepted descriptor as a socket; a closed one when the filter refuses it.
  Socket Admit(int fd);

  int fd_ = -1;
  uint16_t port_ = 0;
  AcceptFilter filter_;
  Waker stop_;
};

}  // namespace plat
