#pragma once
// The byte channel through which the 1-Wire service talks to its bus
// controllers and the ContactID service to its receivers: open and close, a
// connect that retries no more often than asked, a read that never waits, a
// read with a time-out, write, purge, a status with a change callback and
// optional hex logging of all traffic. Every failure is an EChannelError.
//
// One thread uses a channel at a time; OnStatus runs on that thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ChannelClock.h"
#include "ChannelErrors.h"

class TCustomChannel {
 public:
  enum : uint8_t { kClosed = 0, kConnecting = 1, kOpen = 2 };
  using StatusEvent = std::function<void(TCustomChannel* sender)>;

  // Clock: the time source of retries and read time-outs, not owned; null
  // means the shared clock. The first Connect after creation opens at once.
  explicit TCustomChannel(TChannelClock* clock = nullptr);
  virtual ~TCustomChannel() = default;
  TCustomChannel(const TCustomChannel&) = delete;
  TCustomChannel& operator=(const TCustomChannel&) = delete;

  // Default wait of ReadBuffer, milliseconds.
  uint16_t ReadTimeout = 0;
  // Connect time-out of channels that connect synchronously, milliseconds.
  uint16_t ConnectTimeout = 0;
  // Logs every byte sent and received to the debug log.
  bool DebugIO = false;

  // 0 closed, 1 connecting, 2 open.
  uint8_t Status() const { return status_; }
  // True exactly while Status() is 2.
  bool IsOpen() const { return is_open_; }
  const std::string& Address() const { return address_; }
  // Parses Text in the syntax of the concrete channel and stores it; parse
  // errors pass to the caller and leave Address unchanged.
  virtual void SetAddress(const std::string& text) = 0;
  // Fired on every change of Status, after Status and IsOpen changed. May
  // throw during Open to refuse it.
  void SetOnStatus(StatusEvent handler) { on_status_ = std::move(handler); }

  // Status 1, then 2 when the underlying open completes at once. Any failure
  // closes the channel (status 0) and raises EChannelError with its text.
  void Open();
  // Closes the underlying port or connection; status 0.
  void Close();
  // Opens a closed channel when the last attempt lies more than RetryInterval
  // ms back; returns IsOpen(). Exceptions of Open pass on.
  virtual bool Connect(uint32_t retry_interval);

  // The bytes already received, at most Count; never waits. Raises
  // "Channel not open!" on a channel that is not open; any other failure
  // closes the channel and raises EChannelError.
  int32_t Read(void* buffer, int32_t count);
  // Reads until Count bytes arrived or Timeout ms (0: ReadTimeout) passed.
  // Returns true when all arrived; otherwise raises EChannelReadTimeout
  // "Read timeout!" when RaiseOnTimeout, else returns false.
  bool ReadBuffer(void* buffer, int32_t count, uint32_t timeout, bool raise_on_timeout);
  // ReadBuffer into a text of Count bytes (zeros where nothing arrived).
  void ReadString(int32_t count, uint32_t timeout, bool raise_on_timeout, std::string& text);
  // Writes all Count bytes. Raises "Channel not open!" on a channel that is
  // not open; any other failure closes the channel and raises EChannelError.
  void Write(const void* buffer, int32_t count);
  void WriteString(const std::string& text);
  // Discards pending input and/or output; nothing on a channel that is not open.
  void Purge(bool input, bool output);

  // Changes Status and fires OnStatus; an equal value does nothing.
  void SetStatus(uint8_t status);

 protected:
  // Raw write of all Count bytes.
  virtual void DoWrite(const void* buffer, int32_t count) = 0;
  // Raw read of at most Count bytes already available; 0 when none; never waits.
  virtual int32_t DoRead(void* buffer, int32_t count) = 0;
  virtual void DoPurge(bool input, bool output) = 0;
  // Opens the port or connection; false while a connect is still in progress.
  virtual bool DoOpen() = 0;
  virtual void DoClose() = 0;

  // Stores an address the concrete class has parsed.
  void StoreAddress(const std::string& text) { address_ = text; }
  // A line to the debug log.
  void DebugLog(const std::string& line);

  TChannelClock& clock() { return *clock_; }
  uint32_t LastAttempt() const { return last_attempt_; }
  void SetLastAttempt(uint32_t tick) { last_attempt_ = tick; }
  // Set when a read, write or purge failed; cleared by Open.
  bool ErrorFlag() const { return error_; }

  // Held by the concrete classes while they create, close or free their port
  // or socket object.
  std::recursive_mutex channel_lock_;

 private:
  // Closes after a failed read, write or purge and raises its text.
  [[noreturn]] void FailIo(const std::exception& e);

  TChannelClock* clock_;
  uint32_t last_attempt_;
  uint8_t status_ = kClosed;
  bool is_open_ = false;
  bool error_ = false;
  std::string address_;
  StatusEvent on_status_;
};
