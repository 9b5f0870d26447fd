#include "Waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Clock.h"

#include "NetError.h"
#include "Socket.h"
#include "WinsockErrors.h"

namespace plat {

Waker::Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw SocketError(WinsockCode(errno));
}

Waker::~Waker() { ::close(fd_); }

void Waker::Set() {
  uint64_t one = 1;
  // EAGAIN means the counter is already huge: the event is set anyway.
  ssize_t r = ::write(fd_, &one, sizeof one);
  (void)r;
}

void Waker::Reset() {
  uint64_t value;
  ssize_t r = ::read(fd_, &value, sizeof value);
  (void)r;
}

bool Waker::IsSet() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace plat

namespace plat {

bool Waker::Wait(uint32_t timeout_ms) const {
  uint64_t start = Clock::Milliseconds();
  for (;;) {
    uint32_t left = kInfinite;
    if (timeout_ms != kInfinite) {
      uint64_t spent = Clock::Milliseconds() - start;
      left = spent >= timeout_ms ? 0 : static_cast<uint32_t>(timeout_ms - spent);
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, PollTimeout(left)) > 0) return true;
    if (left == 0) return false;
  }
}

}  // namespace plat
