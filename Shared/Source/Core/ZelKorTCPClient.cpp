#include "ZelKorTCPClient.h"

#include <cstring>

#include "Clock.h"
#include "NetError.h"

namespace {
constexpr size_t kChunk = 64 * 1024;
}

void TZelKorTCPClient::Connect() {
  Disconnect();
  socket_ = plat::Socket::Connect(Host, Port, ConnectTimeout);
}

void TZelKorTCPClient::Adopt(plat::Socket socket) {
  Disconnect();
  socket_ = std::move(socket);
}

void TZelKorTCPClient::Disconnect() {
  socket_.Close();
  in_.clear();
  in_pos_ = 0;
}

void TZelKorTCPClient::Abort() {
  socket_.Abort();
  in_.clear();
  in_pos_ = 0;
}

void TZelKorTCPClient::Compact() {
  if (in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
  } else if (in_pos_ > kChunk) {
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(in_pos_));
    in_pos_ = 0;
  }
}

void TZelKorTCPClient::ReadFromStack() {
  Compact();
  uint8_t chunk[16 * 1024];
  for (;;) {
    size_t got = 0;
    try {
      got = socket_.ReadAvailable(chunk, sizeof chunk);
    } catch (const plat::ClosedGracefully&) {
      // Input that arrived before the close is still delivered.
      if (InputBufferSize() > 0) return;
      throw;
    }
    in_.insert(in_.end(), chunk, chunk + got);
    if (got < sizeof chunk) return;
  }
}

size_t TZelKorTCPClient::DiscardInput() {
  try {
    ReadFromStack();
  } catch (const plat::ClosedGracefully&) {
  }
  size_t dropped = InputBufferSize();
  in_.clear();
  in_pos_ = 0;
  return dropped;
}

plat::WaitResult TZelKorTCPClient::WaitForInput(uint32_t timeout_ms, const plat::Waker* waker) {
  if (InputBufferSize() > 0) return plat::WaitResult::kReadable;
  return socket_.Wait(timeout_ms, waker);
}

void TZelKorTCPClient::ReadBytes(void* buf, size_t n, uint32_t timeout_ms) {
  uint64_t start = plat::Clock::Milliseconds();
  uint8_t* out = static_cast<uint8_t*>(buf);
  while (n > 0) {
    size_t have = InputBufferSize();
    if (have > 0) {
      size_t take = std::min(have, n);
      std::memcpy(out, in_.data() + in_pos_, take);
      in_pos_ += take;
      out += take;
      n -= take;
      continue;
    }
    uint32_t left = plat::kInfinite;
    if (timeout_ms != plat::kInfinite) {
      uint64_t spent = plat::Clock::Milliseconds() - start;
      if (spent >= timeout_ms) throw plat::ReadTimeout();
      left = static_cast<uint32_t>(timeout_ms - spent);
    }
    if (socket_.Wait(left) == plat::WaitResult::kTimeout) throw plat::ReadTimeout();
    ReadFromStack();
  }
  Compact();
}

void TZelKorTCPClient::Write(const void* data, size_t n) {
  if (!socket_.IsOpen()) throw plat::SocketError(10057);
  socket_.SendAll(data, n, WriteTimeout);
}
