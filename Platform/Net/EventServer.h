#pragma once
// A line-command server for many connections: one accepting thread, a few
// I/O threads (epoll) that read, split lines and flush output, and a small
// pool of workers that run the hooks. The hooks of one connection run one
// after the other, in the order of its lines; different connections run in
// parallel. A hook may block (a database query, a command to another
// service): the pool grows while jobs wait, up to max_workers, and a worker
// beyond min_workers that finds no job for idle_worker_ms ends again.
//
// Each connection runs OnConnect once, then OnLine for every line (empty
// ones included), OnIdle when the read time-out passes without a line, and
// OnDisconnect last. An exception from a hook ends that connection (OnError
// sees it first, unless the peer simply closed). A line longer than the cap
// ends the connection with OnError(LineTooLong).
//
// Set the hooks and limits before Start(); they are read by every thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Mutex.h"
#include "EventConnection.h"
#include "EventLoop.h"
#include "Listener.h"

namespace plat {

class EventServer {
 public:
  using ConnectionHook = std::function<void(EventConnection&)>;

  EventServer() = default;
  ~EventServer();
  EventServer(const EventServer&) = delete;
  EventServer& operator=(const EventServer&) = delete;

  AcceptFilter accept_filter;                 // optional; see Listener
  ConnectionHook on_connect;                  // greeting
  std::function<void(EventConnection&, const std::string&)> on_line;
  ConnectionHook on_idle;                     // read time-out
  ConnectionHook on_disconnect;               // after the last hook of a connection
  ConnectionHook on_max_connections;          // a caller above the cap, before it is closed
  std::function<void(EventConnection&, const std::exception&)> on_error;  // the ending error
  // A parked wait ended (line, Wake or time limit). Runs on the thread that
  // ended it, under the connection's lock: note the time, nothing more.
  ConnectionHook on_wait_end;

  // New connections are favoured: their strands are run ahead of the
  // others' until the owner calls SetFavoured(false) on them, so that a
  // login dialogue waits behind no queue of routine commands.
  bool favour_new = false;
  size_t max_connections = 0;  // 0 = no cap
  uint32_t read_timeout = kInfinite;
  size_t max_line_length = EventConnection::kDefaultMaxLine;
  size_t io_threads = 2;
  size_t min_workers = 4;
  size_t max_workers = 32;
  uint32_t idle_worker_ms = 30000;  // plat::Clock time line
  int backlog = 1024;

  // Listens on host:port ("" = every IPv4 address, port 0 = any free port)
  // and starts the threads. Throws SocketError.
  void Start(const std::string& host, uint16_t port);
  // Stops listening, ends every connection (pending output is dropped) and
  // waits for all threads.
  void Stop();
  uint16_t Port() const { return listener_.Port(); }
  // Connections not yet closed.
  size_t ConnectionCount() const { return connections_.load(); }
  size_t WorkerCount();
  // Strands waiting for a worker.
  size_t QueuedJobs() const { return queued_jobs_.load(); }

 private:
  friend class EventLoop;
  friend class EventConnection;

  struct Job {
    std::shared_ptr<EventConnection> connection;
    std::chrono::steady_clock::time_point queued;
  };

  void AcceptLoop();
  void WorkerLoop(bool added = false);  // added: by GrowIfStalled, counted in starting_workers_
  // Queues a job, a favoured connection's in the favoured lane. REQUIRES: jobs_mu_.
  void QueueLocked(std::shared_ptr<EventConnection> connection, std::chrono::steady_clock::time_point now)
      REQUIRES(jobs_mu_);
  size_t JobCountLocked() const REQUIRES(jobs_mu_) { return jobs_.size() + favoured_jobs_.size(); }
  // Runs the strand's items until none is left, the peer lags behind with
  // its output, or its turn is over (then true: schedule it again).
  bool RunStrand(EventConnection& connection);
  void Finish(EventConnection& connection);
  // Queues the connection's strand for a worker. Any thread.
  void Schedule(std::shared_ptr<EventConnection> connection);
  // The same for many, waking no more workers than there are jobs.
  void ScheduleAll(std::vector<std::shared_ptr<EventConnection>>& connections);
  // Adds a worker when jobs wait and no worker has taken one for a while.
  void GrowIfStalled();
  // Joins the workers that ended for want of work. Not under jobs_mu_.
  void JoinRetired() EXCLUDES(jobs_mu_);
  bool JobsWaiting() const { return queued_jobs_.load() > 0; }
  void Closed() { --connections_; }
  bool Stopping() const { return stopping_.load(); }

  Listener listener_;
  std::thread accept_thread_;
  std::vector<std::unique_ptr<EventLoop>> loops_;
  size_t next_loop_ = 0;
  std::atomic<size_t> connections_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};

  TMutex jobs_mu_;
  std::condition_variable jobs_cv_;
  std::deque<Job> jobs_ GUARDED_BY(jobs_mu_);
  std::deque<Job> favoured_jobs_ GUARDED_BY(jobs_mu_);  // taken before jobs_
  std::vector<std::thread> workers_ GUARDED_BY(jobs_mu_);
  std::vector<std::thread> retired_ GUARDED_BY(jobs_mu_);  // ended for want of work, to be joined
  size_t idle_workers_ GUARDED_BY(jobs_mu_) = 0;
  size_t starting_workers_ GUARDED_BY(jobs_mu_) = 0;  // added, not yet running
  std::chrono::steady_clock::time_point last_take_ GUARDED_BY(jobs_mu_){};  // a worker took a job
  std::atomic<size_t> queued_jobs_{0};  // JobCountLocked(), for the loops to look at without the lock
  bool workers_stop_ GUARDED_BY(jobs_mu_) = false;
};

}  // namespace plat
