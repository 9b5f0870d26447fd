#include "CoreConnection.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

#include "Clock.h"
#include "CoreCommands.h"
#include "CoreErrors.h"
#include "Debug.h"
#include "ExceptionClass.h"
#include "FillPlaces.h"
#include "NetError.h"
#include "ScopeGuard.h"
#include "Ticks.h"
#include "Utils.h"

namespace {

constexpr int32_t kMaxBatchCount = 1000000;

// Texts that replace the socket layer's wording while polling.
const char* PollErrorText(int code) {
  switch (code) {
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable.";
    case 10052: return "Network dropped connection on reset.";
    case 10053: return "Software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10060: return "Connection timed out.";
    case 10061: return "Connection refused.";
    case 10064: return "Host is down.";
    case 10065: return "No route to host.";
    case 11001: return "Host not found.";
    default: return nullptr;
  }
}

}  // namespace

TCoreConnection::TCoreConnection(TZelKorTCPClient& client)
    : client_(client), default_commander_(this, 0), last_activity_(GetTickCount()) {}

TCoreConnection::~TCoreConnection() { Stop(); }

void TCoreConnection::Start() {
  if (thread_.joinable()) return;
  terminated_ = false;
  thread_ = std::thread([this] { Execute(); });
}

void TCoreConnection::Stop() {
  {
    TMutexLock lock(stop_mu_);
    terminated_ = true;
  }
  stop_cv_.notify_all();
  wake_.Set();
  if (thread_.joinable()) thread_.join();
  TMutexLock lock(incoming_mu_);
  in_commands_.clear();
  in_events_.clear();
}

void TCoreConnection::Execute() {
  thread_id_ = std::this_thread::get_id();
  SetThreadName("Core polling thread");
  while (!terminated_) {
    if (!Connect()) continue;
    try {
      PollLoop();
    } catch (const std::exception& e) {
      Disconnect(&e);
    }
  }
  if (state_ > kWaiting) Disconnect(nullptr);
}

bool TCoreConnection::IsRetryable(const std::exception& e) {
  return dynamic_cast<const plat::NetError*>(&e) || dynamic_cast<const ENonFatalError*>(&e) ||
         dynamic_cast<const EZelCommandTimeout*>(&e) || dynamic_cast<const ECoreProtocolError*>(&e) ||
         dynamic_cast<const EBufferError*>(&e);
}

bool TCoreConnection::WaitRetry(uint32_t ms) {
  TMutexLock lock(stop_mu_);
  plat::Clock::WaitFor(stop_cv_, lock, ms, [this] { return terminated_.load(); });
  return !terminated_;
}

bool TCoreConnection::Connect() {
  fail_count_ = 0;
  disconnect_requested_ = false;
  disconnect_message_.clear();
  core_quit_ = false;
  if (was_connected_) {
    static thread_local std::mt19937 rng{std::random_device{}()};
    retry_extra_ = 10000 + 1000 * static_cast<int32_t>(std::uniform_int_distribution<int>(0, 9)(rng));
  } else {
    retry_extra_ = 0;
  }
  wait_start_ = GetTickCount() - static_cast<uint32_t>(RetryInterval.load());
  while (!terminated_ && state_ != kConnected) {
    state_ = kWaiting;
    uint32_t total = static_cast<uint32_t>(RetryInterval.load() + retry_extra_);
    uint32_t since = TicksSince(wait_start_);
    last_retry_wait_ = since < total ? total - since : 0;
    if (since < total && !WaitRetry(total - since)) break;
    retry_extra_ = 0;
    if (OnBeforeConnect && !OnBeforeConnect()) {
      // Not ready (no database): ask again shortly instead of spinning.
      if (!WaitRetry(100)) break;
      continue;
    }
    was_connected_ = true;
    try {
      {
        std::lock_guard<TZelKorTCPClient> lock(client_);
        client_.Disconnect();
        wait_start_ = GetTickCount();
        client_.Host = Host;
        client_.Port = Port;
        client_.Connect();
        if (!protocol_) protocol_ = std::make_unique<TConnectionProtocol>(client_);
        state_ = kTcpConnected;
        state_ = kLoggingIn;
        if (!OnLogin) throw EBugCheckError("TCoreConnection: OnLogin not assigned!");
        // A server that stalls during the login cannot hold the link.
        protocol_->SetFrameDeadline(FrameTimeout);
        bool ok = OnLogin(*protocol_);
        protocol_->ClearDeadline();
        if (!ok) throw EAbort("Login aborted");
      }
      state_ = kLoggedIn;
      if (OnConnected && !OnConnected()) throw EAbort("Connect aborted");
      state_ = kConnected;
      // A success starts the count and the schedule afresh.
      fail_count_ = 0;
      RetryInterval = BaseRetryInterval;
      last_activity_ = GetTickCount();
      if (RegisterEventsOnConnect) SendEventRegistration();
    } catch (const std::exception& e) {
      if (protocol_) protocol_->ClearDeadline();
      // A stop that comes meanwhile ends the loop below with "Connecting aborted!".
      if (IsRetryable(e)) {
        RetryInterval = fail_count_ > 4 ? LongRetryInterval : BaseRetryInterval;
        Disconnect(&e);
        fail_count_ = fail_count_ + 1;
        wait_start_ = GetTickCount();
        continue;
      }
      terminated_ = true;
      End(e);
      return false;
    }
  }
  if (state_ == kConnected) return true;
  if (terminated_) End(EAbort("Connecting aborted!"));
  return false;
}

