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
    // Tests run the clock fast; on a loaded machine a normal exchange may take
    // a "minute" of clock time. Tests of these two limits set them back.
    link.FrameTimeout = 600000;
    link.KeepaliveTimeout = 600000;
    link.OnBeforeConnect = [this] {
      Note(attempts);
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
      cv_.notify_all();
    };
    link.RegisterEvent("CoreQuit", 0, [](TZelEvent&) {});
  }

  ~TestService() { Stop(); }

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
  bool WaitConnects(size_t n, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return connects.size() >= n; });
  }
  bool WaitDisconnects(size_t n, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return disconnects.size() >= n; });
  }
  bool WaitAttempts(size_t n, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return attempts.size() >= n; });
  }
  // Copies of the recorded data, taken under the lock.
  std::vector<uint64_t> Attempts() { std::lock_guard<std::mutex> l(mu_); return attempts; }
  std::vector<uint64_t> Connects() { std::lock_guard<std::mutex> l(mu_); return connects; }
  std::vector<uint64_t> Disconnects() { std::lock_guard<std::mutex> l(mu_); return disconnects; }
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
  std::vector<std::string> dispatch_errors;               // guarded by mu_
};
