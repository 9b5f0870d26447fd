#include "SocketConnect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Clock.h"
#include "Socket.h"

namespace plat::socket_connect {

std::string FirstIPv4Text(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return std::string();
  std::string text;
  for (addrinfo* ai = list; ai != nullptr && text.empty(); ai = ai->ai_next) {
    if (ai->ai_family == AF_INET6) continue;
    char buf[NI_MAXHOST];
    if (::getnameinfo(ai->ai_addr, ai->ai_addrlen, buf, sizeof buf, nullptr, 0, NI_NUMERICHOST) == 0)
      text = buf;
  }
  ::freeaddrinfo(list);
  return text;
}

bool MakeIPv4Address(const std::string& numeric, uint16_t port, IPv4Address& out) {
  out = IPv4Address{};
  out.port = htons(port);
  if (numeric == "0.0.0.0" || numeric == "::0") {
    out.address = htonl(INADDR_ANY);
    return true;
  }
  if (numeric == "127.0.0.1" || numeric == "::1") {
    out.address = htonl(INADDR_LOOPBACK);
    return true;
  }
  in_addr a{};
  if (::inet_pton(AF_INET, numeric.c_str(), &a) != 1) return false;
  out.address = a.s_addr;
  return true;
}

int OpenStreamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int StartConnect(int fd, const IPv4Address& address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = address.port;
  a.sin_addr.s_addr = address.address;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int WaitConnectDone(int fd, uint32_t ms) {
  const uint64_t start = plat::Clock::Milliseconds();
  for (;;) {
    uint64_t spent = plat::Clock::Milliseconds() - start;
    uint32_t left = spent >= ms ? 0 : static_cast<uint32_t>(ms - spent);
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, plat::PollTimeout(left));
    if (n > 0) return (p.revents & POLLNVAL) != 0 ? -EBADF : 1;
    if (n < 0 && errno != EINTR) return -errno;
    // poll rounds to whole real milliseconds; go on until the clock agrees.
    if (left == 0) return 0;
  }
}

int ConnectError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void ShutdownSend(int fd) { ::shutdown(fd, SHUT_WR); }

}  // namespace plat::socket_connect
