#pragma once
// The debug log: one datagram per message to a viewer that may listen on a
// Unix socket named "DebugPipe" + the executable's name in the user's private
// runtime folder. Messages are dropped at once while nobody listens.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Mutex.h"
#include "DatagramSender.h"

// Record layout, little-endian: local date-time as days since 1899-12-30
// (binary64), process id (u32), thread id (u32), text length n (i32), four
// zero bytes, then the n bytes of text.
constexpr size_t kDebugHeaderSize = 24;

class TDebugPipe {
 public:
  TDebugPipe() = default;
  // Disables the pipe first (closes the socket).
  ~TDebugPipe();
  TDebugPipe(const TDebugPipe&) = delete;
  TDebugPipe& operator=(const TDebugPipe&) = delete;

  // Turning it on takes the executable's name and the process id; turning it
  // off closes the socket. Any thread.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // Sends one record. Never raises: without a listener, or when the send
  // fails, the message is dropped and the next call tries again. Any thread;
  // records never interleave.
  void Write(const std::string& text);

  // The socket path a viewer binds to for the executable named exe_name, or
  // "" when no private runtime folder can be had.
  static std::string SocketPath(const std::string& exe_name);
  // The private runtime folder: $XDG_RUNTIME_DIR, else /run/user/<uid>, else
  // /tmp/zelkor-<uid> (created mode 0700). A folder that another user owns
  // or that others may write is refused (""), so nobody can stand in for the
  // viewer.
  static std::string RuntimeFolder();
  // One record as it goes on the wire.
  static std::string BuildRecord(double date_time, uint32_t pid, uint32_t tid, const std::string& text);

 private:
  void CloseLocked() REQUIRES(mutex_);

  std::atomic<bool> enabled_{false};
  TMutex mutex_;  // also orders open, send and close
  plat::DatagramSender socket_ GUARDED_BY(mutex_);
  std::string exe_name_ GUARDED_BY(mutex_);
  uint32_t pid_ GUARDED_BY(mutex_) = 0;
};

// The process's debug pipe, off until DebugEnable.
TDebugPipe& DebugPipe();

// DebugPipe().Write(Text).
void DebugWrite(const std::string& text);
// printf-style formatting, then DebugWrite; nothing is formatted while disabled.
void DebugWriteFmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Switches the debug pipe on for the rest of the program.
void DebugEnable();

// The current local date-time as days since 1899-12-30 00:00.
double NowLocalDateTime();
