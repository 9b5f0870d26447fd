#pragma once
// A monitor-side client for the tests, written from the wire rules: lines end
// with LF (CR dropped), replies are "ddd-text" lines closed by one "ddd text"
// line, payloads are a big-endian 32-bit length and that many bytes. Waits are
// given in real milliseconds whatever speed the shared clock runs at.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "NetError.h"
#include "Socket.h"

struct TReply {
  int code = 0;
  std::vector<std::string> lines;
  std::string Text() const {
    std::string t;
    for (size_t i = 0; i < lines.size(); ++i) t += (i ? "\n" : "") + lines[i];
    return t;
  }
};

class TTestLineClient {
 public:
  explicit TTestLineClient(uint16_t port) : socket_(plat::Socket::Connect("127.0.0.1", port, Clock(5000))) {}

  static uint32_t Clock(uint32_t real_ms) { return static_cast<uint32_t>(real_ms * plat::Clock::Speed()); }

  void Send(const std::string& line) { SendRaw(line + "\r\n"); }
  void SendRaw(const std::string& bytes) { socket_.SendAll(bytes.data(), bytes.size(), Clock(5000)); }

  // The next line; nullopt when none arrives within real_ms; throws
  // ClosedGracefully or SocketError when the server closes.
  std::optional<std::string> ReadLine(uint32_t real_ms = 5000) {
    for (;;) {
      size_t lf = in_.find('\n');
      if (lf != std::string::npos) {
        std::string line = in_.substr(0, lf);
        in_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      char buf[4096];
      try {
        in_.append(buf, socket_.ReadSome(buf, sizeof buf, Clock(real_ms)));
      } catch (const plat::ReadTimeout&) {
        return std::nullopt;
      }
    }
  }

  TReply ReadReply(uint32_t real_ms = 5000) {
    TReply reply;
    for (;;) {
      std::optional<std::string> line = ReadLine(real_ms);
      if (!line) throw plat::ReadTimeout("no reply");
      if (line->size() < 4 || ((*line)[3] != ' ' && (*line)[3] != '-'))
        throw plat::NetError("not a reply line: " + *line);
      reply.code = std::stoi(line->substr(0, 3));
      reply.lines.push_back(line->substr(4));
      if ((*line)[3] == ' ') return reply;
    }
  }

  // A reply expected to carry the code; returns its text.
  std::string Expect(int code, const std::string& command) {
    Send(command);
    TReply reply = ReadReply();
    if (reply.code != code) throw plat::NetError(command + ": " + std::to_string(reply.code) + " " + reply.Text());
    return reply.Text();
  }

  std::string ReadPayload(uint32_t real_ms = 5000) {
    uint8_t head[4];
    ReadExact(head, 4, real_ms);
    uint32_t n = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    std::string data(n, '\0');
    ReadExact(data.data(), n, real_ms);
    return data;
  }

  // True when the server closed the connection (end of stream or reset)
  // within real_ms; unread lines before the close are skipped.
  bool ClosedWithin(uint32_t real_ms) {
    try {
      for (;;) {
        char buf[4096];
        in_.clear();
        socket_.ReadSome(buf, sizeof buf, Clock(real_ms));
      }
    } catch (const plat::ReadTimeout&) {
      return false;
    } catch (const plat::NetError&) {
      return true;
    }
  }

  // Logs in with the given ID and name; returns the final reply.
  TReply Login(const std::string& id, const std::string& name) {
    greeting = ReadReply();
    Send(id);
    TReply r = ReadReply();
    if (r.code != 200) return r;
    Send(name);
    return ReadReply();
  }

  // Exactly n raw bytes.
  std::string ReadBytes(size_t n, uint32_t real_ms = 5000) {
    std::string data(n, '\0');
    ReadExact(data.data(), n, real_ms);
    return data;
  }

  plat::Socket& socket() { return socket_; }
  TReply greeting;

 private:
  void ReadExact(void* out, size_t n, uint32_t real_ms) {
    char* p = static_cast<char*>(out);
    size_t have = std::min(n, in_.size());
    std::copy(in_.begin(), in_.begin() + have, p);
    in_.erase(0, have);
    if (n > have) socket_.ReadExact(p + have, n - have, Clock(real_ms));
  }

  plat::Socket socket_;
  std::string in_;
};
