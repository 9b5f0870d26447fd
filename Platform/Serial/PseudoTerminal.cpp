#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "SerialPort.h"

namespace plat {

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    CloseMaster();
    throw SerialError("No pseudo-terminal to be had");
  }
  slave_name_ = ::ptsname(master_);
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PseudoTerminal::Write(const std::string& bytes) {
  if (master_ < 0 || ::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw SerialError("Cannot write to the pseudo-terminal");
}

std::string PseudoTerminal::Read(size_t n, int timeout_ms) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (master_ >= 0 && got.size() < n && std::chrono::steady_clock::now() < end) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
    if (r > 0) got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

std::string PseudoTerminal::ReadSome(size_t max, int timeout_ms) {
  if (master_ < 0 || max == 0) return {};
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return {};
  if (!(p.revents & POLLIN)) {
    // No slave open: the master reports a hang-up at once; don't spin on it.
    ::poll(nullptr, 0, std::min(timeout_ms, 5));
    return {};
  }
  std::string got(std::min<size_t>(max, 4096), '\0');
  ssize_t r = ::read(master_, got.data(), got.size());
  got.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return got;
}

termios PseudoTerminal::SlaveSettings() const {
  termios tio{};
  // On a pseudo-terminal the master reads the slave's settings.
  if (master_ < 0 || ::tcgetattr(master_, &tio) != 0) throw SerialError("Cannot read the pseudo-terminal's settings");
  return tio;
}

}  // namespace plat
