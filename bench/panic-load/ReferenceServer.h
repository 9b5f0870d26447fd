#pragma once
// The least a monitor server can do on this machine: one epoll loop in the
// load tool's own process that runs the login dialogue without checks and
// answers Poll with 200 (then 208 when an alarm comes) or 201. The load
// tool's figures against it are the limit that the service is measured
// against.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

class TReferenceServer {
 public:
  TReferenceServer();
  ~TReferenceServer();
  TReferenceServer(const TReferenceServer&) = delete;
  TReferenceServer& operator=(const TReferenceServer&) = delete;

  uint16_t Port() const { return port_; }
  // Sets the alarm: waiting Polls get their 208, every later Poll a 201.
  void RaiseAlarm(const std::string& text);

 private:
  struct Peer {
    int step = 0;          // 0 ID, 1 name, 2 logged in
    bool waiting = false;  // a Poll got its 200 and waits
    std::string in;
  };
  void Run();
  void Serve(int fd, Peer& peer);
  static void Send(int fd, const std::string& bytes);

  int listen_fd_ = -1;
  int epfd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> alarm_pending_{false};
  std::mutex mu_;
  std::string alarm_;  // guarded by mu_; empty = none
  std::unordered_map<int, Peer> peers_;  // loop thread only
};
