#include "CrtSocket.h"

#include <atomic>
#include <cerrno>

#include "NetError.h"
#include "ScopeGuard.h"
#include "SocketConnect.h"
#include "WinsockErrors.h"

namespace {

std::atomic<int32_t> g_pending_connects{0};

std::string Target(const char* what, const std::string& host, uint16_t port) {
  return std::string(what) + " " + host + ":" + std::to_string(port);
}

}  // namespace

std::string CrtSocketErrorText(int code) {
  // Where this layer's wording differs from the network layer's.
  switch (code) {
    case 10014: return "Buffer fault.";
    case 10052: return "Net dropped connection or reset.";
    case 10066: return "Directory not empty";
  }
  if (code < 10004 || code > 10065) return std::string();
  std::string text = plat::WinsockText(code);
  return text == "Unknown error." ? std::string() : text;
}

ECrtSocket::ECrtSocket(int code)
    : Exception("Socket Error #" + std::to_string(code) + ": " + CrtSocketErrorText(code)) {}

ECrtSocket::ECrtSocket(const std::string& context, int code)
    : Exception(code == 0 ? context
                          : context + " (#" + std::to_string(code < 0 ? -code : code) + ": " +
                                CrtSocketErrorText(code < 0 ? -code : code) + ")") {}

std::string ResolveHostName(const std::string& host) {
  std::string numeric = plat::socket_connect::FirstIPv4Text(host);
  if (numeric.empty()) throw ECrtSocket("Failed to resolve host name");
  return numeric;
}

TCrtSocket::~TCrtSocket() { Close(true); }

int32_t TCrtSocket::PendingConnects() { return g_pending_connects.load(); }

void TCrtSocket::ReleasePending() {
  if (!pending_) return;
  pending_ = false;
  g_pending_connects.fetch_sub(1);
}

void TCrtSocket::Fail(int code) {
  if (code != plat::kWsaENetUnreach && code != plat::kWsaETimedOut && code != plat::kWsaEConnRefused) Close(false);
  throw ECrtSocket(code);
}

void TCrtSocket::AsyncConnect(const std::string& host, uint16_t port) {
  if (!socket_.IsOpen()) {
    std::string numeric = ResolveHostName(host);
    if (!plat::socket_connect::MakeIPv4Address(numeric, port, address_)) throw ECrtSocket("Failed to resolve host name");
    int fd = plat::socket_connect::OpenStreamSocket();
    if (fd < 0) throw ECrtSocket(Target("Failed to create socket for", host, port), plat::WinsockCode(errno));
    socket_ = plat::Socket(fd);
  }
  {
    plat::OnFailure undo("Undoing TCrtSocket::AsyncConnect", [&] { Close(false); });
    if (!pending_) {
      pending_ = true;
      g_pending_connects.fetch_add(1);
    }
    int err = plat::socket_connect::StartConnect(socket_.Fd(), address_);
    int code = err == 0 ? 0 : plat::WinsockCode(err);
    // EINPROGRESS stands where Winsock says "would block".
    if (err == EINPROGRESS) code = plat::kWsaEWouldBlock;
    if (code != 0 && code != plat::kWsaEWouldBlock && code != plat::kWsaEIsConn)
      throw ECrtSocket(Target("Failed to initiate connect socket for", host, port), code);
  }
}

bool TCrtSocket::AsyncCheckConnected(uint32_t wait) {
  int done = pending_ && socket_.IsOpen() ? plat::socket_connect::WaitConnectDone(socket_.Fd(), wait) : -EBADF;
  if (done < 0) {
    Close(false);
    throw Exception("Bugcheck: wait failed in TCrtSocket.AsyncCheckConnected");
  }
  if (done == 0) return false;
  int err = plat::socket_connect::ConnectError(socket_.Fd());
  ReleasePending();
  if (err != 0) Fail(plat::WinsockCode(err));
  return true;
}

void TCrtSocket::ConnectBlocking(const std::string& host, uint16_t port) {
  AsyncConnect(host, port);
  if (!AsyncCheckConnected(ConnectTimeout)) {
    Close(false);
    throw ECrtSocket(plat::kWsaETimedOut);
  }
}

void TCrtSocket::SendAll(const void* data, size_t count) {
  try {
    socket_.SendAll(data, count, SendTimeout);
  } catch (const plat::ReadTimeout&) {
    Fail(plat::kWsaETimedOut);
  } catch (const plat::SocketError& e) {
    Fail(e.Code());
  }
}

int32_t TCrtSocket::Receive(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  try {
    return static_cast<int32_t>(socket_.ReadAvailable(buffer, static_cast<size_t>(count)));
  } catch (const plat::ClosedGracefully&) {
    Close(false);
    throw ECrtSocket("Connection closed gracefully");
  } catch (const plat::SocketError& e) {
    Fail(e.Code());
  }
}

void TCrtSocket::Close(bool graceful) {
  ReleasePending();
  if (!socket_.IsOpen()) return;
  if (graceful) plat::socket_connect::ShutdownSend(socket_.Fd());
  socket_.Close();
}