void TCoreConnection::End(const std::exception& e) {
  ending_ = true;
  Disconnect(&e);
  ending_ = false;
}

void TCoreConnection::SendEventRegistration() {
  if (event_handlers_.empty()) return;
  TBufferProtocol block(32);
  BuildEventRegistration(block);
  RegisterForEvents(*this, block);
}

void TCoreConnection::PollLoop() {
  while (state_ == kConnected && !terminated_) {
    {
      std::lock_guard<TZelKorTCPClient> lock(client_);
      if (!core_quit_) ReadIncoming();
      if (disconnect_requested_) throw ECoreDisconnectError(disconnect_message_, disconnect_flag_);
      SendQueue();
    }
    if (core_quit_) {
      wake_.Wait(PollInterval);
    } else {
      client_.WaitForInput(PollInterval, &wake_);
    }
    wake_.Reset();
  }
}

void TCoreConnection::ReadIncoming() {
  try {
    ExpireCommands();
    client_.ReadFromStack();
    while (client_.InputBufferSize() > 0 && !core_quit_) ReadFrame();
    protocol_->ClearDeadline();
    if (!core_quit_ && TimeoutElapsed(last_activity_, KeepaliveInterval)) {
      TServiceCommandPtr keepalive = StartCommand(default_commander_, "Keepalive");
      ExecuteCommand(*keepalive);
      FreeCommand(std::move(keepalive));
      last_activity_ = GetTickCount();
    }
  } catch (const plat::SocketError& e) {
    protocol_->ClearDeadline();
    if (const char* text = PollErrorText(e.Code())) throw plat::SocketError(e.Code(), text);
    throw EBugCheckError(
        FillPlaces("Fatal exception (%s) while polling events: %s", {ExceptionClassName(e), e.what()}));
  } catch (const plat::NetError&) {
    protocol_->ClearDeadline();
    throw;
  } catch (const EZelReplyError&) {
    throw;
  } catch (const ECoreProtocolError&) {
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    protocol_->ClearDeadline();
    throw EBugCheckError(FillPlaces("Fatal exception (%s) while polling events: %s",
                                    {ExceptionClassName(e), MessageWithoutBugCheck(e)}));
  }
}

void TCoreConnection::ReadBatch() {
  TConnectionProtocol& p = *protocol_;
  int32_t count = p.ReadInteger();
  if (count < 0 || count > kMaxBatchCount)
    throw ECoreProtocolError("Bad message count in batch: " + std::to_string(count));
  // The batch is read whole before anything of it is queued.
  std::vector<std::unique_ptr<TZelCommand>> commands;
  std::vector<std::unique_ptr<TZelEvent>> events;
  bool quit = false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t is_command = p.ReadByte();
    if (is_command > 1) throw ECoreProtocolError("Bad message flag in batch: " + std::to_string(is_command));
    TBufferProtocol* into;
    if (is_command) {
      auto c = std::make_unique<TZelCommand>();
      c->CommandKind = p.ReadByte();
      c->UserID = p.ReadInt64();
      c->Name = p.ReadString();
      into = &c->Params;
      commands.push_back(std::move(c));
    } else {
      auto e = std::make_unique<TZelEvent>();
      e->Kind = p.ReadByte();
      e->Name = p.ReadString();
      e->ArrivalTick = GetTickCount();
      if (e->Kind == 0 && e->Name == "CoreQuit") quit = true;
      into = &e->Data;
      events.push_back(std::move(e));
    }
    int32_t n = p.ReadInteger();
    p.CheckReadLength(n);
    into->SetSize(n);
    p.ReadData(n, into->Memory());
    into->SetPosition(0);
  }
  TMutexLock lock(incoming_mu_);
  for (auto& c : commands) in_commands_.push_back(std::move(c));
  for (auto& e : events) in_events_.push_back(std::move(e));
  if (quit) core_quit_ = true;
}

