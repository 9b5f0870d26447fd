#include "Poller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include "NetError.h"
#include "Socket.h"
#include "WinsockErrors.h"

namespace plat {
namespace {

uint32_t EpollEvents(uint32_t interest) {
  uint32_t e = 0;
  if (interest & Poller::kReadable) e |= EPOLLIN;
  if (interest & Poller::kWritable) e |= EPOLLOUT;
  return e;
}

void Control(int epfd, int op, int fd, uint64_t token, uint32_t interest) {
  epoll_event ev{};
  ev.events = EpollEvents(interest);
  ev.data.u64 = token;
  if (::epoll_ctl(epfd, op, fd, &ev) != 0) throw SocketError(WinsockCode(errno));
}

}  // namespace

Poller::Poller() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (fd_ < 0) throw SocketError(WinsockCode(errno));
}

Poller::~Poller() { ::close(fd_); }

void Poller::Add(int fd, uint64_t token, uint32_t interest) { Control(fd_, EPOLL_CTL_ADD, fd, token, interest); }

void Poller::Modify(int fd, uint64_t token, uint32_t interest) { Control(fd_, EPOLL_CTL_MOD, fd, token, interest); }

void Poller::Remove(int fd) {
  epoll_event ev{};
  ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, &ev);
}

size_t Poller::Wait(std::vector<Ready>& ready, uint32_t timeout_ms, size_t max_events) {
  ready.clear();
  if (max_events == 0) max_events = 1;
  if (events_.size() < max_events * sizeof(epoll_event)) events_.resize(max_events * sizeof(epoll_event));
  auto* events = reinterpret_cast<epoll_event*>(events_.data());
  int n = ::epoll_wait(fd_, events, static_cast<int>(max_events), timeout_ms == 0 ? 0 : PollTimeout(timeout_ms));
  if (n < 0) {
    if (errno == EINTR) return 0;
    throw SocketError(WinsockCode(errno));
  }
  for (int i = 0; i < n; ++i) {
    uint32_t e = events[i].events;
    ready.push_back(Ready{events[i].data.u64, (e & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0,
                          (e & EPOLLOUT) != 0});
  }
  return ready.size();
}

}  // namespace plat
