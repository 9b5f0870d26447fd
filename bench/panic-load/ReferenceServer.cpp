#include "ReferenceServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

TReferenceServer::TReferenceServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4096) != 0)
    throw std::runtime_error("reference server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd_;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, listen_fd_, &ev);
  ev.data.fd = wake_fd_;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  thread_ = std::thread([this] { Run(); });
}

TReferenceServer::~TReferenceServer() {
  stop_ = true;
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  thread_.join();
  for (auto& [fd, peer] : peers_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(epfd_);
}

void TReferenceServer::RaiseAlarm(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    alarm_ = text;
  }
  alarm_pending_ = true;
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

void TReferenceServer::Send(int fd, const std::string& bytes) {
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void TReferenceServer::Run() {
  std::vector<epoll_event> events(512);
  while (!stop_) {
    int n = ::epoll_wait(epfd_, events.data(), static_cast<int>(events.size()), 100);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == listen_fd_) {
        for (int c; (c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.fd = c;
          ::epoll_ctl(epfd_, EPOLL_CTL_ADD, c, &ev);
          peers_[c] = Peer{};
          Send(c, "200-Hello\r\n200-Version 0.0\r\n200 Send ID\r\n");
        }
      } else if (fd == wake_fd_) {
        uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
        if (alarm_pending_.exchange(false))
          for (auto& [peer_fd, peer] : peers_)
            if (peer.waiting) {
              peer.waiting = false;
              Send(peer_fd, "208 New event\r\n");
            }
      } else {
        auto it = peers_.find(fd);
        if (it != peers_.end()) Serve(fd, it->second);
      }
    }
  }
}

void TReferenceServer::Serve(int fd, Peer& peer) {
  char buf[4096];
  ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (got <= 0) {
    ::epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    peers_.erase(fd);
    return;
  }
  peer.in.append(buf, static_cast<size_t>(got));
  size_t lf;
  while ((lf = peer.in.find('\n')) != std::string::npos) {
    std::string line = peer.in.substr(0, lf);
    peer.in.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    peer.waiting = false;
    if (peer.step == 0) {
      peer.step = 1;
      Send(fd, "200 Send name\r\n");
    } else if (peer.step == 1) {
      peer.step = 2;
      Send(fd, "200 Welcome\r\n");
    } else if (line == "Poll") {
      std::string alarm;
      {
        std::lock_guard<std::mutex> lock(mu_);
        alarm = alarm_;
      }
      if (!alarm.empty()) {
        Send(fd, "201 " + alarm + "\r\n");
      } else {
        Send(fd, "200 Ok\r\n");
        peer.waiting = true;
      }
    } else {
      Send(fd, "200 Ok\r\n");
    }
  }
}
