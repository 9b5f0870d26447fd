#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Clock.h"
#include "NetError.h"
#include "Waker.h"
#include "WinsockErrors.h"

namespace plat {
namespace {

// Time left of a wait that began at start (clock milliseconds).
uint32_t Remaining(uint64_t start, uint32_t timeout_ms) {
  if (timeout_ms == kInfinite) return kInfinite;
  uint64_t spent = Clock::Milliseconds() - start;
  return spent >= timeout_ms ? 0 : static_cast<uint32_t>(timeout_ms - spent);
}

[[noreturn]] void ThrowErrno() { throw SocketError(WinsockCode(errno)); }

std::string AddressText(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
  } else if (ss.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, buf, sizeof buf);
  }
  return buf;
}

uint16_t PortOf(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
  return 0;
}

// The peer's or the local address of a connected descriptor.
bool AddressOf(int fd, bool peer, sockaddr_storage& ss) {
  socklen_t len = sizeof ss;
  if (fd < 0) return false;
  sockaddr* sa = reinterpret_cast<sockaddr*>(&ss);
  return (peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len)) == 0;
}

// Polls one descriptor (and the waker) for events; retries on EINTR.
WaitResult PollOne(int fd, short events, uint32_t timeout_ms, const Waker* waker) {
  uint64_t start = Clock::Milliseconds();
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {waker ? waker->Fd() : -1, POLLIN, 0}};
    int n = ::poll(p, waker ? 2 : 1, PollTimeout(Remaining(start, timeout_ms)));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    if (n > 0) {
      if (p[0].revents != 0) return WaitResult::kReadable;
      if (waker && p[1].revents != 0) return WaitResult::kWoken;
    }
    // poll rounds to whole real milliseconds; go on until the clock agrees.
    if (Remaining(start, timeout_ms) == 0) return WaitResult::kTimeout;
  }
}

}  // namespace

int PollTimeout(uint32_t ms) {
  if (ms == kInfinite) return -1;
  double real_ms = static_cast<double>(Clock::ToReal(ms).count()) / 1e6;
  double up = std::ceil(real_ms);
  return up > 2e9 ? 2000000000 : static_cast<int>(up);
}

Socket::Socket(int fd) : fd_(fd) {
  if (fd_ >= 0) {
    int flags = ::fcntl(fd_, F_GETFL, 0);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }
}

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket Socket::ConnectNoWait(const std::string& address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) throw SocketError(kWsaEAddrNotAvail);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno();
  Socket s(fd);
  s.SetNoDelay(true);
  // Connected, under way (also after EINTR) or refused at once: a refusal
  // is told at the first read or send, as one that comes later.
  (void)::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  return s;
}

Socket Socket::Connect(const std::string& host, uint16_t port, uint32_t timeout_ms) {
  uint64_t start = Clock::Milliseconds();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw SocketError(WinsockCodeForResolver(rc));
  int last_error = ECONNREFUSED;
  bool timed_out = false;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    Socket s(fd);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      ::freeaddrinfo(list);
      s.SetNoDelay(true);
      return s;
    }
    if (errno != EINPROGRESS) {
      last_error = errno;
      continue;
    }
    uint32_t left = Remaining(start, timeout_ms);
    if (PollOne(fd, POLLOUT, left, nullptr) == WaitResult::kTimeout) {
      timed_out = true;
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) {
      ::freeaddrinfo(list);
      s.SetNoDelay(true);
      return s;
    }
    last_error = err;
  }
  ::freeaddrinfo(list);
  if (timed_out) throw ConnectTimeout();
  throw SocketError(WinsockCode(last_error));
}

void Socket::SendAll(const void* data, size_t n, uint32_t timeout_ms) {
  if (fd_ < 0) throw SocketError(kWsaENotSock);
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t sent = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (sent > 0) {
      p += sent;
      n -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (PollOne(fd_, POLLOUT, timeout_ms, nullptr) == WaitResult::kTimeout) {
        throw ReadTimeout("Write timed out.");
      }
      continue;
    }
    ThrowErrno();
  }
}

WaitResult Socket::Wait(uint32_t timeout_ms, const Waker* waker) const {
  if (fd_ < 0) throw SocketError(kWsaENotSock);
  return PollOne(fd_, POLLIN, timeout_ms, waker);
}

size_t Socket::ReadAvailable(void* buf, size_t n) {
  if (fd_ < 0) throw SocketError(kWsaENotSock);
  if (n == 0) return 0;
  for (;;) {
    ssize_t got = ::recv(fd_, buf, n, 0);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) throw ClosedGracefully();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    ThrowErrno();
  }
}

size_t Socket::ReadAvailable(void* buf, size_t n, std::chrono::system_clock::time_point* arrived) {
  if (fd_ < 0) throw SocketError(kWsaENotSock);
  if (n == 0) return 0;
  iovec iov{buf, n};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  for (;;) {
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(fd_, &msg, 0);
    if (got > 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS || arrived == nullptr) continue;
        timespec ts;
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        *arrived = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
      }
      return static_cast<size_t>(got);
    }
    if (got == 0) throw ClosedGracefully();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    ThrowErrno();
  }
}

void Socket::SetArrivalTimes(bool on) {
  int v = on ? 1 : 0;
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &v, sizeof v);
}

size_t Socket::SendSome(const void* data, size_t n) {
  if (fd_ < 0) throw SocketError(kWsaENotSock);
  if (n == 0) return 0;
  for (;;) {
    ssize_t sent = ::send(fd_, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    ThrowErrno();
  }
}

size_t Socket::ReadSome(void* buf, size_t n, uint32_t timeout_ms) {
  uint64_t start = Clock::Milliseconds();
  for (;;) {
    size_t got = ReadAvailable(buf, n);
    if (got > 0 || n == 0) return got;
    if (Wait(Remaining(start, timeout_ms)) == WaitResult::kTimeout) throw ReadTimeout();
  }
}

void Socket::ReadExact(void* buf, size_t n, uint32_t timeout_ms) {
  uint64_t start = Clock::Milliseconds();
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    size_t got = ReadAvailable(p, n);
    if (got == 0) {
      if (Wait(Remaining(start, timeout_ms)) == WaitResult::kTimeout) throw ReadTimeout();
      continue;
    }
    p += got;
    n -= got;
  }
}

void Socket::SetNoDelay(bool on) {
  int v = on ? 1 : 0;
  if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

void Socket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::ShutdownRead() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RD);
}

void Socket::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

void Socket::Abort() {
  if (fd_ < 0) return;
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd_);
  fd_ = -1;
}

std::string Socket::PeerAddress() const {
  sockaddr_storage ss{};
  return AddressOf(fd_, true, ss) ? AddressText(ss) : std::string();
}

uint16_t Socket::PeerPort() const {
  sockaddr_storage ss{};
  return AddressOf(fd_, true, ss) ? PortOf(ss) : 0;
}

std::string Socket::LocalAddress() const {
  sockaddr_storage ss{};
  return AddressOf(fd_, false, ss) ? AddressText(ss) : std::string();
}

uint16_t Socket::LocalPort() const {
  sockaddr_storage ss{};
  return AddressOf(fd_, false, ss) ? PortOf(ss) : 0;
}

}  // namespace plat
