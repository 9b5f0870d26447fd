#include "Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Clock.h"
#include "NetError.h"
#include "WinsockErrors.h"

namespace plat {

Listener::~Listener() { Close(); }

void Listener::Listen(const std::string& host, uint16_t port, int backlog) {
  Close();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (host.empty() || host == "0.0.0.0") {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (host == "localhost") {
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    throw SocketError(kWsaEAddrNotAvail);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError(WinsockCode(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    int err = errno;
    ::close(fd);
    throw SocketError(WinsockCode(err));
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  fd_ = fd;
  port_ = ntohs(bound.sin_port);
}

Socket Listener::Accept(uint32_t timeout_ms) {
  if (fd_ < 0) throw SocketError(kWsaENotSock);
  uint64_t start = Clock::Milliseconds();
  for (;;) {
    if (stop_.IsSet()) return Socket();
    uint32_t left = kInfinite;
    if (timeout_ms != kInfinite) {
      uint64_t spent = Clock::Milliseconds() - start;
      left = spent >= timeout_ms ? 0 : static_cast<uint32_t>(timeout_ms - spent);
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
    int n = ::poll(p, 2, PollTimeout(left));
    if (n < 0 && errno != EINTR) throw SocketError(WinsockCode(errno));
    if (p[1].revents != 0) return Socket();
    if (n > 0 && p[0].revents != 0) {
      int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // The caller gave up between poll and accept, or a transient shortage.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR ||
            errno == EPROTO) {
          continue;
        }
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: pause instead of spinning on the pending caller.
          Clock::SleepMs(10);
          continue;
        }
        throw SocketError(WinsockCode(errno));
      }
      Socket s = Admit(fd);
      if (s.IsOpen()) return s;
    }
    if (left == 0) return Socket();
  }
}

Socket Listener::TryAccept() {
  if (fd_ < 0) throw SocketError(kWsaENotSock);
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
          errno == ENOMEM)
        return Socket();
      throw SocketError(WinsockCode(errno));
    }
    Socket s = Admit(fd);
    if (s.IsOpen()) return s;
  }
}

Socket Listener::Admit(int fd) {
  Socket s(fd);
  s.SetNoDelay(true);
  if (filter_ && !filter_(s.PeerAddress(), s.PeerPort(), s.LocalAddress(), s.LocalPort())) {
    s.Abort();
    return Socket();
  }
  return s;
}

void Listener::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace plat
