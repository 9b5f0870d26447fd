#include "EventConnection.h"

#include <sys/socket.h>

#include <cerrno>

#include "Clock.h"
#include "EventLoop.h"
#include "EventServer.h"
#include "WinsockErrors.h"

namespace plat {

EventConnection::EventConnection(Socket socket, EventLoop& loop, size_t max_line)
    : socket_(std::move(socket)), loop_(loop), max_line_(max_line) {
  peer_address_ = socket_.PeerAddress();
  peer_port_ = socket_.PeerPort();
}

bool EventConnection::FlushLocked() {
  while (out_pos_ < out_.size()) {
    ssize_t n = ::send(socket_.Fd(), out_.data() + out_pos_, out_.size() - out_pos_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_pos_ += static_cast<size_t>(n);
      out_progress_ = Clock::Milliseconds();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    broken_ = true;
    out_.clear();
    out_pos_ = 0;
    drained_.notify_all();
    return false;
  }
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  } else if (out_pos_ > kHighWater) {
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
  if (out_.size() - out_pos_ <= kHighWater / 2) drained_.notify_all();
  return true;
}

void EventConnection::WriteLocked(const char* data, size_t n) {
  if (broken_ || closed_) return;
  bool was_empty = out_pos_ == out_.size();
  out_.append(data, n);
  if (was_empty) {
    out_progress_ = Clock::Milliseconds();
    if (!FlushLocked()) return;
  }
  bool pending = out_pos_ < out_.size();
  if (pending != want_out_) {
    want_out_ = pending;
    loop_.Arm(*this);
  }
}

void EventConnection::Write(const void* data, size_t n) {
  TMutexLock lock(mu_);
  if (broken_ || closed_) throw SocketError(kWsaEConnReset);
  WriteLocked(static_cast<const char*>(data), n);
  if (broken_) throw SocketError(kWsaEConnReset);
  if (out_.size() - out_pos_ <= kHighWater) return;
  EventServer& server = loop_.Server();
  bool drained = Clock::WaitFor(drained_, lock, write_timeout_.load(), [&]() REQUIRES(mu_) {
    return out_.size() - out_pos_ <= kHighWater / 2 || broken_ || closed_ || server.Stopping();
  });
  if (!drained) throw SocketError(kWsaETimedOut);
  if (broken_ || closed_ || server.Stopping()) throw SocketError(kWsaEConnReset);
}

void EventConnection::WriteLine(const std::string& text) {
  std::string line = text + "\r\n";
  Write(line.data(), line.size());
}

bool EventConnection::PushLocked(Item item, bool urgent) {
  if (ended_) return false;
  if (item.kind != ItemKind::kIdle) UnparkLocked();
  if (urgent) {
    // Ahead of the commands still waiting.
    items_.push_front(std::move(item));
  } else {
    items_.push_back(std::move(item));
  }
  if (busy_) return ResumeLocked();
  busy_ = true;
  return true;
}

bool EventConnection::ResumeLocked() {
  if (!waiting_output_) return false;
  bool ending = !items_.empty() && (items_.front().kind == ItemKind::kEnd ||
                                    items_.front().kind == ItemKind::kWriteStalled);
  if (!ending && !broken_ && out_.size() - out_pos_ > kPauseMark) return false;
  waiting_output_ = false;
  return true;
}

bool EventConnection::Park(uint32_t timeout_ms, const std::string& wake_line) {
  TMutexLock lock(mu_);
  if (!items_.empty() || ended_ || disconnect_) return false;
  parked_ = true;
  park_deadline_ = Clock::Milliseconds() + timeout_ms;
  wake_line_ = wake_line + "\r\n";
  return true;
}

void EventConnection::UnparkLocked() {
  if (!parked_) return;
  parked_ = false;
  EventServer& server = loop_.Server();
  if (server.on_wait_end) server.on_wait_end(*this);
}

void EventConnection::Wake() {
  TMutexLock lock(mu_);
  if (!parked_) return;
  UnparkLocked();
  idle_since_ = Clock::Milliseconds();
  if (broken_ || closed_) return;
  if (out_pos_ == out_.size()) out_progress_ = idle_since_;
  out_.append(wake_line_);
  if (flush_queued_ || want_out_) return;
  flush_queued_ = true;
  loop_.QueueFlush(*this);
}

void EventConnection::Disconnect() {
  disconnect_ = true;
  bool schedule;
  {
    TMutexLock lock(mu_);
    schedule = PushLocked(Item{ItemKind::kEnd, {}}, true);
  }
  if (schedule) loop_.Server().Schedule(shared_from_this());
}

}  // namespace plat