void TCoreConnection::Enqueue(TServiceCommand* command) {
  {
    TMutexLock lock(queue_mu_);
    if (state_ < kLoggingIn) throw EDisplayError("Not connected!");
    command->Pending = true;
    command->Answered = false;
    out_.push_back(OutItem{command, nullptr});
  }
  if (IsOwnThread()) {
    std::lock_guard<TZelKorTCPClient> lock(client_);
    SendQueue();
    WaitOwn(command);
  } else {
    wake_.Set();
  }
}

void TCoreConnection::Enqueue(std::unique_ptr<TServiceEvent> event) {
  {
    TMutexLock lock(queue_mu_);
    if (state_ < kLoggingIn) throw EDisplayError("Not connected!");
    out_.push_back(OutItem{nullptr, std::move(event)});
  }
  if (IsOwnThread()) {
    std::lock_guard<TZelKorTCPClient> lock(client_);
    SendQueue();
  } else {
    wake_.Set();
  }
}

void TCoreConnection::MarkAnswered(TServiceCommand* command) {
  command->Answered = true;
  answered_cv_.notify_all();
}

void TCoreConnection::AbortWaiting(std::vector<TServiceCommand*>::iterator it) {
  TServiceCommand* command = *it;
  waiting_.erase(it);
  // Its reply may still come: the ID stays taken until then, or for a while.
  aborted_ids_[command->Id] = GetTickCount();
  command->Aborted = true;
  DebugWrite("Command \"" + command->Name + "\" (id " + std::to_string(command->Id) + ") got no reply within " +
             std::to_string(command->Timeout) + " ms");
  MarkAnswered(command);
}

void TCoreConnection::ExpireCommands() {
  TMutexLock lock(queue_mu_);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    TServiceCommand* c = *it;
    if (c->Timeout != 0 && TicksSince(c->QueuedTick) > c->Timeout) {
      AbortWaiting(it);
      it = waiting_.begin();
    } else {
      ++it;
    }
  }
  for (auto it = aborted_ids_.begin(); it != aborted_ids_.end();) {
    it = TicksSince(it->second) > CommandTimeout ? aborted_ids_.erase(it) : std::next(it);
  }
}

void TCoreConnection::WaitAnswered(TServiceCommand* command) {
  TMutexLock lock(queue_mu_);
  while (!command->Answered) {
    plat::Clock::WaitFor(answered_cv_, lock, 100, [command] { return command->Answered; });
    if (command->Answered || command->Timeout == 0) continue;
    uint32_t spent = TicksSince(command->QueuedTick);
    auto sent = std::find(waiting_.begin(), waiting_.end(), command);
    if (sent != waiting_.end()) {
      if (spent > command->Timeout) AbortWaiting(sent);
    } else if (spent / 2 > command->Timeout && sending_ != command) {
      // Never picked up (the link is stuck elsewhere): give up on it.
      auto it = std::find_if(out_.begin(), out_.end(), [command](const OutItem& i) { return i.command == command; });
      if (it != out_.end()) out_.erase(it);
      command->Aborted = true;
      command->Answered = true;
    }
  }
}

void TCoreConnection::Withdraw(TServiceCommand* command) {
  TMutexLock lock(queue_mu_);
  answered_cv_.wait(lock.Unique(), [this, command]() REQUIRES(queue_mu_) { return sending_ != command; });
  auto it = std::find_if(out_.begin(), out_.end(), [command](const OutItem& i) { return i.command == command; });
  if (it != out_.end()) out_.erase(it);
  auto sent = std::find(waiting_.begin(), waiting_.end(), command);
  if (sent != waiting_.end()) {
    waiting_.erase(sent);
    aborted_ids_[command->Id] = GetTickCount();
  }
}

