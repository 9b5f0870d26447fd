#pragma once
// A line-command server: one listening thread and one thread per connection.
// Each connection thread runs OnConnect once, then reads lines with the read
// time-out and hands each to OnLine; a time-out or an empty line runs OnIdle
// instead. Connections above the cap get OnMaxConnections and the refusal
// line, then are closed. Lines are capped (16 KiB by default).
//
// Set the hooks and limits before Start(); they are read by every thread.
// Hooks run on the connection's thread; an exception from a hook ends that
// connection (OnError sees it first) and never the server. A hook that waits
// (a long poll) should watch LineConnection::DisconnectRequested(), which
// Stop() sets, so that Stop() does not wait for it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Mutex.h"
#include "LineConnection.h"
#include "Listener.h"

namespace plat {

class LineServer {
 public:
  using ConnectionHook = std::function<void(LineConnection&)>;

  LineServer() = default;
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  AcceptFilter accept_filter;                 // optional; see Listener
  ConnectionHook on_connect;                  // greeting, login dialogue
  std::function<void(LineConnection&, const std::string&)> on_line;  // a non-empty line
  ConnectionHook on_idle;                     // read time-out or empty line
  ConnectionHook on_disconnect;               // after the last hook of a connection
  ConnectionHook on_max_connections;          // a caller above the cap, before the refusal
  std::function<void(LineConnection&, const std::exception&)> on_error;  // the ending error

  size_t max_connections = 0;                 // 0 = no cap
  std::string max_connections_reply;          // line sent to a refused caller; empty = none
  uint32_t read_timeout = kInfinite;          // initial read time-out of each connection
  size_t max_line_length = LineConnection::kDefaultMaxLine;

  // Listens on host:port ("" = every IPv4 address, port 0 = any free port)
  // and starts the listening thread. Throws SocketError.
  void Start(const std::string& host, uint16_t port);
  // Stops listening, ends every connection and waits for all threads.
  void Stop();
  uint16_t Port() const { return listener_.Port(); }
  // Connections whose threads are running.
  size_t ConnectionCount();

  // Runs fn for every live connection under the server's lock; fn must not
  // block (use it to Disconnect() connections or read their data).
  void ForEachConnection(const std::function<void(LineConnection&)>& fn);

 private:
  struct Worker {
    std::shared_ptr<LineConnection> connection;
    std::thread thread;
    bool done = false;  // guarded by the server's mu_
  };

  void AcceptLoop();
  void Serve(Worker* worker);
  void ReapFinished();

  Listener listener_;
  std::thread accept_thread_;
  TMutex mu_;
  std::list<Worker> workers_ GUARDED_BY(mu_);
  std::atomic<bool> running_{false};
};

}  // namespace plat
