#pragma once
// A stand-in synchronization client for tests: a loopback server (ephemeral
// port) whose every accepted connection runs the test's script of expect and
// send steps, written from the wire rules:
//   handshake: client sends three 16-bit versions, reads the String
//   password, sends Boolean accepted (+ String reason when refused), reads
//   the Integer sync system identifier;
//   command:   String name, byte 0, byte sequence, Integer length + params;
//   reply:     byte sequence, byte kind, then by kind nothing (0), Integer
//              length + data (1) or String message (3).
// A script may also misbehave: stall, close mid-reply, send any bytes.
// Everything a script saw is kept for the test to check.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Listener.h"
#include "NetError.h"
#include "Socket.h"

class TSyncPeer {
 public:
  struct TCommand {
    std::string Name;
    uint8_t Zero = 0xFF;
    uint8_t Sequence = 0;
    std::string Params;
  };

  explicit TSyncPeer(plat::Socket& socket) : s_(socket) {}

  // ---- raw steps ----
  void Send(const std::string& bytes) { s_.SendAll(bytes.data(), bytes.size(), 60000); }
  std::string Read(size_t n) {
    std::string out(n, '\0');
    if (n > 0) s_.ReadExact(out.data(), n, plat::kInfinite);
    return out;
  }
  // ---- encodings ----
  static std::string Word(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
  static std::string Int(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return std::string{char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
  }
  static std::string Str(const std::string& v) { return Int(static_cast<int32_t>(v.size())) + v; }
  int32_t ReadInt() {
    std::string b = Read(4);
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(b[static_cast<size_t>(i)]);
    return static_cast<int32_t>(u);
  }
  std::string ReadStr() { return Read(static_cast<size_t>(ReadInt())); }

  // ---- protocol steps ----
  // The handshake; returns the identifier the service sent (or -1 when refused).
  int32_t Handshake(std::string& password, bool accept = true, const std::string& reason = "") {
    Send(Word(1) + Word(2) + Word(3));
    password = ReadStr();
    Send(std::string(1, accept ? '\1' : '\0') + (accept ? std::string() : Str(reason)));
    return accept ? ReadInt() : -1;
  }
  TCommand ReadCommand() {
    TCommand c;
    c.Name = ReadStr();
    c.Zero = static_cast<uint8_t>(Read(1)[0]);
    c.Sequence = static_cast<uint8_t>(Read(1)[0]);
    c.Params = ReadStr();
    return c;
  }
  // Reads the next command and answers it with its sequence byte and Reply
  // (the kind and what follows).
  TCommand Answer(const std::string& reply) {
    TCommand c = ReadCommand();
    Send(std::string(1, char(c.Sequence)) + reply);
    return c;
  }
  static std::string ReplyOk(uint8_t seq) { return std::string{char(seq), '\0'}; }
  static std::string ReplyData(uint8_t seq, const std::string& data) { return std::string{char(seq), '\1'} + Str(data); }
  static std::string ReplyError(uint8_t seq, const std::string& text) { return std::string{char(seq), '\3'} + Str(text); }
  // "SyncData" reply data: count, error text, messages (none: left out).
  static std::string SyncData(int32_t count, const std::string& error, const std::string* messages = nullptr) {
    return Int(count) + Str(error) + (messages ? Str(*messages) : std::string());
  }
  // "GetChangeInfo" reply data.
  static std::string ChangeInfo(bool flag, const std::string& records, const std::string& changes) {
    return std::string(1, flag ? '\1' : '\0') + Str(records) + Str(changes);
  }
  // Reads "Quit" and answers it; false when the service closed instead.
  bool AnswerQuit() {
    try {
      TCommand c = ReadCommand();
      if (c.Name != "Quit") return false;
      Send(ReplyOk(c.Sequence));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Ends the connection (the service sees the close).
  void Close() { s_.Shutdown(); }
  // Waits until the service closes the connection (or the test ends).
  void AwaitClose() {
    char b;
    try {
      for (;;) s_.ReadExact(&b, 1, plat::kInfinite);
    } catch (const std::exception&) {
    }
  }

 private:
  plat::Socket& s_;
};

class TScriptedSyncClient {
 public:
  using TScript = std::function<void(TSyncPeer& peer, int connection)>;

  explicit TScriptedSyncClient(TScript script) : script_(std::move(script)) {
    listener_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  ~TScriptedSyncClient() {
    stop_ = true;
    listener_.Interrupt();
    thread_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& s : sockets_) s->Shutdown();
    }
    for (auto& t : peers_) t.join();
  }

  uint16_t Port() const { return listener_.Port(); }
  int Connections() const { return connections_.load(); }
  int Finished() const { return finished_.load(); }

  // What scripts noted (thread-safe).
  void Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    notes_.push_back(text);
    cv_.notify_all();
  }
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> lock(mu_);
    return notes_;
  }
  bool HasNote(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& n : notes_)
      if (n == text) return true;
    return false;
  }

  // A gate that stalling scripts wait on until the test releases it.
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void WaitReleased() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return released_ || stop_; });
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      plat::Socket s = listener_.Accept(100);
      if (!s.IsOpen()) continue;
      int n = ++connections_;
      auto owned = std::make_shared<plat::Socket>(std::move(s));
      {
        std::lock_guard<std::mutex> lock(mu_);
        sockets_.push_back(owned);
      }
      peers_.emplace_back([this, owned, n] {
        TSyncPeer peer(*owned);
        try {
          script_(peer, n);
        } catch (const std::exception& e) {
          Note(std::string("script ended: ") + e.what());
        }
        owned->Shutdown();
        ++finished_;
      });
    }
  }

  TScript script_;
  plat::Listener listener_;
  std::thread thread_;
  std::vector<std::thread> peers_;
  std::vector<std::shared_ptr<plat::Socket>> sockets_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> finished_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> notes_;
  bool released_ = false;
};
