#include "Waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "NetError.h"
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
