#include "SyncClientProtocol.h"

#include <vector>

#include "ScopeGuard.h"

namespace {

// Clears the frame deadline however the read ends.
class TDeadlineScope {
 public:
  TDeadlineScope(TConnectionProtocol& connection, uint32_t timeout) : connection_(connection) {
    connection_.SetFrameDeadline(timeout);
  }
  ~TDeadlineScope() { connection_.ClearDeadline(); }
  TDeadlineScope(const TDeadlineScope&) = delete;
  TDeadlineScope& operator=(const TDeadlineScope&) = delete;

 private:
  TConnectionProtocol& connection_;
};

}  // namespace

TSyncClientProtocol::TSyncClientProtocol(TZelKorTCPClient& client) : client_(client), connection_(client) {}

TSyncClientProtocol::~TSyncClientProtocol() = default;

TBufferProtocol& TSyncClientProtocol::StartCommand(const std::string& name) {
  if (!client_.Connected())
    throw EBugCheckError("TClientProtocol.StartCommand: FConnection.IOHandler not assigned!");
  sequence_ = static_cast<uint8_t>(sequence_ + 1);
  if (sequence_ == 0) sequence_ = 1;
  if (busy_)
    throw EBugCheckError("TClientProtocol.StartCommand: StartCommand called twice from same thread. Cmd \"" + name +
                         "\", previous cmd: \"" + current_command_ + "\"");
  busy_ = true;
  current_command_ = name;
  {
    plat::OnFailure undo("Undoing TSyncClientProtocol::StartCommand", [&] {
      request_.reset();
      busy_ = false;
    });
    request_ = std::make_unique<TBufferProtocol>(32);
  }
  return *request_;
}

TBufferProtocol& TSyncClientProtocol::ExecuteCommand(TBufferProtocol* replyTarget, uint32_t timeout) {
  {
    // The whole frame in one send: name, 0, sequence, sized parameters.
    std::unique_ptr<TBufferProtocol> params = std::move(request_);
    TBufferProtocol frame(32);
    frame.WriteString(current_command_);
    frame.WriteByte(0);
    frame.WriteByte(sequence_);
    int32_t size = params ? params->GetSize() : 0;
    frame.WriteInteger(size);
    if (size > 0) frame.WriteData(size, params->Memory());
    connection_.WriteData(frame.GetSize(), frame.Memory());
  }
  reply_.reset();

  TDeadlineScope deadline(connection_, timeout);
  while (connection_.ReadByte() != sequence_) SkipStaleReply();
  TBufferProtocol* target = replyTarget;
  if (target == nullptr) {
    reply_ = std::make_unique<TBufferProtocol>(32);
    target = reply_.get();
  }
  uint8_t kind = connection_.ReadByte();
  switch (kind) {
    case 0:
      return *target;
    case 1:
      ReadCappedBlockInto(*target, "Reply data");
      return *target;
    case 2:
      throw EBugCheckError("Unexpected protocol reply (2)!");
    case 3:
      throw EZelReplyError(ReadCappedString("Error reply"));
    default:
      throw EBugCheckError("Unexpected protocol reply!");
  }
}

void TSyncClientProtocol::SkipStaleReply() {
  uint8_t kind = connection_.ReadByte();
  switch (kind) {
    case 0:
      return;
    case 1: {
      TBufferProtocol dropped(32);
      ReadCappedBlockInto(dropped, "Stale reply data");
      return;
    }
    case 3:
      ReadCappedString("Stale error reply");
      return;
    default:
      // Nothing tells where such a reply ends: drop what has arrived.
      client_.DiscardInput();
      return;
  }
}

void TSyncClientProtocol::EndCommand(uint32_t timeout) {
  {
    plat::OnFailure undo("Undoing TSyncClientProtocol::EndCommand", [&] {
      request_.reset();
      reply_.reset();
      busy_ = false;
    });
    if (request_) ExecuteCommand(nullptr, timeout);
  }
  reply_.reset();
  busy_ = false;
}

void TSyncClientProtocol::SimpleCommand(const std::string& name, uint32_t timeout) {
  StartCommand(name);
  {
    plat::OnFailure end("Undoing TSyncClientProtocol::SimpleCommand", [&] { EndCommand(timeout); });
    ExecuteCommand(nullptr, timeout);
  }
  EndCommand(timeout);
}

int32_t TSyncClientProtocol::ReadCappedLength(const char* what, int32_t cap) {
  int32_t n = connection_.ReadInteger();
  if (n < 0 || n > cap)
    throw ESyncProtocolError(std::string(what) + ": the client announced " + std::to_string(n) +
                             " bytes (allowed 0 to " + std::to_string(cap) + ")");
  return n;
}

std::string TSyncClientProtocol::ReadCappedString(const char* what, int32_t cap) {
  // A String announced with a length of 0 or less is empty, and nothing follows it.
  int32_t n = connection_.ReadInteger();
  if (n <= 0) return std::string();
  if (n > cap)
    throw ESyncProtocolError(std::string(what) + ": the client announced " + std::to_string(n) +
                             " bytes (allowed 0 to " + std::to_string(cap) + ")");
  std::string s(static_cast<size_t>(n), '\0');
  connection_.ReadData(n, s.data());
  return s;
}

void TSyncClientProtocol::ReadCappedBlockInto(TBufferProtocol& dest, const char* what, int32_t cap) {
  int32_t n = ReadCappedLength(what, cap);
  if (n == 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  connection_.ReadData(n, bytes.data());
  int32_t keep = dest.Position();
  dest.SetPosition(dest.GetSize());
  dest.WriteData(n, bytes.data());
  dest.SetPosition(keep);
}
