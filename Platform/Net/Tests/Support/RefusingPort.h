#pragma once
// A loopback port that refuses every connect for as long as this object
// lives: a socket bound to it that never listens. A port learnt from a
// listener and then released may be handed to a listener of another test
// running at the same time, whose peer would then see our connects.
//
// Held for a server of the test's own (ForOwnServer), the port is bound with
// SO_REUSEADDR: that server's listener, which sets it too (ours and
// Firebird's do), may still bind the port and listen there, while the kernel
// gives it to no other test's listener (port 0) or outgoing connection.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

class RefusingPort {
 public:
  enum Use { kNothingListens, kForOwnServer };

  explicit RefusingPort(Use use = kNothingListens) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) Fail("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Without SO_REUSEADDR no other socket may bind the port while we hold it.
    int one = 1;
    if (use == kForOwnServer && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
      Fail("setsockopt");
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0) Fail("bind");
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) Fail("getsockname");
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  uint16_t Port() const { return port_; }

 private:
  [[noreturn]] void Fail(const char* what) {
    int err = errno;
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error(std::string("RefusingPort: ") + what + ": " + std::strerror(err));
  }

  int fd_ = -1;
  uint16_t port_ = 0;
};
