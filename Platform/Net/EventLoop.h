#pragma once
// One I/O thread of an EventServer: an epoll set of connections. It reads and
// splits lines, flushes pending output when a socket drains, and every step
// checks time limits (read time-out, parked waits, stalled output). It never
// runs a connection's hooks; those go to the server's workers.
//
// Owns its connections (shared) from Add() until they are closed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Mutex.h"
#include "Waker.h"

namespace plat {

class EventConnection;
class EventServer;

class EventLoop {
 public:
  // Throws SocketError when no epoll set can be made.
  explicit EventLoop(EventServer& server);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void Start();
  // Closes what is left and ends the thread.
  void Stop();

  // Takes a new connection. Any thread.
  void Add(std::shared_ptr<EventConnection> connection);
  // Asks the loop to send the connection's pending output. Any thread;
  // caller holds the connection's lock.
  void QueueFlush(EventConnection& connection);
  // Asks the loop to close an ended connection. Any thread.
  void RequestClose(EventConnection& connection);
  // Re-arms the connection's interest from its flags. Caller holds the
  // connection's lock.
  void Arm(EventConnection& connection);
  EventServer& Server() { return server_; }

 private:
  void Run();
  void ReadFrom(EventConnection& connection);
  void WriteTo(EventConnection& connection);
  void Sweep(uint64_t now);
  void CloseNow(EventConnection& connection);

  EventServer& server_;
  int epfd_ = -1;
  Waker wake_;
  std::thread thread_;
  bool running_ = false;

  TMutex mu_;
  std::vector<std::shared_ptr<EventConnection>> adds_ GUARDED_BY(mu_);
  std::vector<EventConnection*> closes_ GUARDED_BY(mu_);
  std::vector<EventConnection*> flushes_ GUARDED_BY(mu_);
  bool stop_ GUARDED_BY(mu_) = false;

  // Loop thread only.
  std::unordered_map<EventConnection*, std::shared_ptr<EventConnection>> live_;
  std::vector<std::shared_ptr<EventConnection>> to_schedule_;  // strands readied in one pass
  uint64_t last_sweep_ = 0;
};

}  // namespace plat
