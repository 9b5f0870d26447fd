#pragma once
// A service's side of the core link for tests: the link on its own TCP
// client, a login with the service identifier and password, the object load
// ("GetSysObjects", then "SetSysObjects" with an empty stream), and a service
// thread that dispatches incoming commands and events.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "CoreCommands.h"
#include "CoreConnection.h"
#include "CoreLogin.h"
#include "ExceptionClass.h"

class TestService {
 public:
  TestService(uint16_t port, uint8_t id, const std::string& password = "secret") : id_(id) {
    link.Host = "127.0.0.1";
    link.Port = port;
    link.RegisterEventsOnConnect = true;
    // Tests run the clock up to a thousand times fast, and a loaded machine
    // may take a while over any exchange: no limit of the link may become a
    // window of real time that an ordinary exchange can miss. A test of one
    // of them sets it short just for the exchange it is about.
    link.FrameTimeout = kLongTimeout;
    link.KeepaliveTimeout = kLongTimeout;
    link.CommandTimeout = kLongTimeout;
    link.OnBeforeConnect = [this] {
      std::lock_guard<std::mutex> lock(mu_);
      retry_waits.push_back(link.LastRetryWait());
      attempts.push_back(plat::Clock::Milliseconds());
      cv_.notify_all();
      return true;
    };
    link.OnLogin = [this, password](TConnectionProtocol& p) { return CoreLogin(p, id_, password); };
    link.OnConnected = [this] {
      TServiceCommandPtr get = StartCommand(link.DefaultCommander(), "GetSysObjects");
      TBufferProtocol& objects = ExecuteCommand(*get);
      objects_seen = objects.PeekInteger();
      FreeCommand(std::move(get));
      TServiceCommandPtr set = StartCommand(link.DefaultCommander(), "SetSysObjects");
      set->WriteInteger(0);
      ExecuteCommand(*set);
      FreeCommand(std::move(set));
      Note(connects);
      return true;
    };
    link.OnDisconnected = [this](const std::exception* e) {
      std::lock_guard<std::mutex> lock(mu_);
      disconnects.push_back(plat::Clock::Milliseconds());
      last_error_class = e ? ExceptionClassName(*e) : "";
      last_error = e ? e->what() : "";
      error_classes.push_back(last_error_class);
      cv_.notify_all();
    };
    link.RegisterEvent("CoreQuit", 0, [](TZelEvent&) {});
  }

  ~TestService() { Stop(); }

  // A day of clock time: minutes of real time even at a thousand times.
  static constexpr uint32_t kLongTimeout = 24u * 3600u * 1000u;

  // Starts the link and the service thread.
  void Start() {
    link.Start();
    service_ = std::thread([this] {
      while (!stop_) {
        try {
          link.ProcessMessages();
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(mu_);
          dispatch_errors.push_back(e.what());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }

  void Stop() {
    stop_ = true;
    if (service_.joinable()) service_.join();
    link.Stop();
  }

  // Waits (real time, bounded) until the link has connected n times.
  bool WaitConnects(size_t n, int ms = 60000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return connects.size() >= n; });
  }
  bool WaitDisconnects(size_t n, int ms = 60000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return disconnects.size() >= n; });
  }
  bool WaitAttempts(size_t n, int ms = 60000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return attempts.size() >= n; });
  }
  // Copies of the recorded data, taken under the lock.
  std::vector<uint64_t> Attempts() { std::lock_guard<std::mutex> l(mu_); return attempts; }
  std::vector<uint64_t> Connects() { std::lock_guard<std::mutex> l(mu_); return connects; }
  std::vector<uint64_t> Disconnects() { std::lock_guard<std::mutex> l(mu_); return disconnects; }
  // The class of the exception that ended each connection or attempt, in order.
  std::vector<std::string> ErrorClasses() { std::lock_guard<std::mutex> l(mu_); return error_classes; }
  // The link's planned wait (clock ms) before each attempt, in order.
  std::vector<uint32_t> RetryWaits() { std::lock_guard<std::mutex> l(mu_); return retry_waits; }
  std::string LastError() { std::lock_guard<std::mutex> l(mu_); return last_error; }
  std::string LastErrorClass() { std::lock_guard<std::mutex> l(mu_); return last_error_class; }
  std::vector<std::string> DispatchErrors() { std::lock_guard<std::mutex> l(mu_); return dispatch_errors; }

  TZelKorTCPClient client;
  TCoreConnection link{client};
  std::atomic<int32_t> objects_seen{-1};

 private:
  void Note(std::vector<uint64_t>& v) {
    std::lock_guard<std::mutex> lock(mu_);
    v.push_back(plat::Clock::Milliseconds());
    cv_.notify_all();
  }

  uint8_t id_;
  std::atomic<bool> stop_{false};
  std::thread service_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<uint64_t> attempts, connects, disconnects;  // clock ms; guarded by mu_
  std::string last_error, last_error_class;               // guarded by mu_
  std::vector<std::string> error_classes;                 // guarded by mu_
  std::vector<uint32_t> retry_waits;                      // guarded by mu_
  std::vector<std::string> dispatch_errors;               // guarded by mu_
};
