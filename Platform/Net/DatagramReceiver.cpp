#include "DatagramReceiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LocalAddress.h"

namespace plat {

namespace {
constexpr size_t kMaxDatagram = 65536;
}  // namespace

bool DatagramReceiver::Bind(const std::string& path) {
  Close();
  sockaddr_un addr;
  if (!MakeLocalAddress(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void DatagramReceiver::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

std::optional<std::string> DatagramReceiver::Receive(int timeout_ms) {
  if (fd_ < 0) return std::nullopt;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
  std::string data(kMaxDatagram, '\0');
  ssize_t n = ::recv(fd_, data.data(), data.size(), 0);
  if (n < 0) return std::nullopt;
  data.resize(static_cast<size_t>(n));
  return data;
}

}  // namespace plat
