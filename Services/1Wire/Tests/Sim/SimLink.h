#pragma once
// The serial line between a host and the simulated adapter, in process and
// on a simulated time line: a byte takes 10 bits at 9600 baud each way, the
// adapter starts on a byte when it has arrived, and the host's reads, sleeps
// and read time-outs move the same clock. The link records the traffic for
// golden traces and injects line faults.

#include <cstdint>
#include <deque>
#include <string>

#include "ChannelClock.h"
#include "Ds2480bSim.h"

namespace owsim {

// Simulated time for the host side; the link and the bus follow it.
class TSimClock : public TChannelClock {
 public:
  uint32_t TickCount() override { return static_cast<uint32_t>(now_us / 1000); }
  void SleepMs(uint32_t ms) override { now_us += static_cast<uint64_t>(ms) * 1000; }
  uint64_t now_us = 0;
};

class TSimLink {
 public:
  // One byte of start, eight data and one stop bit at 9600 baud.
  static constexpr uint64_t kByteUs = 1042;

  explicit TSimLink(TDs2480bSim& adapter) : adapter_(adapter) {}

  TSimClock& Clock() { return clock_; }
  TDs2480bSim& Adapter() { return adapter_; }

  bool Write(const uint8_t* buffer, int32_t count);
  // Exactly Count bytes when they arrive within the read time-out; otherwise
  // the time-out passes and nothing is taken.
  bool Read(uint8_t* buffer, int32_t count);
  // Discards what has arrived; bytes still on their way stay.
  void Flush();
  // A break on the line; reaches the adapter only when BreakReaches.
  void Break();

  uint32_t read_timeout_ms = 1000;
  bool break_reaches = true;
  // Faults: reply bytes lost, the replies of the next write arriving just
  // after the host's read gave up, writes failing.
  int lose_replies = 0;
  bool late_next = false;
  bool write_fails = false;

  // "> " written bytes, "< " bytes read, "< timeout", "break"; one a line.
  const std::string& Trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }
  uint64_t BytesWritten() const { return bytes_written_; }
  uint64_t BytesRead() const { return bytes_read_; }

 private:
  struct TArrival {
    uint8_t byte;
    uint64_t at;
  };
  void TraceBytes(const char* prefix, const uint8_t* bytes, int32_t count);

  TDs2480bSim& adapter_;
  TSimClock clock_;
  std::deque<TArrival> input_;
  uint64_t tx_free_ = 0;  // when the adapter's transmitter is next free
  bool late_pending_ = false;
  std::string trace_;
  uint64_t bytes_written_ = 0;
  uint64_t bytes_read_ = 0;
};

}  // namespace owsim
