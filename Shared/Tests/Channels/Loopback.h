#pragma once
// Peers on 127.0.0.1 for the socket tests: a port nobody listens on
// (RefusingPort.h), and a
// listener whose queue is full so that every further connect stays pending.

#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Listener.h"
#include "NetError.h"
#include "RefusingPort.h"
#include "Socket.h"

// Listens with the smallest queue and never accepts; the queue is filled at
// once, so the kernel drops every further handshake and connects stay pending
// until the listener goes.
class NeverAccepting {
 public:
  NeverAccepting() {
    listener_.Listen("127.0.0.1", 0, 0);
    for (int i = 0; i < 8; ++i) {
      try {
        fillers_.push_back(plat::Socket::Connect("127.0.0.1", listener_.Port(), 200));
      } catch (const plat::ConnectTimeout&) {
        return;  // full
      }
    }
    throw std::runtime_error("the listen queue never filled");
  }
  uint16_t Port() const { return listener_.Port(); }
  // Frees one place in the queue, so that one pending connect can complete.
  void AcceptOne() { listener_.Accept(1000); }

 private:
  plat::Listener listener_;
  std::vector<plat::Socket> fillers_;
};

// Bytes that show loss, doubling and reordering: no short period.
inline std::string Pattern(size_t size) {
  std::string block(size, '\0');
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>(i * 7 % 251);
  return block;
}

// Reads Total bytes from Peer on its own thread, slowly: late to start and
// pausing after every megabyte, so that the sender must wait for it. Stops at
// a five-second silence.
class SlowReader {
 public:
  SlowReader(plat::Socket& peer, size_t total)
      : thread_([this, &peer, total] {
          char buf[16 * 1024];
          usleep(100 * 1000);
          try {
            while (received_.size() < total) {
              received_.append(buf, peer.ReadSome(buf, sizeof buf, 5000));
              if (received_.size() % (1 << 20) < sizeof buf) usleep(10 * 1000);
            }
          } catch (const plat::NetError&) {
          }
        }) {}
  // Waits for the reader to finish.
  const std::string& Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }
  ~SlowReader() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string received_;
  std::thread thread_;
};
