#pragma once
// The monitor's one connection to the panic alarm service, shared by the
// connection thread and the main thread. Every exchange (a command and its
// whole reply, payload included) holds LineLock. A main-thread command first
// raises LineWanted (a count only main-thread commands change) through
// TLineCommand, which also wakes the thread's idle wait at once.
//
// Replies: "ddd-text" lines closed by one "ddd text" line; a "208" line is
// the end of a Poll wait, never the reply to a command, and is skipped.
// Payloads: a big-endian unsigned 32-bit length, then the bytes; lengths
// above the command's cap are refused before anything is allocated.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Waker.h"
#include "ZelKorTCPClient.h"

// A reply or payload that breaks the wire rules, or a refused command.
class EMonitorError : public Exception {
 public:
  using Exception::Exception;
};

struct TMonitorReply {
  int Code = 0;
  std::vector<std::string> Lines;
  // The text lines joined by CR LF.
  std::string Text() const;
};

class TMonitorLine {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;
  static constexpr size_t kMaxReplyLines = 256;
  static constexpr uint32_t kMaxStatusPayload = 64 * 1024;
  static constexpr uint32_t kMaxClientsPayload = 64u << 20;
  static constexpr uint32_t kMaxPlanPayload = 256u << 20;

  TMonitorLine();
  TMonitorLine(const TMonitorLine&) = delete;
  TMonitorLine& operator=(const TMonitorLine&) = delete;

  TZelKorTCPClient Client;
  // Re-entrant; held around every exchange.
  std::recursive_timed_mutex LineLock;

  // Clock ms a reply (or payload) may take before the server counts as lost.
  uint32_t ReplyTimeout = 30000;
  // Clock ms the main thread waits for LineLock.
  uint32_t LockTimeout = 10000;
  // The offer (major << 16 | minor) whose program was refused or could not
  // be handed over; not fetched again while this process runs. 0 = none.
  std::atomic<uint32_t> RefusedUpgrade{0};

  // Caller holds LineLock. Sends Command (control characters become blanks,
  // so a command is always one line) and reads its reply; with Expect200 a
  // reply other than 200 throws EMonitorError with the reply text.
  TMonitorReply Command(const std::string& command, bool expect200);
  // Caller holds LineLock. One reply; SkipNewEvent drops "208" replies first.
  TMonitorReply ReadReply(bool skip_new_event, uint32_t timeout_ms);
  // Caller holds LineLock. A length-prefixed payload of at most Cap bytes.
  std::string ReadPayload(uint32_t cap);

  // Main-thread commands in flight; the poll wait ends while it is above 0.
  int LineWanted() const { return wanted_.load(); }
  // The thread is asked to end: its waits end too.
  void SetTerminating(bool value);
  bool Terminating() const { return terminating_.load(); }
  // Set while LineWanted > 0 or terminating.
  const plat::Waker& Waker() const { return waker_; }
  // Waits until no main-thread command wants the line, the thread is asked
  // to end, or timeout_ms passes.
  void WaitLineFree(uint32_t timeout_ms);
  // Waits for the waker (a command or termination) at most timeout_ms.
  void Pause(uint32_t timeout_ms) const { waker_.Wait(timeout_ms); }

 private:
  friend class TLineCommand;
  void Want(int delta);
  std::string ReadLine(uint64_t deadline_ms);

  std::atomic<int> wanted_{0};
  std::atomic<bool> terminating_{false};
  std::mutex state_mutex_;
  std::condition_variable free_cv_;
  plat::Waker waker_;
};

// A main-thread command's hold on the line: raises LineWanted, takes
// LineLock within the line's LockTimeout (else throws EMonitorError "The
// connection to the server is busy"), and gives both back when it ends.
class TLineCommand {
 public:
  explicit TLineCommand(TMonitorLine& line);
  ~TLineCommand();
  TLineCommand(const TLineCommand&) = delete;
  TLineCommand& operator=(const TLineCommand&) = delete;

 private:
  TMonitorLine& line_;
};

// Text with every control character (below 32, and 127) turned into a blank.
std::string OneLine(const std::string& text);
