#pragma once
// A manual-reset event that a poll loop can wait on together with sockets:
// Set() from any thread ends the wait of Socket::Wait and Listener::Accept.

#include <cstdint>

namespace plat {

class Waker {
 public:
  // Throws SocketError when the process is out of descriptors.
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Signals the event; it stays set until Reset(). Any thread.
  void Set();
  // Clears the event. Any thread.
  void Reset();
  // True while set; does not clear it.
  bool IsSet() const;
  // Waits until set or timeout_ms (clock milliseconds) passes; does not
  // clear it. True when set.
  bool Wait(uint32_t timeout_ms) const;
  // Descriptor that polls readable while the event is set.
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace plat
