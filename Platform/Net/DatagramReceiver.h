#pragma once
// A local (AF_UNIX) datagram socket bound at a path: the reading end that
// DatagramSender talks to (the debug log's viewer).
//
// Not thread-safe; one reader.

#include <optional>
#include <string>

namespace plat {

class DatagramReceiver {
 public:
  DatagramReceiver() = default;
  // Closes and removes the socket file.
  ~DatagramReceiver() { Close(); }
  DatagramReceiver(const DatagramReceiver&) = delete;
  DatagramReceiver& operator=(const DatagramReceiver&) = delete;

  // Binds at Path, replacing a socket file left there. False when the path
  // does not fit an address or cannot be bound.
  bool Bind(const std::string& path);
  // Closes the socket and removes its file; nothing when not bound.
  void Close();
  // The next datagram, or nothing when none arrives within timeout_ms
  // (real milliseconds).
  std::optional<std::string> Receive(int timeout_ms);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace plat
