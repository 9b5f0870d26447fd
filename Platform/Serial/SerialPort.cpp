#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Clock.h"
#include "ScopeGuard.h"
#include "SerialTermios.h"

namespace plat {
namespace {

std::string ErrnoText(int code) { return std::strerror(code); }

}  // namespace

SerialPort::~SerialPort() { Close(); }

void SerialPort::Open(const std::string& device) {
  Close();
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw SerialError(ErrnoText(errno));
  fd_ = fd;
  {
    plat::OnFailure undo("Undoing SerialPort::Open", [&] { Close(); });
    // TIOCEXCL keeps other users out but not root; the lock covers that.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      throw SerialError(ErrnoText(errno == EWOULDBLOCK ? EBUSY : errno));
    if (::ioctl(fd_, TIOCEXCL) != 0) throw SerialError(ErrnoText(errno));
    Configure();
  }
}

void SerialPort::Configure() {
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) throw SerialError(ErrnoText(errno));
  ApplySerialSettings(settings, tio);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) throw SerialError(ErrnoText(errno));
  if (settings.dtr_on_open) SetModemLine(TIOCM_DTR, true);
  if (settings.hw_flow == HwFlow::NoneRtsOn) SetModemLine(TIOCM_RTS, true);
  if (settings.hw_flow == HwFlow::None) SetModemLine(TIOCM_RTS, false);
}

void SerialPort::SetModemLine(int line, bool on) {
  // Pseudo-terminals and some adapters have no modem lines; that is no error.
  (void)::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line);
}

void SerialPort::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

size_t SerialPort::Read(void* buffer, size_t count) {
  if (fd_ < 0) throw SerialError("Port not open!");
  if (count == 0) return 0;
  ssize_t n = ::read(fd_, buffer, count);
  if (n > 0) return static_cast<size_t>(n);
  if (n < 0 && errno != EAGAIN && errno != EINTR) throw SerialError(ErrnoText(errno));
  // Nothing read: tell an idle line from one whose other end is gone.
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
    throw SerialError("Device hung up");
  return 0;
}

void SerialPort::Write(const void* buffer, size_t count) {
  if (fd_ < 0) throw SerialError("Port not open!");
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t sent = 0;
  // The time-out runs from the last progress: a slow line that keeps taking
  // bytes is no error, a stuck one is.
  uint64_t start = Clock::Milliseconds();
  while (sent < count) {
    ssize_t n = ::write(fd_, bytes + sent, count - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      start = Clock::Milliseconds();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw SerialError(ErrnoText(errno));
    uint64_t elapsed = Clock::Milliseconds() - start;
    if (elapsed >= settings.output_timeout_ms)
      throw SerialError("Write timeout: " + std::to_string(sent) + " of " + std::to_string(count) +
                        " bytes sent");
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        Clock::ToReal(static_cast<uint32_t>(settings.output_timeout_ms - elapsed)));
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(1, wait.count())));
    if (r < 0 && errno != EINTR) throw SerialError(ErrnoText(errno));
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0) throw SerialError("Device hung up");
  }
}

void SerialPort::Purge(bool input, bool output) {
  if (fd_ < 0) throw SerialError("Port not open!");
  int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : output ? TCOFLUSH : -1;
  if (which >= 0 && ::tcflush(fd_, which) != 0) throw SerialError(ErrnoText(errno));
}

void SerialPort::SendBreak() {
  if (fd_ < 0) throw SerialError("Port not open!");
  if (::tcsendbreak(fd_, 0) != 0) throw SerialError(ErrnoText(errno));
}

}  // namespace plat
