#include "DatagramSender.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "LocalAddress.h"

namespace plat {

bool DatagramSender::Connect(const std::string& path) {
  Close();
  sockaddr_un addr;
  if (!MakeLocalAddress(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void DatagramSender::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DatagramSender::SendResult DatagramSender::Send(const std::string& data, int wait_ms) {
  if (fd_ < 0) return SendResult::kGone;
  if (::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return SendResult::kSent;
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, wait_ms) == 1 && ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
      return SendResult::kSent;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return SendResult::kDropped;
  }
  Close();
  return SendResult::kGone;
}

}  // namespace plat
