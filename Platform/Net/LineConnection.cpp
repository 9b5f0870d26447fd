#include "LineConnection.h"

#include <cstring>

#include "Clock.h"

namespace plat {

LineConnection::LineConnection(Socket socket, size_t max_line)
    : socket_(std::move(socket)), max_line_(max_line) {
  peer_address_ = socket_.PeerAddress();
  peer_port_ = socket_.PeerPort();
}

std::optional<std::string> LineConnection::ReadLine(uint32_t timeout_ms) {
  uint64_t start = Clock::Milliseconds();
  size_t scanned = 0;
  for (;;) {
    size_t lf = in_.find('\n', scanned);
    if (lf != std::string::npos) {
      if (lf > max_line_) throw LineTooLong(max_line_);
      std::string line = in_.substr(0, lf);
      in_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    scanned = in_.size();
    if (in_.size() > max_line_) throw LineTooLong(max_line_);
    if (disconnect_) throw ClosedGracefully();
    uint32_t left = kInfinite;
    if (timeout_ms != kInfinite) {
      uint64_t spent = Clock::Milliseconds() - start;
      if (spent >= timeout_ms) return std::nullopt;
      left = static_cast<uint32_t>(timeout_ms - spent);
    }
    char buf[4096];
    size_t got = socket_.ReadAvailable(buf, sizeof buf);
    if (got == 0) {
      if (socket_.Wait(left) == WaitResult::kTimeout) return std::nullopt;
      continue;
    }
    in_.append(buf, got);
  }
}

void LineConnection::ReadBytes(void* buf, size_t n, uint32_t timeout_ms) {
  char* out = static_cast<char*>(buf);
  size_t from_buffer = std::min(n, in_.size());
  std::memcpy(out, in_.data(), from_buffer);
  in_.erase(0, from_buffer);
  if (n > from_buffer) socket_.ReadExact(out + from_buffer, n - from_buffer, timeout_ms);
}

void LineConnection::WriteLine(const std::string& text) {
  std::string line = text + "\r\n";
  socket_.SendAll(line.data(), line.size(), write_timeout_);
}

void LineConnection::Write(const void* data, size_t n) { socket_.SendAll(data, n, write_timeout_); }

void LineConnection::Disconnect() {
  disconnect_ = true;
  socket_.Shutdown();
}

}  // namespace plat