bool TCoreConnection::IdInUse(uint8_t id) const {
  if (aborted_ids_.count(id)) return true;
  return std::any_of(waiting_.begin(), waiting_.end(), [id](const TServiceCommand* c) { return c->Id == id; });
}

bool TCoreConnection::TakeFreeId(TServiceCommand* command) {
  if (!IdInUse(command->Id)) return true;
  // Two commanders count on their own, and a timed-out command's ID waits for
  // its late reply: the frame goes out under the next free ID instead.
  for (int k = 1; k < 255; ++k) {
    uint8_t id = static_cast<uint8_t>((command->Id + k - 1) % 255 + 1);
    if (IdInUse(id)) continue;
    command->Memory()[command->LengthPosition - 1] = id;
    command->Id = id;
    return true;
  }
  return false;
}

void TCoreConnection::SendQueue() {
  for (;;) {
    OutItem item;
    {
      TMutexLock lock(queue_mu_);
      if (out_.empty()) return;
      TServiceCommand* next = out_.front().command;
      // Every ID awaits a reply: the rest waits until one is answered or expires.
      if (next && !next->Aborted && !TakeFreeId(next)) return;
      item = std::move(out_.front());
      out_.pop_front();
      sending_ = item.command;
    }
    if (item.event) {
      protocol_->WriteData(item.event->GetSize(), item.event->Memory());
      continue;
    }
    TServiceCommand* command = item.command;
    last_activity_ = GetTickCount();
    bool write = !command->Aborted;
    {
      // Still pending: its waiter sees the connection end.
      plat::OnFailure undo("Undoing TCoreConnection::SendQueue", [&] {
        TMutexLock lock(queue_mu_);
        if (!command->Answered) MarkAnswered(command);
        sending_ = nullptr;
        answered_cv_.notify_all();
      });
      if (write) protocol_->WriteData(command->GetSize(), command->Memory());
    }
    TMutexLock lock(queue_mu_);
    if (write) {
      waiting_.push_back(command);
    } else {
      MarkAnswered(command);
    }
    sending_ = nullptr;
    answered_cv_.notify_all();
  }
}

void TCoreConnection::WaitOwn(TServiceCommand* command) {
  for (;;) {
    ExpireCommands();
    SendQueue();  // in case it waited for a free ID
    {
      TMutexLock lock(queue_mu_);
      if (command->Answered) return;
    }
    if (client_.InputBufferSize() > 0) {
      ReadFrame();
      continue;
    }
    if (terminated_) throw EAbort("Core link stopped");
    uint32_t slice = 50;
    if (command->Timeout != 0) {
      uint32_t spent = TicksSince(command->QueuedTick);
      slice = spent > command->Timeout ? 1 : std::min<uint32_t>(slice, command->Timeout - spent + 1);
    }
    if (client_.WaitForInput(slice) == plat::WaitResult::kReadable) client_.ReadFromStack();
  }
}

void TCoreConnection::ReadFrame() {
  TConnectionProtocol& p = *protocol_;
  p.SetFrameDeadline(FrameTimeout);
  uint8_t id = p.ReadByte();
  uint8_t kind = p.ReadByte();
  if (id == 0 && kind == kReplyBatch) {
    ReadBatch();
  } else {
    ReadReply(id, kind);
  }
  p.ClearDeadline();
}

