#include "SimLink.h"

#include <cstdio>

namespace owsim {

void TSimLink::TraceBytes(const char* prefix, const uint8_t* bytes, int32_t count) {
  trace_ += prefix;
  char hex[4];
  for (int32_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
    trace_ += hex;
  }
  trace_ += '\n';
}

bool TSimLink::Write(const uint8_t* buffer, int32_t count) {
  if (write_fails) return false;
  TraceBytes("> ", buffer, count);
  bytes_written_ += static_cast<uint64_t>(count);
  TSimBus& bus = adapter_.Bus();
  bool late = late_next;
  late_next = false;
  for (int32_t i = 0; i < count; ++i) {
    bus.AdvanceTo(clock_.now_us + static_cast<uint64_t>(i + 1) * kByteUs);
    std::string out;
    adapter_.Feed(buffer[i], out);
    for (char c : out) {
      uint64_t start = std::max(bus.NowUs(), tx_free_);
      tx_free_ = start + kByteUs;
      if (lose_replies > 0) {
        --lose_replies;
        continue;
      }
      input_.push_back({static_cast<uint8_t>(c), tx_free_});
    }
  }
  late_pending_ = late;
  return true;
}

bool TSimLink::Read(uint8_t* buffer, int32_t count) {
  uint64_t deadline = clock_.now_us + static_cast<uint64_t>(read_timeout_ms) * 1000;
  if (late_pending_) {
    // Hold the replies back until just after this read gives up.
    late_pending_ = false;
    for (auto& a : input_) a.at = std::max(a.at, deadline + 1000);
  }
  if (count == 0) return true;
  if (static_cast<int32_t>(input_.size()) < count || input_[count - 1].at > deadline) {
    clock_.now_us = deadline;
    trace_ += "< timeout\n";
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    buffer[i] = input_.front().byte;
    clock_.now_us = std::max(clock_.now_us, input_.front().at);
    input_.pop_front();
  }
  bytes_read_ += static_cast<uint64_t>(count);
  TraceBytes("< ", buffer, count);
  return true;
}

void TSimLink::Flush() {
  while (!input_.empty() && input_.front().at <= clock_.now_us) input_.pop_front();
}

void TSimLink::Break() {
  trace_ += "break\n";
  if (break_reaches) adapter_.Break();
}

}  // namespace owsim
