#pragma once
// A monitor-protocol server for the tests, written from the wire rules: lines
// end with CR LF, a reply is "ddd-text" lines closed by "ddd text", a payload
// is a big-endian 32-bit length and the bytes. Each accepted connection runs
// the test's script on the server's thread; the server logs every line it
// reads. Waits are in real milliseconds and bounded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Listener.h"
#include "NetError.h"
#include "Socket.h"

namespace dwtest {

inline uint32_t ClockMs(uint32_t real_ms) { return static_cast<uint32_t>(real_ms * plat::Clock::Speed()); }

// Length-prefixed bytes.
inline std::string Payload(const std::string& bytes) {
  uint32_t n = static_cast<uint32_t>(bytes.size());
  std::string head = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return head + bytes;
}

class TScriptConn {
 public:
  TScriptConn(plat::Socket socket, std::function<void(const std::string&)> log)
      : socket_(std::move(socket)), log_(std::move(log)) {}

  void Send(const std::string& raw) { socket_.SendAll(raw.data(), raw.size(), ClockMs(5000)); }
  // Nullopt when nothing came within real_ms; throws when the peer closed.
  std::optional<std::string> ReadLine(uint32_t real_ms = 5000) {
    for (;;) {
      size_t lf = in_.find('\n');
      if (lf != std::string::npos) {
        std::string line = in_.substr(0, lf);
        in_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        log_(line);
        return line;
      }
      char buf[4096];
      try {
        in_.append(buf, socket_.ReadSome(buf, sizeof buf, ClockMs(real_ms)));
      } catch (const plat::ReadTimeout&) {
        return std::nullopt;
      }
    }
  }
  // The next line, which must begin with Prefix (else NetError).
  std::string Expect(const std::string& prefix) {
    std::optional<std::string> line = ReadLine();
    if (!line || line->compare(0, prefix.size(), prefix) != 0)
      throw plat::NetError("expected " + prefix + ", got " + line.value_or("nothing"));
    return *line;
  }
  void Greet(const std::string& version = "0.0") { Send("200-Hello\r\n200-Version " + version + "\r\n200 Send ID\r\n"); }
  // The whole login; returns the ID line.
  std::string Login(const std::string& version = "0.0") {
    Greet(version);
    std::string id = *ReadLine();
    Send("200 Send name\r\n");
    ReadLine();
    Send("200 Welcome\r\n");
    return id;
  }
  void SendSettings(const std::string& station = "1") {
    Send("200-Clients mode = Static\r\n200-Station ID = " + station +
         "\r\n200-Auto start = 0\r\n200-Confirm new alarm = 0\r\n200-Stop screensaver = 0\r\n"
         "200-Popup alarms = 0\r\n200-Alarm sound = -1\r\n200-Prevent exit = 0\r\n200 Drawing version = 3\r\n");
  }
  void Settings() {
    Expect("GetSettings");
    SendSettings();
  }
  void Close() { socket_.Close(); }
  plat::Socket& Socket() { return socket_; }

 private:
  plat::Socket socket_;
  std::function<void(const std::string&)> log_;
  std::string in_;
};

class TScriptedServer {
 public:
  // Script(connection, index of the connection from 0).
  using TScript = std::function<void(TScriptConn&, int)>;

  explicit TScriptedServer(TScript script) : script_(std::move(script)) {
    listener_.Listen("127.0.0.1", 0);
    Port = listener_.Port();
    thread_ = std::thread([this] { Run(); });
  }
  ~TScriptedServer() {
    stop_ = true;
    listener_.Interrupt();
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (current_ != nullptr) current_->Socket().Shutdown();
    }
    thread_.join();
  }

  uint16_t Port = 0;
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
  }
  bool Received(const std::string& prefix) {
    for (const std::string& l : Lines())
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  int Connections() const { return connections_.load(); }

 private:
  void Run() {
    for (int index = 0; !stop_; ++index) {
      plat::Socket s = listener_.Accept(ClockMs(100000));
      if (!s.IsOpen()) return;
      connections_++;
      TScriptConn conn(std::move(s), [this](const std::string& line) {
        std::lock_guard<std::mutex> g(mutex_);
        lines_.push_back(line);
      });
      {
        std::lock_guard<std::mutex> g(mutex_);
        if (stop_) return;
        current_ = &conn;
      }
      try {
        script_(conn, index);
      } catch (const std::exception&) {
        // The monitor went away or broke the script: next connection.
      }
      std::lock_guard<std::mutex> g(mutex_);
      current_ = nullptr;
    }
  }

  TScript script_;
  plat::Listener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  TScriptConn* current_ = nullptr;
};

}  // namespace dwtest