void TCoreConnection::ReadReply(uint8_t id, uint8_t kind) {
  TConnectionProtocol& p = *protocol_;
  // Read whole before it is paired, so that a reply nobody awaits leaves the
  // stream framed.
  TBufferProtocol data(32);
  std::string error;
  if (kind == kReplyData) {
    int32_t n = p.ReadInteger();
    p.CheckReadLength(n);
    data.SetSize(n);
    p.ReadData(n, data.Memory());
  } else if (kind == kReplyError) {
    error = p.ReadString();
  }
  bool known = kind == kReplyDone || kind == kReplyData || kind == kReplyError;
  // A kind without a known layout: nothing tells where the next frame starts,
  // so everything received so far goes; the connection stays.
  size_t discarded = known ? 0 : client_.DiscardInput();
  TMutexLock lock(queue_mu_);
  auto it = std::find_if(waiting_.begin(), waiting_.end(), [id](const TServiceCommand* c) { return c->Id == id; });
  if (!known) {
    ++discarded_inputs_;
    DebugWrite("Unexpected reply kind " + std::to_string(kind) + " (id " + std::to_string(id) + ")" +
               (it != waiting_.end() ? " to " + (*it)->Name : std::string()) + ": " + std::to_string(discarded) +
               " more bytes of input discarded");
    if (it != waiting_.end()) {
      // Its caller sees the kind as an unexpected reply.
      TServiceCommand* c = *it;
      waiting_.erase(it);
      c->ReplyKind = kind;
      c->Pending = false;
      MarkAnswered(c);
    }
    return;
  }
  if (it == waiting_.end()) {
    ++dropped_replies_;
    bool late = aborted_ids_.erase(id) > 0;
    DebugWrite(std::string(late ? "Late reply" : "Reply") + " (kind " + std::to_string(kind) + ") for " +
               (late ? "timed-out" : "unknown") + " command id " + std::to_string(id) + " dropped");
    return;
  }
  TServiceCommand* c = *it;
  waiting_.erase(it);
  if (kind == kReplyData) {
    TBufferProtocol& reply = *c->Reply;
    int32_t old = reply.GetSize();
    reply.SetSize(old + data.GetSize());
    if (data.GetSize() > 0) std::memcpy(reply.Memory() + old, data.Memory(), static_cast<size_t>(data.GetSize()));
  }
  c->ReplyKind = kind;
  c->ErrorText = error;
  c->Pending = false;
  MarkAnswered(c);
}

void TCoreConnection::FailPending() {
  TMutexLock lock(queue_mu_);
  // From here on nothing more is queued for this connection.
  state_ = kDisconnected;
  for (OutItem& item : out_) {
    if (item.command) {
      item.command->ReplyKind = kReplyError;
      item.command->Answered = true;
    }
  }
  out_.clear();
  for (TServiceCommand* c : waiting_) {
    c->ReplyKind = 3;
    c->Answered = true;
  }
  waiting_.clear();
  aborted_ids_.clear();
  answered_cv_.notify_all();
  wake_.Set();
}

void TCoreConnection::Disconnect(const std::exception* e) {
  bool was_session = state_ >= kLoggedIn;
  if (state_ > kWaiting && client_.Connected()) {
    std::lock_guard<TZelKorTCPClient> lock(client_);
    try {
      bool stalled = e && (dynamic_cast<const EZelCommandTimeout*>(e) || dynamic_cast<const plat::ReadTimeout*>(e));
      if (stalled) {
        client_.Abort();
      } else {
        if (state_ > kLoggingIn) {
          TBufferProtocol quit(32);
          quit.WriteString("Quit");
          quit.WriteByte(1);
          quit.WriteInteger(0);
          client_.Write(quit.Memory(), static_cast<size_t>(quit.GetSize()));
        }
        client_.Disconnect();
      }
    } catch (const std::exception& x) {
      DebugWrite("Exception (" + ExceptionClassName(x) + ") in TCorePollingThread.Disconnect: " + x.what());
      client_.Disconnect();
    }
  }
  FailPending();
  if (was_session) {
    TMutexLock lock(incoming_mu_);
    in_commands_.clear();
    in_events_.clear();
    ++in_generation_;
  }
  if (OnDisconnected) {
    try {
      OnDisconnected(e);
    } catch (const std::exception& x) {
      DebugWriteFmt("Exception (%s) in TCorePollingThread.SyncDoOnDisconnected: %s", ExceptionClassName(x).c_str(),
                    x.what());
    }
  }
  state_ = kDisconnected;
}

void TCoreConnection::RegisterCommand(const std::string& name, TZelCommandEvent handler, const void* key) {
  for (const TCommandHandler& h : command_handlers_) {
    if (key && h.Key == key && h.Name == name) return;
  }
  command_handlers_.push_back(TCommandHandler{name, std::move(handler), key});
}

void TCoreConnection::RegisterEvent(const std::string& name, uint8_t kind, TZelEventHandler handler, const void* key) {
  for (const TEventHandler& h : event_handlers_) {
    if (key && h.Key == key && h.Name == name && h.Kind == kind) return;
  }
  event_handlers_.push_back(TEventHandler{name, kind, std::move(handler), key});
}

void TCoreConnection::BuildEventRegistration(TBufferProtocol& block) const {
  for (const TEventHandler& h : event_handlers_) {
    block.WriteByte(h.Kind);
    block.WriteString(h.Name);
  }
}

