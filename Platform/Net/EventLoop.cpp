#include "EventLoop.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Clock.h"
#include "EventConnection.h"
#include "EventServer.h"
#include "NetError.h"
#include "WinsockErrors.h"

namespace plat {

namespace {

// Time limits are checked every step of the service clock.
constexpr uint32_t kStepMs = 100;
constexpr size_t kReadChunk = 16384;
// Reads per wake-up of one connection, so that one busy peer cannot starve
// the others of its thread.
constexpr int kReadRounds = 4;
// Real milliseconds between looks at the worker pool while jobs wait.
constexpr int kStallCheckMs = 2;

int StepTimeout() {
  auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::ToReal(kStepMs)).count();
  return static_cast<int>(std::clamp<long long>(real, 1, kStepMs));
}

}  // namespace

EventLoop::EventLoop(EventServer& server) : server_(server) {
  epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epfd_ < 0) throw SocketError(WinsockCode(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;
  ::epoll_ctl(epfd_, EPOLL_CTL_ADD, wake_.Fd(), &ev);
}

EventLoop::~EventLoop() {
  Stop();
  if (epfd_ >= 0) ::close(epfd_);
}

void EventLoop::Start() {
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void EventLoop::Stop() {
  if (!running_) return;
  {
    TMutexLock lock(mu_);
    stop_ = true;
  }
  wake_.Set();
  thread_.join();
  running_ = false;
}

void EventLoop::Add(std::shared_ptr<EventConnection> connection) {
  {
    TMutexLock lock(mu_);
    adds_.push_back(std::move(connection));
  }
  wake_.Set();
}

void EventLoop::QueueFlush(EventConnection& connection) {
  bool first;
  {
    TMutexLock lock(mu_);
    first = flushes_.empty();
    flushes_.push_back(&connection);
  }
  if (first) wake_.Set();
}

void EventLoop::RequestClose(EventConnection& connection) {
  {
    TMutexLock lock(mu_);
    closes_.push_back(&connection);
  }
  wake_.Set();
}

void EventLoop::Arm(EventConnection& c) REQUIRES(c.mu_) {
  if (c.closed_ || !c.registered_) return;
  epoll_event ev{};
  ev.events = (c.reading_ && !c.read_end_ ? EPOLLIN : 0u) | (c.want_out_ ? EPOLLOUT : 0u);
  ev.data.ptr = &c;
  ::epoll_ctl(epfd_, EPOLL_CTL_MOD, c.socket_.Fd(), &ev);
}

void EventLoop::Run() {
  std::vector<epoll_event> events(256);
  bool stopping = false, stop_now = false;
  for (;;) {
    // While jobs wait, look often whether the workers are stuck.
    int timeout = server_.JobsWaiting() ? std::min(StepTimeout(), kStallCheckMs) : StepTimeout();
    int n = ::epoll_wait(epfd_, events.data(), static_cast<int>(events.size()), timeout);
    for (int i = 0; i < n; ++i) {
      auto* c = static_cast<EventConnection*>(events[i].data.ptr);
      if (c == nullptr) continue;
      if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) ReadFrom(*c);
      if (events[i].events & EPOLLOUT) WriteTo(*c);
    }
    std::vector<std::shared_ptr<EventConnection>> adds;
    std::vector<EventConnection*> closes, flushes;
    {
      TMutexLock lock(mu_);
      wake_.Reset();
      adds.swap(adds_);
      closes.swap(closes_);
      flushes.swap(flushes_);
      if (stop_ && !stopping) {
        stopping = true;
        stop_now = true;
      }
    }
    if (stop_now) {
      stop_now = false;
      for (auto& [ptr, c] : live_) {
        c->Disconnect();
        TMutexLock lock(c->mu_);
        c->drained_.notify_all();  // a writer waiting for its peer gives up
      }
    }
    uint64_t now = Clock::Milliseconds();
    for (auto& c : adds) {
      bool schedule;
      {
        TMutexLock lock(c->mu_);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = c.get();
        c->registered_ = ::epoll_ctl(epfd_, EPOLL_CTL_ADD, c->socket_.Fd(), &ev) == 0;
        if (!c->registered_) c->read_end_ = true;
        c->idle_since_ = now;
        c->out_progress_ = now;
        schedule = c->PushLocked(EventConnection::Item{EventConnection::ItemKind::kConnect, {}});
        if (c->read_end_) c->PushLocked(EventConnection::Item{EventConnection::ItemKind::kEnd, {}});
      }
      live_[c.get()] = c;
      if (stopping) c->Disconnect();
      if (schedule) server_.Schedule(c);
    }
    for (EventConnection* c : flushes) {
      if (live_.count(c) == 0) continue;  // closed meanwhile
      TMutexLock lock(c->mu_);
      c->flush_queued_ = false;
      if (c->closed_ || c->broken_) continue;
      c->FlushLocked();
      bool pending = !c->broken_ && c->out_pos_ < c->out_.size();
      if (pending != c->want_out_) {
        c->want_out_ = pending;
        Arm(*c);
      }
      if (c->ResumeLocked()) to_schedule_.push_back(c->shared_from_this());
    }
    if (!to_schedule_.empty()) {
      server_.ScheduleAll(to_schedule_);
      to_schedule_.clear();
    }
    for (EventConnection* c : closes) CloseNow(*c);
    if (now - last_sweep_ >= kStepMs || now < last_sweep_) {
      last_sweep_ = now;
      Sweep(now);
    }
    server_.GrowIfStalled();
    if (stopping && live_.empty()) return;
  }
}

void EventLoop::ReadFrom(EventConnection& c) {
  bool end = false;
  if (!c.read_end_) {
    char buf[kReadChunk];
    for (int round = 0; round < kReadRounds; ++round) {
      ssize_t n = ::recv(c.socket_.Fd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        c.in_.append(buf, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buf) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      end = true;  // end of stream or a failed socket
      break;
    }
  }
  bool schedule = false;
  {
    TMutexLock lock(c.mu_);
    if (c.read_end_) {
      // Only errors and hang-ups arrive now: stop watching the socket.
      if (c.registered_) ::epoll_ctl(epfd_, EPOLL_CTL_DEL, c.socket_.Fd(), nullptr);
      c.registered_ = false;
      c.broken_ = true;
      c.want_out_ = false;
      c.drained_.notify_all();
      schedule = c.PushLocked(EventConnection::Item{EventConnection::ItemKind::kEnd, {}}, true);
    } else {
      size_t start = 0;
      for (size_t lf; !c.read_end_ && (lf = c.in_.find('\n', start)) != std::string::npos; start = lf + 1) {
        if (lf - start > c.max_line_) {
          c.read_end_ = true;
          schedule |= c.PushLocked(EventConnection::Item{EventConnection::ItemKind::kTooLong, {}});
          break;
        }
        size_t len = lf - start;
        if (len > 0 && c.in_[lf - 1] == '\r') --len;
        schedule |= c.PushLocked(EventConnection::Item{EventConnection::ItemKind::kLine, c.in_.substr(start, len)});
      }
      c.in_.erase(0, start);
      if (!c.read_end_ && c.in_.size() > c.max_line_) {
        c.read_end_ = true;
        schedule |= c.PushLocked(EventConnection::Item{EventConnection::ItemKind::kTooLong, {}});
      }
      if (end && !c.read_end_) {
        c.read_end_ = true;
        schedule |= c.PushLocked(EventConnection::Item{EventConnection::ItemKind::kEnd, {}});
      }
      if (c.items_.size() >= EventConnection::kMaxQueuedLines) c.reading_ = false;
      if (c.read_end_ || !c.reading_) Arm(c);
    }
  }
  if (schedule) to_schedule_.push_back(c.shared_from_this());
}

void EventLoop::WriteTo(EventConnection& c) {
  bool close = false;
  {
    TMutexLock lock(c.mu_);
    c.FlushLocked();
    bool pending = !c.broken_ && c.out_pos_ < c.out_.size();
    if (pending != c.want_out_) {
      c.want_out_ = pending;
      Arm(c);
    }
    close = c.ended_ && !pending;
    if (c.ResumeLocked()) to_schedule_.push_back(c.shared_from_this());
  }
  if (close) RequestClose(c);
}

void EventLoop::Sweep(uint64_t now) {
  std::vector<std::shared_ptr<EventConnection>> to_schedule;
  std::vector<EventConnection*> to_close;
  bool stopping = server_.Stopping();
  for (auto& [ptr, sp] : live_) {
    EventConnection& c = *ptr;
    TMutexLock lock(c.mu_);
    bool pending = c.out_pos_ < c.out_.size();
    // Workers stamp these too, possibly after `now` was read: never "negative".
    bool stalled = pending && now >= c.out_progress_ + c.write_timeout_.load();
    if (c.ended_) {
      if (!pending || c.broken_ || stalled || stopping) to_close.push_back(ptr);
      continue;
    }
    if (c.parked_ && now >= c.park_deadline_) {
      c.UnparkLocked();
      c.idle_since_ = now;
      c.WriteLocked(c.wake_line_.data(), c.wake_line_.size());
    }
    if (stalled && !c.broken_) {
      // The peer has stopped reading: what it was sent cannot reach it.
      c.broken_ = true;
      c.drained_.notify_all();
      if (c.PushLocked(EventConnection::Item{EventConnection::ItemKind::kWriteStalled, {}}, true))
        to_schedule.push_back(sp);
      continue;
    }
    uint32_t rt = c.read_timeout_.load();
    if (!c.busy_ && !c.parked_ && rt != kInfinite && now >= c.idle_since_ + rt) {
      c.idle_since_ = now;
      if (c.PushLocked(EventConnection::Item{EventConnection::ItemKind::kIdle, {}})) to_schedule.push_back(sp);
    }
  }
  for (auto& c : to_schedule) server_.Schedule(c);
  for (EventConnection* c : to_close) CloseNow(*c);
}

void EventLoop::CloseNow(EventConnection& c) {
  auto it = live_.find(&c);
  if (it == live_.end()) return;
  std::shared_ptr<EventConnection> keep = it->second;
  {
    TMutexLock lock(c.mu_);
    if (c.registered_) ::epoll_ctl(epfd_, EPOLL_CTL_DEL, c.socket_.Fd(), nullptr);
    c.registered_ = false;
    c.closed_ = true;
    c.drained_.notify_all();
    c.socket_.Shutdown();
    c.socket_.Close();
  }
  live_.erase(it);
  server_.Closed();
}

}  // namespace plat
