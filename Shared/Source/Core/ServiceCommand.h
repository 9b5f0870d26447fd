#pragma once
// Outgoing frames of the core link while they are built, queued and answered.

#include <cstdint>
#include <memory>
#include <string>

#include "BufferProtocol.h"

class TCoreConnection;

// Reply kinds of the core link: what follows a reply's command id, and what
// a handled command sends back in "ReturnCommand".
enum : uint8_t {
  kReplyDone = 0,   // answered, no data
  kReplyData = 1,   // Integer size, then the result bytes
  kReplyBatch = 2,  // with id 0: a batch of incoming messages, no reply
  kReplyError = 3,  // String error text
};

// An outgoing frame being built: the bytes go on the wire as they are.
class TServiceBaseAction : public TBufferProtocol {
 public:
  TServiceBaseAction() : TBufferProtocol(32) {}
};

// A command and, once answered, its reply. The caller owns it throughout;
// the core link uses it only while it is queued. The state fields below are
// guarded by the connection's queue lock from Enqueue until it is answered.
class TServiceCommand : public TServiceBaseAction {
 public:
  TServiceCommand() = default;

  TCoreConnection* Connection = nullptr;  // the link it goes through
  uint8_t Id = 0;                         // 1..255
  std::string Name;
  int32_t LengthPosition = 0;             // of the length placeholder
  uint32_t Timeout = 60000;               // reply time-out in ms; 0 = none
  uint32_t QueuedTick = 0;

  TBufferProtocol* Reply = nullptr;       // where the result goes
  std::unique_ptr<TBufferProtocol> OwnedReply;

  bool Answered = false;  // the link is done with it (reply, abort or failure)
  bool Pending = false;   // queued and not replied to
  bool Aborted = false;   // the time-out passed before a reply
  bool Executed = false;  // ExecuteCommand ran
  uint8_t ReplyKind = 0;
  std::string ErrorText;

  // Exceptions in flight when the command was started: more at release time
  // means its building failed, and a half-built command is never sent.
  int UncaughtAtStart = 0;
};

// An event: no reply. The core link owns it once posted and frees it after
// sending or when the connection ends.
class TServiceEvent : public TServiceBaseAction {
 public:
  TCoreConnection* Connection = nullptr;
  std::string Name;
  int32_t LengthPosition = 0;
};

// Frees a command: withdraws it from the link and tells the link it is done.
// Never sends: a built command goes out only through FreeCommand or
// ExecuteCommand (one dropped unsent is noted in the debug log).
struct TServiceCommandReleaser {
  void operator()(TServiceCommand* command) const noexcept;
};
using TServiceCommandPtr = std::unique_ptr<TServiceCommand, TServiceCommandReleaser>;
