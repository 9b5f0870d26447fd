#pragma once
// A thin TCP client socket whose connect runs asynchronously and is completed
// by polling, with a process-wide count of pending connects, a blocking
// connect with a time-out, a send loop and a receive that never waits.
// Errors are ECrtSocket with the Winsock numbers and texts.
//
// One thread uses a TCrtSocket at a time; the pending count is shared by
// every socket of the process.

#include <cstdint>
#include <string>

#include "Exceptions.h"
#include "Socket.h"
#include "SocketConnect.h"

class ECrtSocket : public Exception {
 public:
  // "Socket Error #<code>: <text>".
  explicit ECrtSocket(int code);
  // Context, and " (#<code>: <text>)" when code is not 0.
  ECrtSocket(const std::string& context, int code);
  // A plain message.
  explicit ECrtSocket(const std::string& message) : Exception(message) {}
};

// The text of a Winsock error number; "" for numbers without one.
std::string CrtSocketErrorText(int code);

// The numeric text of the first IPv4 address of Host. Raises ECrtSocket
// "Failed to resolve host name" when there is none.
std::string ResolveHostName(const std::string& host);

class TCrtSocket {
 public:
  TCrtSocket() = default;
  // Closes gracefully.
  ~TCrtSocket();
  TCrtSocket(const TCrtSocket&) = delete;
  TCrtSocket& operator=(const TCrtSocket&) = delete;

  // Wait of ConnectBlocking, milliseconds.
  uint16_t ConnectTimeout = 0;
  // Longest wait of SendAll for the peer to take more bytes, milliseconds.
  uint32_t SendTimeout = 30000;

  // Starts a non-blocking connect and counts it as pending. Without a socket
  // the host is resolved and a socket made; an existing one is connected to
  // the address it was made for. Failures close the socket and raise.
  void AsyncConnect(const std::string& host, uint16_t port);
  // Waits up to Wait ms for the pending connect: true once it has completed,
  // false while it is still under way. A completed connect is no longer
  // pending, whether it succeeded or raised.
  bool AsyncCheckConnected(uint32_t wait);
  bool HasPendingConnect() const { return pending_; }
  // AsyncConnect, then up to ConnectTimeout for it to complete; raises
  // "Socket Error #10060: Connection timed out." when it does not.
  void ConnectBlocking(const std::string& host, uint16_t port);

  // Sends every byte in order, waiting with poll while the peer is behind;
  // no progress for SendTimeout raises 10060.
  void SendAll(const void* data, size_t count);
  // The bytes waiting, at most Count; 0 when none. Raises "Connection closed
  // gracefully" once the peer has closed (and closes the socket).
  int32_t Receive(void* buffer, int32_t count);
  // Releases the pending connect and the socket; Graceful ends the sending
  // side first.
  void Close(bool graceful);
  bool HasSocket() const { return socket_.IsOpen(); }

  // Connects pending in the whole process.
  static int32_t PendingConnects();

 private:
  void ReleasePending();
  // The result check: raises ECrtSocket for Code, closing the socket first
  // unless the code leaves it usable (10051, 10060, 10061).
  [[noreturn]] void Fail(int code);

  plat::Socket socket_;
  bool pending_ = false;
  plat::socket_connect::IPv4Address address_;  // the peer, resolved when the socket was made
};
