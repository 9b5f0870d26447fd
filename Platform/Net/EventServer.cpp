#include "EventServer.h"

#include <algorithm>

#include "Clock.h"
#include "LineConnection.h"
#include "WinsockErrors.h"

namespace plat {

namespace {
// Jobs waiting while no worker has taken one for this long: every worker is
// blocked in a hook (a database, another service), so one more is added.
constexpr auto kStallTime = std::chrono::milliseconds(5);
// Items one strand runs before it lets the next job have the worker.
constexpr int kTurns = 16;
}  // namespace

EventServer::~EventServer() { Stop(); }

void EventServer::Start(const std::string& host, uint16_t port) {
  listener_.SetAcceptFilter(accept_filter);
  listener_.Listen(host, port, backlog);
  stopping_ = false;
  {
    TMutexLock lock(jobs_mu_);
    workers_stop_ = false;
  }
  for (size_t i = 0; i < std::max<size_t>(io_threads, 1); ++i) {
    loops_.push_back(std::make_unique<EventLoop>(*this));
    loops_.back()->Start();
  }
  {
    TMutexLock lock(jobs_mu_);
    for (size_t i = 0; i < std::max<size_t>(min_workers, 1); ++i) workers_.emplace_back([this] { WorkerLoop(); });
  }
  running_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

void EventServer::Stop() {
  if (!running_) return;
  running_ = false;
  stopping_ = true;
  listener_.Interrupt();
  if (accept_thread_.joinable()) accept_thread_.join();
  listener_.Close();
  // The loops end once their connections are closed; the objects stay until
  // the workers are joined, as a worker may still be handing one a close.
  for (auto& loop : loops_) loop->Stop();
  std::vector<std::thread> workers;
  {
    TMutexLock lock(jobs_mu_);
    workers_stop_ = true;
    workers.swap(workers_);
    for (std::thread& t : retired_) workers.push_back(std::move(t));
    retired_.clear();
  }
  jobs_cv_.notify_all();
  for (std::thread& t : workers) t.join();
  {
    TMutexLock lock(jobs_mu_);
    jobs_.clear();
    favoured_jobs_.clear();
  }
  loops_.clear();
}

size_t EventServer::WorkerCount() {
  TMutexLock lock(jobs_mu_);
  return workers_.size();
}

void EventServer::AcceptLoop() {
  for (;;) {
    Socket s;
    try {
      s = listener_.Accept(1000);
    } catch (const NetError&) {
      Clock::SleepMs(10);
    }
    if (!running_ || !listener_.IsListening()) return;
    if (!s.IsOpen()) continue;
    EventLoop& loop = *loops_[next_loop_++ % loops_.size()];
    auto connection = std::make_shared<EventConnection>(std::move(s), loop, max_line_length);
    connection->SetReadTimeout(read_timeout);
    connection->SetFavoured(favour_new);
    if (max_connections > 0 && connections_.load() >= max_connections) {
      try {
        if (on_max_connections) on_max_connections(*connection);
      } catch (const std::exception&) {
        // The caller is refused either way.
      }
      connection->socket_.Shutdown();
      connection->socket_.Close();
      continue;
    }
    ++connections_;
    loop.Add(std::move(connection));
  }
}

void EventServer::QueueLocked(std::shared_ptr<EventConnection> connection, std::chrono::steady_clock::time_point now) {
  (connection->Favoured() ? favoured_jobs_ : jobs_).push_back(Job{std::move(connection), now});
  queued_jobs_ = JobCountLocked();
}

void EventServer::Schedule(std::shared_ptr<EventConnection> connection) {
  TMutexLock lock(jobs_mu_);
  QueueLocked(std::move(connection), std::chrono::steady_clock::now());
  if (idle_workers_ > 0) jobs_cv_.notify_one();
}

void EventServer::ScheduleAll(std::vector<std::shared_ptr<EventConnection>>& connections) {
  size_t wake;
  {
    TMutexLock lock(jobs_mu_);
    auto now = std::chrono::steady_clock::now();
    for (auto& c : connections) QueueLocked(std::move(c), now);
    wake = std::min(idle_workers_, connections.size());
  }
  for (size_t i = 0; i < wake; ++i) jobs_cv_.notify_one();
}

void EventServer::GrowIfStalled() {
  JoinRetired();
  if (queued_jobs_.load() == 0) return;
  TMutexLock lock(jobs_mu_);
  // A worker still starting will take a job soon; on a loaded machine its
  // start can outlast the stall time, and one more would only overshoot.
  if (JobCountLocked() == 0 || idle_workers_ > 0 || starting_workers_ > 0 || workers_stop_ ||
      workers_.size() >= max_workers)
    return;
  auto now = std::chrono::steady_clock::now();
  auto oldest = now;
  for (const std::deque<Job>* lane : {&jobs_, &favoured_jobs_})
    if (!lane->empty()) oldest = std::min(oldest, lane->front().queued);
  if (now - oldest < kStallTime || now - last_take_ < kStallTime) return;
  ++starting_workers_;
  workers_.emplace_back([this] { WorkerLoop(true); });
  last_take_ = now;  // give it the time to take one
}

void EventServer::JoinRetired() {
  std::vector<std::thread> retired;
  {
    TMutexLock lock(jobs_mu_);
    if (retired_.empty()) return;
    retired.swap(retired_);
  }
  for (std::thread& t : retired) t.join();
}

void EventServer::WorkerLoop(bool added) {
  TMutexLock lock(jobs_mu_);
  if (added) --starting_workers_;  // under the same lock as its first take
  auto has_work = [this]() REQUIRES(jobs_mu_) { return JobCountLocked() > 0 || workers_stop_; };
  size_t base = std::max<size_t>(min_workers, 1);
  for (;;) {
    while (!has_work()) {
      ++idle_workers_;
      bool woken = true;
      if (workers_.size() > base)
        woken = Clock::WaitFor(jobs_cv_, lock, idle_worker_ms, has_work);
      else
        jobs_cv_.wait(lock.Unique());
      --idle_workers_;
      if (!woken && workers_.size() > base) {
        // Extra and idle: hand our thread to whoever joins the retired.
        auto self = std::find_if(workers_.begin(), workers_.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
        if (self != workers_.end()) {
          retired_.push_back(std::move(*self));
          workers_.erase(self);
          return;
        }
      }
    }
    if (JobCountLocked() == 0) return;
    std::deque<Job>& lane = favoured_jobs_.empty() ? jobs_ : favoured_jobs_;
    std::shared_ptr<EventConnection> connection = std::move(lane.front().connection);
    lane.pop_front();
    queued_jobs_ = JobCountLocked();
    last_take_ = std::chrono::steady_clock::now();
    lock.Unlock();
    bool more = RunStrand(*connection);
    lock.Lock();
    // A strand with more to do goes to the back: one busy peer cannot keep
    // a worker from the others.
    if (more) QueueLocked(std::move(connection), std::chrono::steady_clock::now());
    queued_jobs_ = JobCountLocked();
    connection.reset();
  }
}

bool EventServer::RunStrand(EventConnection& c) {
  using Kind = EventConnection::ItemKind;
  for (int turn = 0;; ++turn) {
    EventConnection::Item item;
    {
      TMutexLock lock(c.mu_);
      if (c.ended_) return false;
      if (c.items_.empty()) {
        c.busy_ = false;
        c.idle_since_ = Clock::Milliseconds();
        return false;
      }
      bool end_next = c.items_.front().kind == Kind::kEnd || c.items_.front().kind == Kind::kWriteStalled;
      if (!end_next && !c.broken_ && c.out_.size() - c.out_pos_ > EventConnection::kPauseMark) {
        // The peer is behind with its replies: the next command waits until
        // it has read them, without holding a worker.
        c.waiting_output_ = true;
        return false;
      }
      if (turn == kTurns) return true;
      item = std::move(c.items_.front());
      c.items_.pop_front();
      if (!c.reading_ && c.items_.size() < EventConnection::kMaxQueuedLines / 2) {
        c.reading_ = true;
        c.loop_.Arm(c);
      }
    }
    bool end = false;
    try {
      switch (item.kind) {
        case Kind::kConnect:
          if (on_connect) on_connect(c);
          break;
        case Kind::kLine:
          if (on_line) on_line(c, item.text);
          break;
        case Kind::kIdle:
          if (on_idle) on_idle(c);
          break;
        case Kind::kEnd:
          end = true;
          break;
        case Kind::kTooLong:
          throw LineTooLong(c.max_line_);
        case Kind::kWriteStalled:
          throw SocketError(kWsaETimedOut, "Write timed out: the peer has not read for " +
                                           std::to_string(c.write_timeout_.load()) + " ms");
      }
    } catch (const std::exception& e) {
      if (on_error && !dynamic_cast<const ClosedGracefully*>(&e)) {
        try {
          on_error(c, e);
        } catch (...) {
        }
      }
      end = true;
    } catch (...) {
      end = true;
    }
    if (end || c.DisconnectRequested()) {
      Finish(c);
      return false;
    }
  }
}

void EventServer::Finish(EventConnection& c) {
  try {
    if (on_disconnect) on_disconnect(c);
  } catch (...) {
  }
  bool close;
  {
    TMutexLock lock(c.mu_);
    c.ended_ = true;
    c.parked_ = false;
    c.items_.clear();
    close = c.broken_ || c.out_pos_ == c.out_.size() || Stopping();
  }
  // Otherwise the loop closes it once the output is out (or stalls).
  if (close) c.loop_.RequestClose(c);
}

}  // namespace plat
