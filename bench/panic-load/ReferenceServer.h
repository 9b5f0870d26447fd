#pragma once
// The least a monitor server can do on this machine: one poll loop in the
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

#include "Listener.h"
#include "Poller.h"
#include "Socket.h"
#include "Waker.h"

class TReferenceServer {
 public:
  TReferenceServer();
  ~TReferenceServer();
  TReferenceServer(const TReferenceServer&) = delete;
  TReferenceServer& operator=(const TReferenceServer&) = delete;

  uint16_t Port() const { return listener_.Port(); }
  // Sets the alarm: waiting Polls get their 208, every later Poll a 201.
  void RaiseAlarm(const std::string& text);

 private:
  struct Peer {
    plat::Socket socket;
    int step = 0;          // 0 ID, 1 name, 2 logged in
    bool waiting = false;  // a Poll got its 200 and waits
    std::string in;
  };
  void Run();
  // False when the peer has gone.
  bool Serve(Peer& peer);
  static void Send(Peer& peer, const std::string& bytes);

  plat::Listener listener_;
  plat::Poller poller_;
  plat::Waker wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> alarm_pending_{false};
  std::mutex mu_;
  std::string alarm_;  // guarded by mu_; empty = none
  std::unordered_map<uint64_t, Peer> peers_;  // loop thread only
};
