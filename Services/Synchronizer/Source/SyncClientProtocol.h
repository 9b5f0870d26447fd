#pragma once
// The command layer on one connection to a synchronization client.
//
// Command (service to client): String name, byte 0, byte sequence, then the
// parameters as a block (Integer length + bytes). Reply (client to service):
// byte sequence, byte kind, then by kind: 0 nothing, 1 a block of reply
// data, 3 a String error message. Replies that carry another sequence number
// are left over from an earlier command and are skipped.
//
// Every reply is awaited within a time-out, and every length the client
// announces is checked against a cap before anything is allocated; both
// failures raise ESyncProtocolError (a time-out passes on as plat::ReadTimeout).
//
// No lock: one thread uses the protocol at a time (the owner of the link's
// connection lock, see TSyncLink).

#include <cstdint>
#include <memory>
#include <string>

#include "BufferProtocol.h"
#include "ConnectionProtocol.h"
#include "Exceptions.h"
#include "ZelKorTCPClient.h"

// An error reply (kind 3) of a synchronization client; the text is the client's.
class EZelReplyError : public Exception {
 public:
  using Exception::Exception;
};

// A reply that breaks the caps of the wire.
class ESyncProtocolError : public Exception {
 public:
  using Exception::Exception;
};

class TSyncClientProtocol {
 public:
  // Caps on what a client may announce.
  static constexpr int32_t kMaxReplyBlock = 16 * 1024 * 1024;
  static constexpr int32_t kMaxReplyString = 64 * 1024;
  // Clock milliseconds within which a whole reply must have arrived.
  static constexpr uint32_t kReplyTimeout = 60000;

  // Does not own the client, which must outlive the protocol.
  explicit TSyncClientProtocol(TZelKorTCPClient& client);
  ~TSyncClientProtocol();
  TSyncClientProtocol(const TSyncClientProtocol&) = delete;
  TSyncClientProtocol& operator=(const TSyncClientProtocol&) = delete;

  // Starts command Name: the next sequence number (255 is followed by 1),
  // then the parameter buffer to fill. EBugCheckError without a connection
  // or while another command is in progress.
  TBufferProtocol& StartCommand(const std::string& name);
  // Sends the command and waits for its reply. Kind 1 data is appended to
  // ReplyTarget when given (its position unchanged), else to a reply buffer
  // the protocol owns until EndCommand; the buffer is returned. Kind 3 raises
  // EZelReplyError, kinds 2 and above 3 EBugCheckError.
  TBufferProtocol& ExecuteCommand(TBufferProtocol* replyTarget = nullptr, uint32_t timeout = kReplyTimeout);
  // Ends the command in progress (executing it first when it was only
  // started); the protocol is free for the next command in every case.
  void EndCommand(uint32_t timeout = kReplyTimeout);
  // Start, execute without target, end.
  void SimpleCommand(const std::string& name, uint32_t timeout = kReplyTimeout);

  bool Busy() const { return busy_; }
  const std::string& CurrentCommand() const { return current_command_; }
  // The sequence number of the last command; it carries on across connections.
  uint8_t Sequence() const { return sequence_; }
  void SetSequence(uint8_t value) { sequence_ = value; }

  // The encoding on the connection, for the handshake.
  TConnectionProtocol& Connection() { return connection_; }
  // Capped reads from the connection; What names the value in the error.
  int32_t ReadCappedLength(const char* what, int32_t cap);
  // A length of 0 or less reads as the empty text.
  std::string ReadCappedString(const char* what, int32_t cap = kMaxReplyString);
  // An Integer n (at most Cap), then n bytes appended to Dest; Dest's
  // position does not move.
  void ReadCappedBlockInto(TBufferProtocol& dest, const char* what, int32_t cap = kMaxReplyBlock);

 private:
  void SkipStaleReply();

  TZelKorTCPClient& client_;
  TConnectionProtocol connection_;
  std::unique_ptr<TBufferProtocol> request_;
  std::unique_ptr<TBufferProtocol> reply_;
  bool busy_ = false;
  std::string current_command_;
  uint8_t sequence_ = 0;
};
