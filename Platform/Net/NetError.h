#pragma once
// Failures of the network layer. Every error carries its text; socket errors
// also carry the Winsock error number that the system's texts and retry rules
// are written against.

#include <stdexcept>
#include <string>

namespace plat {

// Base of every failure raised by Platform/Net.
class NetError : public std::runtime_error {
 public:
  explicit NetError(const std::string& message) : std::runtime_error(message) {}
};

// A failed socket call. Code() is the Winsock number (10061 = refused, ...);
// the text is the compact form "Socket error #10061 - Connection refused".
class SocketError : public NetError {
 public:
  explicit SocketError(int winsock_code);
  SocketError(int winsock_code, const std::string& message)
      : NetError(message), code_(winsock_code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The peer closed the connection in the orderly way (end of stream).
class ClosedGracefully : public NetError {
 public:
  ClosedGracefully() : NetError("Connection Closed Gracefully.") {}
};

// A read or send did not complete within its time-out.
class ReadTimeout : public NetError {
 public:
  ReadTimeout() : NetError("Read timed out.") {}
  explicit ReadTimeout(const std::string& message) : NetError(message) {}
};

// A connect did not complete within its time-out.
class ConnectTimeout : public NetError {
 public:
  ConnectTimeout() : NetError("Connect timed out.") {}
};

}  // namespace plat
