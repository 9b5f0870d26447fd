#pragma once
// Records what the connection thread reports, for tests to wait on.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectThread.h"

namespace dwtest {

class TRecordingSink : public TConnectSink {
 public:
  void ConnectionState(bool online, const std::string& reason) override {
    Add(online ? "online" : "offline:" + reason);
  }
  void ConnectionEvent(TConnectEvent event) override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      events_.push_back(event);
    }
    Add("event:" + std::to_string(event.Code) + ":" + event.Text);
  }
  void UpgradeDownloaded(TUpgradeOffer offer) override {
    Add("upgrade:" + std::to_string(offer.Major) + "." + std::to_string(offer.Minor));
  }

  // Waits (real time, bounded) for an entry that begins with Prefix, counting
  // from entry From; its index, or -1.
  int WaitFor(const std::string& prefix, size_t from = 0, int real_ms = 10000) {
    std::unique_lock<std::mutex> g(mutex_);
    int found = -1;
    cv_.wait_for(g, std::chrono::milliseconds(real_ms), [&] {
      for (size_t i = from; i < log_.size(); ++i)
        if (log_[i].compare(0, prefix.size(), prefix) == 0) {
          found = static_cast<int>(i);
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
  }
  std::vector<TConnectEvent> Events() {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
  }
  size_t Count(const std::string& entry) {
    size_t n = 0;
    for (const std::string& e : Log()) n += e == entry;
    return n;
  }

 private:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> g(mutex_);
    log_.push_back(entry);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  std::vector<TConnectEvent> events_;
};

// Every log entry joined by newlines, for failure messages.
inline std::string Joined(const std::vector<std::string>& log) {
  std::string s;
  for (const std::string& e : log) s += e.substr(0, 200) + "\n";
  return s;
}

}  // namespace dwtest
