#include "LineServer.h"

#include "Clock.h"
#include "Swallowed.h"

namespace plat {

LineServer::~LineServer() { Stop(); }

void LineServer::Start(const std::string& host, uint16_t port) {
  listener_.SetAcceptFilter(accept_filter);
  listener_.Listen(host, port);
  running_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

void LineServer::Stop() {
  if (!running_) return;
  running_ = false;
  listener_.Interrupt();
  if (accept_thread_.joinable()) accept_thread_.join();
  listener_.Close();
  std::list<Worker> workers;
  {
    TMutexLock lock(mu_);
    for (Worker& w : workers_) w.connection->Disconnect();
    workers.splice(workers.end(), workers_);
  }
  for (Worker& w : workers) {
    if (w.thread.joinable()) w.thread.join();
  }
}

size_t LineServer::ConnectionCount() {
  TMutexLock lock(mu_);
  size_t n = 0;
  for (const Worker& w : workers_) n += w.done ? 0 : 1;
  return n;
}

void LineServer::ForEachConnection(const std::function<void(LineConnection&)>& fn) {
  TMutexLock lock(mu_);
  for (Worker& w : workers_) {
    if (!w.done) fn(*w.connection);
  }
}

void LineServer::ReapFinished() {
  std::list<Worker> finished;
  {
    TMutexLock lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& w : finished) w.thread.join();
}

void LineServer::AcceptLoop() {
  for (;;) {
    Socket s;
    try {
      // Wake now and then to join finished connection threads.
      s = listener_.Accept(1000);
    } catch (const NetError&) {
      Clock::SleepMs(10);
    }
    ReapFinished();
    if (!running_ || !listener_.IsListening()) return;
    if (!s.IsOpen()) continue;
    auto connection = std::make_shared<LineConnection>(std::move(s), max_line_length);
    connection->SetReadTimeout(read_timeout);
    if (max_connections > 0 && ConnectionCount() >= max_connections) {
      try {
        if (on_max_connections) on_max_connections(*connection);
        connection->SetWriteTimeout(1000);
        if (!max_connections_reply.empty()) connection->WriteLine(max_connections_reply);
      } catch (const std::exception&) {
        // The caller is refused either way.
      }
      connection->socket().Close();
      continue;
    }
    TMutexLock lock(mu_);
    workers_.emplace_back();
    Worker* w = &workers_.back();
    w->connection = connection;
    w->thread = std::thread([this, w] { Serve(w); });
  }
}

void LineServer::Serve(Worker* worker) {
  LineConnection& c = *worker->connection;
  try {
    if (on_connect) on_connect(c);
    while (!c.DisconnectRequested()) {
      std::optional<std::string> line = c.ReadLine();
      if (!line || line->empty()) {
        if (on_idle) on_idle(c);
        continue;
      }
      if (on_line) on_line(c, *line);
    }
  } catch (const std::exception& e) {
    if (on_error && !dynamic_cast<const ClosedGracefully*>(&e)) {
      try {
        on_error(c, e);
      } catch (...) {
        ReportSwallowed("Line server error handler");
      }
    }
  }
  try {
    if (on_disconnect) on_disconnect(c);
  } catch (...) {
    ReportSwallowed("Line server disconnect handler");
  }
  c.socket().Shutdown();
  TMutexLock lock(mu_);
  worker->done = true;
}

}  // namespace plat
