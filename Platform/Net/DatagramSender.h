#pragma once
// A local (AF_UNIX) datagram socket connected to one reader's path, for
// messages that are dropped rather than ever blocking the sender.
//
// Not thread-safe; the owner serialises calls.

#include <string>

namespace plat {

class DatagramSender {
 public:
  DatagramSender() = default;
  ~DatagramSender() { Close(); }
  DatagramSender(const DatagramSender&) = delete;
  DatagramSender& operator=(const DatagramSender&) = delete;

  enum class SendResult { kSent, kDropped, kGone };

  // Connects to the reader bound at Path. False when nobody listens there
  // or the path does not fit an address.
  bool Connect(const std::string& path);
  bool Connected() const { return fd_ >= 0; }
  void Close();

  // Sends Data as one datagram. When the reader's queue is full, waits up to
  // WaitMs for room and then drops it (kDropped). kGone: the reader went
  // away; the socket is closed and the next Connect may find a new one.
  SendResult Send(const std::string& data, int wait_ms);

 private:
  int fd_ = -1;
};

}  // namespace plat