size_t TCoreConnection::IncomingCommandCount() {
  TMutexLock lock(incoming_mu_);
  return in_commands_.size();
}

size_t TCoreConnection::IncomingEventCount() {
  TMutexLock lock(incoming_mu_);
  return in_events_.size();
}

void TCoreConnection::ProcessMessages() {
  // Events first, oldest first; one kept back by its handler stays in place.
  size_t index = 0;
  while (!disconnect_requested_) {
    std::unique_ptr<TZelEvent> event;
    uint64_t generation;
    {
      TMutexLock lock(incoming_mu_);
      if (index >= in_events_.size()) break;
      event = std::move(in_events_[index]);
      generation = in_generation_;
    }
    HandleEvent(*event);
    TMutexLock lock(incoming_mu_);
    if (generation != in_generation_) break;  // the connection ended meanwhile
    if (event->Done) {
      in_events_.erase(in_events_.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      in_events_[index] = std::move(event);
      ++index;
    }
  }
  for (;;) {
    std::unique_ptr<TZelCommand> command;
    {
      TMutexLock lock(incoming_mu_);
      if (in_commands_.empty()) break;
      command = std::move(in_commands_.front());
      in_commands_.pop_front();
    }
    HandleCommand(std::move(command));
  }
}

void TCoreConnection::HandleEvent(TZelEvent& event) {
  event.Done = true;
  for (const TEventHandler& h : event_handlers_) {
    if (h.Kind != event.Kind || h.Name != event.Name) continue;
    event.Data.SetPosition(0);
    try {
      h.Handler(event);
    } catch (const std::exception& e) {
      event.Done = true;
      DebugWriteFmt("Fatal exception (%s) while handling event \"%s\": %s", ExceptionClassName(e).c_str(),
                    event.Name.c_str(), e.what());
      if (OnCrashReport) OnCrashReport(e);
      break;
    }
  }
  if (event.Name == "CoreQuit") {
    event.Done = true;
    event.Data.SetPosition(0);
    std::string reason;
    bool flag = false;
    try {
      reason = event.Data.ReadString();
      flag = event.Data.ReadBoolean();
    } catch (const std::exception&) {
      // A short "CoreQuit" still ends the session.
    }
    disconnect_message_ = reason;
    disconnect_flag_ = flag;
    disconnect_requested_ = true;
    wake_.Set();
  }
}

void TCoreConnection::HandleCommand(std::unique_ptr<TZelCommand> command) {
  bool failed = false;
  std::string error;
  try {
    current_command_ = command.get();
    {
      plat::OnFailure undo("Undoing TCoreConnection::HandleCommand", [&] {
        current_command_ = nullptr;
        if (OnCommandEnd) OnCommandEnd(*command);
      });
      if (OnCommandStart) OnCommandStart(*command);
      bool handled = false;
      for (const TCommandHandler& h : command_handlers_) {
        if (h.Name != command->Name) continue;
        handled = true;
        command->Params.SetPosition(0);
        h.Handler(*command);
      }
      if (!handled) throw Exception("Unknown command: \"" + command->Name + "\"!");
    }
    current_command_ = nullptr;
    if (OnCommandEnd) OnCommandEnd(*command);
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
    DebugWriteFmt("Exception (%s) while handling command \"%s\": %s", ExceptionClassName(e).c_str(),
                  command->Name.c_str(), error.c_str());
    if (OnCrashReport && (dynamic_cast<const EBugCheckError*>(&e) || dynamic_cast<const std::out_of_range*>(&e)))
      OnCrashReport(e);
  }
  try {
    TServiceCommandPtr reply = StartCommand(default_commander_, "ReturnCommand");
    if (failed) {
      reply->WriteByte(kReplyError);
      reply->WriteString(error);
    } else if (command->Result.GetSize() > 0) {
      reply->WriteByte(kReplyData);
      reply->WriteInteger(command->Result.GetSize());
      reply->WriteData(command->Result.GetSize(), command->Result.Memory());
    } else {
      reply->WriteByte(kReplyDone);
    }
    ExecuteCommand(*reply);
    FreeCommand(std::move(reply));
  } catch (const EDisplayError&) {
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw EBugCheckError(FillPlaces("Fatal exception (%s) while handling command \"%s\": %s",
                                    {ExceptionClassName(e), command->Name, e.what()}));
  }
}
