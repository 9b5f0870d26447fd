#include "StandInServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ClientsUpdate.h"
#include "Hex.h"
#include "NetError.h"
#include "ServiceIds.h"

namespace {

// Set as the frame deadline around the login read and around the rest of each frame once input has
// arrived, then cleared, so an idle connection is never timed out.
constexpr uint32_t kFrameTimeout = 10000;
// Per-session cap on recorded input. A read that would pass the cap is dropped whole, so a later,
// smaller read can still be recorded and leave a gap.
constexpr size_t kMaxRecorded = 8 * 1024 * 1024;
// Checked only after the whole name string has been read.
constexpr int32_t kMaxNameLength = 1024;

// Copies from offset `from` to the buffer's size, whatever its read position. For example,
// Bytes(params, params.Position()) yields the bytes not yet read.
std::vector<uint8_t> Bytes(const TBufferProtocol& b, int32_t from = 0) {
  return std::vector<uint8_t>(b.Memory() + from, b.Memory() + b.GetSize());
}

}  // namespace

// One per command sent by the control side. Deliver fills kind and data and sets done under mu,
// then notifies; RelayBatch waits on cv for done.
struct StandInServer::ControlWait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu
  uint8_t kind = 0;
  std::vector<uint8_t> data;
  std::string error;
};

// client must be declared before protocol, because protocol binds to it while being constructed.
struct StandInServer::Session {
  TZelKorTCPClient client;
  TConnectionProtocol protocol{client};
  std::mutex write_mu;  // one frame at a time on the wire
  std::thread thread;
  uint8_t id = 0;                                     // set at login
  bool logged_in = false;                             // guarded by server mu_
  bool registered = false;                            // guarded by server mu_
  std::set<std::pair<uint8_t, std::string>> events;   // guarded by server mu_
  std::deque<Relayed> relays;                         // guarded by server mu_
  // silent: frames are still read and recorded but not handled, and relays and Forward write
  // nothing. split: WriteFrame sends one byte at a time. done: set last in EndSession so
  // AcceptLoop can join the thread.
  std::atomic<bool> silent{false};
  std::atomic<bool> split{false};
  std::atomic<bool> done{false};
  std::atomic<bool> abort{false};  // end with a reset instead of a close
  std::mutex rx_mu;
  std::vector<uint8_t> rx;  // guarded by rx_mu
  std::string names;        // guarded by rx_mu
};

namespace {

// Reads through the connection and keeps a copy of every byte for the tests.
class RecordingReader : public TBaseProtocol {
 public:
  // Passes writes straight through. Reads are recorded only after the underlying read returns, so
  // a read that throws records nothing.
  RecordingReader(TConnectionProtocol& in, std::mutex& mu, std::vector<uint8_t>& rx) : in_(in), mu_(mu), rx_(rx) {}
  void WriteData(int32_t size, const void* value) override { in_.WriteData(size, value); }
  void ReadData(int32_t size, void* value) override {
    in_.ReadData(size, value);
    std::lock_guard<std::mutex> lock(mu_);
    if (rx_.size() + static_cast<size_t>(size) <= kMaxRecorded) {
      const uint8_t* p = static_cast<const uint8_t*>(value);
      rx_.insert(rx_.end(), p, p + size);
    }
  }
  // Only plain data reads and writes are supported; the stream forms throw.
  void ReadStream(TStream&, bool) override { throw EBugCheckError("RecordingReader.ReadStream"); }
  void WriteStream(TStream&, bool) override { throw EBugCheckError("RecordingReader.WriteStream"); }

 private:
  TConnectionProtocol& in_;
  std::mutex& mu_;
  std::vector<uint8_t>& rx_;
};

}  // namespace

StandInServer::StandInServer(ObjectStore& store) : store_(store) {}

StandInServer::~StandInServer() { Stop(); }

// Listens before setting running_ and starting the thread, so Port() is valid on return and
// AcceptLoop does not exit at once.
void StandInServer::Start(const std::string& host, uint16_t port) {
  listener_.Listen(host, port);
  running_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

// The exchange makes Stop run once, so the destructor may call it again. Sockets are shut down
// while mu_ is held but joined after it is released, because each reader's EndSession needs mu_.
void StandInServer::Stop() {
  if (!running_.exchange(false)) return;
  listener_.Interrupt();
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    all = all_;
    for (auto& s : all) {
      std::lock_guard<std::mutex> write(s->write_mu);
      // Taken under the write lock so that no frame being written is cut in the middle; each
      // reader then fails and ends its session.
      s->client.Socket().Shutdown();
    }
  }
  for (auto& s : all) {
    if (s->thread.joinable()) s->thread.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  all_.clear();
  sessions_.clear();
}

void StandInServer::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(mu_);
  password_ = password;
}

void StandInServer::SetRefusal(uint8_t service, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (text.empty()) refusals_.erase(service);
  else refusals_[service] = text;
}

// Each wait on Accept either brings a connection or returns so the loop can check running_ and
// reap finished sessions. A failed accept skips this pass's reaping.
void StandInServer::AcceptLoop() {
  while (running_) {
    plat::Socket socket;
    try {
      socket = listener_.Accept(1000);
    } catch (const plat::NetError&) {
      continue;
    }
    // Join the threads of connections that ended.
    std::vector<std::shared_ptr<Session>> finished;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = all_.begin(); it != all_.end();) {
        if ((*it)->done) {
          finished.push_back(*it);
          it = all_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& s : finished) s->thread.join();
    // Without an open socket this pass only reaped.
    if (!socket.IsOpen()) continue;
    auto s = std::make_shared<Session>();
    s->client.Adopt(std::move(socket));
    std::lock_guard<std::mutex> lock(mu_);
    // Stop may have cleared running_ during the accept; returning here keeps a thread from
    // starting once shutdown has begun.
    if (!running_) break;
    all_.push_back(s);
    s->thread = std::thread([this, s] { Serve(s); });
  }
}

// Reads the service id, version and password; the service is refused when the id is 0, the version
// is not "1.9", the password is wrong, or a refusal is set for that id. Refusals answer false plus
// the text; acceptance answers true plus integer 0.
bool StandInServer::Login(Session& s) {
  RecordingReader in(s.protocol, s.rx_mu, s.rx);
  s.protocol.SetFrameDeadline(kFrameTimeout);
  uint8_t id = in.ReadByte();
  std::string version = in.ReadString();
  std::string password = in.ReadString();
  s.protocol.ClearDeadline();
  std::string refusal;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto r = refusals_.find(id);
    // The first failing check wins: id 0 with a wrong password reports the identifier.
    if (id == 0) refusal = "Invalid service identifier 0";
    else if (version != "1.9") refusal = "Unsupported protocol version \"" + version + "\"";
    else if (password != password_) refusal = "Invalid password!";
    else if (r != refusals_.end()) refusal = r->second;
  }
  TBufferProtocol answer(32);
  if (!refusal.empty()) {
    answer.WriteBoolean(false);
    answer.WriteString(refusal);
    WriteFrame(s, answer);
    return false;
  }
  answer.WriteBoolean(true);
  answer.WriteInteger(0);
  s.id = id;
  std::shared_ptr<Session> previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) previous = it->second;
    // Login only has a reference, so the owning shared_ptr is looked up in all_, where AcceptLoop
    // put it before starting this thread.
    for (auto& candidate : all_) {
      if (candidate.get() == &s) sessions_[id] = candidate;
    }
    // Counts accepted logins only.
    ++logins_[id];
    s.logged_in = true;
  }
  // A service that logs in again replaces its stale connection.
  if (previous) {
    // The old session's EndSession will not erase the new map entry, because it removes only an
    // entry that still points to itself.
    std::lock_guard<std::mutex> write(previous->write_mu);
    previous->client.Socket().Shutdown();
  }
  WriteFrame(s, answer);
  // Wakes WaitFor callers waiting for "connected".
  changed_.notify_all();
  return true;
}

// A frame is a name string, a type byte (0 is a command followed by its id byte, 1 is an event),
// an int32 length and that many body bytes. The 500 wait lets the loop notice Stop between frames.
void StandInServer::Serve(std::shared_ptr<Session> s) {
  try {
    if (Login(*s)) {
      RecordingReader in(s->protocol, s->rx_mu, s->rx);
      while (running_) {
        if (s->client.WaitForInput(500) == plat::WaitResult::kTimeout) continue;
        s->client.ReadFromStack();
        s->protocol.SetFrameDeadline(kFrameTimeout);
        std::string name = in.ReadString();
        if (name.size() > static_cast<size_t>(kMaxNameLength)) throw ECoreServerError("Frame name too long");
        uint8_t type = in.ReadByte();
        uint8_t id = 0;
        if (type == 0) id = in.ReadByte();
        else if (type != 1) throw ECoreServerError("Bad frame type " + std::to_string(type));
        int32_t n = in.ReadInteger();
        in.CheckReadLength(n);
        TBufferProtocol body(32);
        body.SetSize(n);
        in.ReadData(n, body.Memory());
        body.SetPosition(0);
        s->protocol.ClearDeadline();
        {
          // Names are logged before silence is checked, so a silent session still shows what it
          // sent.
          std::lock_guard<std::mutex> lock(s->rx_mu);
          if (!s->names.empty()) s->names += ",";
          s->names += (type == 0 ? "C:" : "E:") + name;
        }
        if (s->silent) continue;
        if (type == 0) HandleCommand(s, id, name, body);
        else HandleEvent(s, name, body);
      }
    }
  } catch (const plat::ClosedGracefully&) {
    // The service hung up: the usual end of a session.
  } catch (const std::exception& e) {
    // A broken connection or bad input ends this session only.
    std::fprintf(stderr, "ZelCoreStandIn: service %u: %s\n", s->id, e.what());
  }
  // Reached on every exit, including a refused login, so the socket is always closed and done is
  // always set.
  EndSession(s);
}

// Ends a session: removes it from sessions_ only if it still holds the entry, and answers each
// relay queued on it with kind 3 "Service N disconnected". Input and names are saved only for a
// logged-in session, so a refused attempt leaves the previous record.
void StandInServer::EndSession(const std::shared_ptr<Session>& s) {
  std::deque<Relayed> orphans;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sessions_.find(s->id);
    if (it != sessions_.end() && it->second == s) sessions_.erase(it);
    orphans.swap(s->relays);
    // rx_mu is nested inside mu_ here.
    std::lock_guard<std::mutex> rx(s->rx_mu);
    if (s->logged_in) {
      last_rx_[s->id] = s->rx;
      last_names_[s->id] = s->names;
    }
  }
  std::string text = "Service " + std::to_string(s->id) + " disconnected";
  // Delivered outside mu_, since answering writes to other sessions' sockets.
  for (const Relayed& r : orphans) {
    TBufferProtocol p(32);
    p.WriteString(text);
    Deliver(r, 3, Bytes(p));
  }
  {
    std::lock_guard<std::mutex> write(s->write_mu);
    // Abort resets the connection; otherwise the socket is shut down.
    if (s->abort) s->client.Abort();
    else s->client.Socket().Shutdown();
  }
  s->done = true;
  changed_.notify_all();
}

std::shared_ptr<StandInServer::Session> StandInServer::Find(uint8_t service) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(service);
  return it == sessions_.end() ? nullptr : it->second;
}

// write_mu keeps frames from reader threads and control calls from interleaving. Under split, a
// 20-byte frame costs at least 20 writes and 6 ms of sleep while holding the lock.
void StandInServer::WriteFrame(Session& s, const TBufferProtocol& frame) {
  std::lock_guard<std::mutex> lock(s.write_mu);
  if (!s.split) {
    s.client.Write(frame.Memory(), static_cast<size_t>(frame.GetSize()));
    return;
  }
  for (int32_t i = 0; i < frame.GetSize(); ++i) {
    s.client.Write(frame.Memory() + i, 1);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
}

// A reply is the command id, the kind (0 ok, 1 data, 3 error text) and the raw payload with no
// length prefix.
void StandInServer::WriteReply(Session& s, uint8_t id, uint8_t kind, const std::vector<uint8_t>& payload) {
  TBufferProtocol frame(32);
  frame.WriteByte(id);
  frame.WriteByte(kind);
  frame.WriteData(static_cast<int32_t>(payload.size()), payload.data());
  WriteFrame(s, frame);
}

// The header bytes are 0, 2 and the count; each command is then true, byte 0, the user, the name,
// and the length-prefixed params. Relays use user -1, and the queued Relayed entries follow the
// command order so replies match it.
TBufferProtocol StandInServer::CommandBatch(
    int64_t user, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& commands) {
  TBufferProtocol b(32);
  b.WriteByte(0);
  b.WriteByte(2);
  b.WriteInteger(static_cast<int32_t>(commands.size()));
  for (const auto& [name, params] : commands) {
    b.WriteBoolean(true);
    b.WriteByte(0);
    b.WriteInt64(user);
    b.WriteString(name);
    b.WriteInteger(static_cast<int32_t>(params.size()));
    b.WriteData(static_cast<int32_t>(params.size()), params.data());
  }
  return b;
}

// Uses the same header with a count of 1; false marks the entry as an event.
TBufferProtocol StandInServer::EventBatch(uint8_t kind, const std::string& name, const uint8_t* data, size_t n) {
  TBufferProtocol b(32);
  b.WriteByte(0);
  b.WriteByte(2);
  b.WriteInteger(1);
  b.WriteBoolean(false);
  b.WriteByte(kind);
  b.WriteString(name);
  b.WriteInteger(static_cast<int32_t>(n));
  b.WriteData(static_cast<int32_t>(n), data);
  return b;
}

// Network errors are rethrown to end the session. Any other error, including an unknown name,
// becomes a kind 3 reply and the session continues. "FFCommand" is not answered here; its answer
// comes later.
void StandInServer::HandleCommand(const std::shared_ptr<Session>& s, uint8_t id, const std::string& name,
                                  TBufferProtocol& params) {
  TBufferProtocol reply(32);
  try {
    if (name == "GetSysObjects") {
      TBufferProtocol objects(64);
      // Sent as kind 1 with the stream length before it.
      store_.WriteMultiStream(objects);
      reply.WriteInteger(objects.GetSize());
      reply.WriteData(objects.GetSize(), objects.Memory());
      WriteReply(*s, id, 1, Bytes(reply));
    } else if (name == "SetSysObjects") {
      store_.ApplyMultiStream(params);
      WriteReply(*s, id, 0, {});
    } else if (name == "RegisterForEvents") {
      std::set<std::pair<uint8_t, std::string>> events;
      // Reads (kind, name) pairs until the body runs out. A truncated pair throws, and nothing is
      // registered because the set is still local.
      while (params.Remaining() > 0) {
        uint8_t kind = params.ReadByte();
        events.insert({kind, params.ReadString()});
      }
      // Answered before it counts as registered: what a test sends once it
      // sees the registration follows the reply on the wire.
      WriteReply(*s, id, 0, {});
      {
        std::lock_guard<std::mutex> lock(mu_);
        s->events.insert(events.begin(), events.end());
        s->registered = true;
      }
      changed_.notify_all();
    } else if (name == "Keepalive") {
      WriteReply(*s, id, 0, {});
    } else if (name == "ReturnCommand") {
      HandleReturn(s, params);
      WriteReply(*s, id, 0, {});
    } else if (name == "FFCommand") {
      HandleRelay(s, id, params);
    } else {
      throw ECoreServerError("Unknown command: \"" + name + "\"!");
    }
  } catch (const plat::NetError&) {
    throw;
  } catch (const std::exception& e) {
    TBufferProtocol text(32);
    text.WriteString(e.what());
    WriteReply(*s, id, 3, Bytes(text));
  }
}

// Replies match relayed commands strictly first in, first out. A reply with nothing queued gets an
// error back, and the rest of the body after the kind byte is passed on unchanged.
void StandInServer::HandleReturn(const std::shared_ptr<Session>& s, TBufferProtocol& params) {
  Relayed r;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (s->relays.empty()) throw ECoreServerError("No relayed command waits for a reply");
    r = s->relays.front();
    s->relays.pop_front();
  }
  uint8_t kind = params.ReadByte();
  if (kind != 0 && kind != 1 && kind != 3) {
    // The waiting side still gets an answer.
    TBufferProtocol text(32);
    text.WriteString("Bad reply kind " + std::to_string(kind));
    Deliver(r, 3, Bytes(text));
    throw ECoreServerError("Bad reply kind " + std::to_string(kind));
  }
  Deliver(r, kind, Bytes(params, params.Position()));
}

// A control wait is completed in place. A requester that no longer exists, or whose socket fails,
// silently loses the answer.
void StandInServer::Deliver(const Relayed& r, uint8_t kind, const std::vector<uint8_t>& payload) {
  if (r.control) {
    std::lock_guard<std::mutex> lock(r.control->mu);
    r.control->done = true;
    r.control->kind = kind;
    r.control->data = payload;
    r.control->cv.notify_all();
    return;
  }
  if (auto requester = r.requester.lock()) {
    try {
      WriteReply(*requester, r.requester_id, kind, payload);
    } catch (const std::exception&) {
      // The requester went away; its own thread ends its session.
    }
  }
}

// The body is the target id, the command name and its parameters. For a connected target, the
// Relayed entry is queued before the command is written, so even an immediate "ReturnCommand"
// finds it.
void StandInServer::HandleRelay(const std::shared_ptr<Session>& s, uint8_t id, TBufferProtocol& params) {
  uint8_t target = params.ReadByte();
  std::string name = params.ReadString();
  std::vector<uint8_t> rest = Bytes(params, params.Position());
  std::shared_ptr<Session> t = Find(target);
  if (t) {
    Relayed r;
    r.requester = s;
    r.requester_id = id;
    {
      std::lock_guard<std::mutex> lock(mu_);
      t->relays.push_back(r);
    }
    // A silent target keeps the entry but gets no command, so the requester is answered only when
    // that session ends.
    if (!t->silent) WriteFrame(*t, CommandBatch(-1, {{name, rest}}));
    return;
  }
  // A name without a rule gets the default: kOk with an empty result, which replies kind 0.
  PanelRule rule;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (target != kParadoxServiceId || !panel_enabled_)
      throw ECoreServerError("Service " + std::to_string(target) + " is not connected!");
    panel_log_.push_back(name + ":" + ToHex(rest));
    auto it = panel_rules_.find(name);
    if (it != panel_rules_.end()) rule = it->second;
    // Held in the same step as logged: a release that sees the command in
    // the log also answers it.
    if (rule.mode == PanelRule::kHold) panel_held_.push_back(HeldReply{s, id, rule.result});
  }
  // kSilent never answers; kHold answers at ReleasePanel.
  if (rule.mode == PanelRule::kSilent || rule.mode == PanelRule::kHold) return;
  if (rule.mode == PanelRule::kFail) {
    TBufferProtocol text(32);
    text.WriteString(rule.text);
    WriteReply(*s, id, 3, Bytes(text));
  } else {
    WritePanelResult(*s, id, rule.result);
  }
}

// An empty result replies kind 0. Otherwise it replies kind 1 with an int32 length and the bytes:
// {1,2} gives length 2, then 1, 2.
void StandInServer::WritePanelResult(Session& s, uint8_t id, const std::vector<uint8_t>& result) {
  if (result.empty()) {
    WriteReply(s, id, 0, {});
    return;
  }
  TBufferProtocol data(32);
  data.WriteInteger(static_cast<int32_t>(result.size()));
  data.WriteData(static_cast<int32_t>(result.size()), result.data());
  WriteReply(s, id, 1, Bytes(data));
}

// The swap under mu_ means commands held during a release wait for the next one; writes happen
// outside mu_, and only successful ones are counted.
int StandInServer::ReleasePanel() {
  std::vector<HeldReply> held;
  {
    std::lock_guard<std::mutex> lock(mu_);
    held.swap(panel_held_);
  }
  int sent = 0;
  for (const HeldReply& h : held) {
    std::shared_ptr<Session> s = h.requester.lock();
    if (!s) continue;
    try {
      WritePanelResult(*s, h.id, h.result);
      ++sent;
    } catch (const std::exception&) {
      // The requester went away; its own thread ends its session.
    }
  }
  return sent;
}

// "Quit" is neither applied nor forwarded. The three known names update the store or the update
// log, and any other name is only forwarded. An event that fails to apply is logged and not
// forwarded.
void StandInServer::HandleEvent(const std::shared_ptr<Session>& s, const std::string& name, TBufferProtocol& data) {
  try {
    if (name == "Quit") return;
    if (name == "SysObjectConfig") {
      store_.ApplyActions(data);
    } else if (name == "SysObjectStatus") {
      store_.ApplyStatuses(data);
    } else if (name == "ClientsUpdate") {
      std::string update = DecodeClientsUpdate(data.Memory(), static_cast<size_t>(data.GetSize()));
      std::fprintf(stderr, "ZelCoreStandIn: service %u: ClientsUpdate %s\n", s->id, update.c_str());
      std::lock_guard<std::mutex> lock(mu_);
      clients_updates_[s->id].push_back(update);
    }
  } catch (const std::exception& e) {
    // Shows at most 64 bytes as hex, with "..." when the data is longer.
    size_t shown = std::min<size_t>(static_cast<size_t>(data.GetSize()), 64);
    std::fprintf(stderr, "ZelCoreStandIn: bad \"%s\" from service %u: %s (data %s%s)\n", name.c_str(), s->id,
                 e.what(), ToHex(data.Memory(), shown).c_str(),
                 shown < static_cast<size_t>(data.GetSize()) ? "..." : "");
    if (name == "ClientsUpdate") {
      std::lock_guard<std::mutex> lock(mu_);
      clients_updates_[s->id].push_back(std::string("error: ") + e.what());
    }
    return;
  }
  data.SetPosition(0);
  Forward(s, name, data);
}

// Sends to every other logged-in session registered for (0, name), skipping silent ones. Targets
// are collected under mu_ and written outside it.
void StandInServer::Forward(const std::shared_ptr<Session>& from, const std::string& name, const TBufferProtocol& data) {
  std::vector<std::shared_ptr<Session>> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, t] : sessions_) {
      if (t != from && t->events.count({0, name})) targets.push_back(t);
    }
  }
  TBufferProtocol batch = EventBatch(0, name, data.Memory(), static_cast<size_t>(data.GetSize()));
  for (auto& t : targets) {
    if (t->silent) continue;
    try {
      WriteFrame(*t, batch);
    } catch (const std::exception&) {
      // That service's thread notices and ends its session.
    }
  }
}

// "disconnected" holds when no logged-in session has the id; "registered" needs the current
// session to have registered; any other state means logged in. Returns false when the time runs
// out first.
bool StandInServer::WaitFor(uint8_t service, const std::string& state, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    auto it = sessions_.find(service);
    if (state == "disconnected") return it == sessions_.end();
    if (it == sessions_.end()) return false;
    if (state == "registered") return it->second->registered;
    return it->second->logged_in;
  });
}

// A one-command batch.
StandInServer::RelayResult StandInServer::Relay(uint8_t service, int64_t user, const std::string& name,
                                                const std::vector<uint8_t>& params, uint32_t timeout_ms) {
  return RelayBatch(service, user, {{name, params}}, timeout_ms).front();
}

// Each wait entry is queued in command order before the batch is written. A session that ends
// first answers every queued entry with kind 3 through EndSession.
std::vector<StandInServer::RelayResult> StandInServer::RelayBatch(
    uint8_t service, int64_t user, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& commands,
    uint32_t timeout_ms) {
  std::vector<RelayResult> results(commands.size());
  std::shared_ptr<Session> t = Find(service);
  if (!t) {
    for (RelayResult& r : results) r.error = "Service " + std::to_string(service) + " is not connected";
    return results;
  }
  std::vector<std::shared_ptr<ControlWait>> waits;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < commands.size(); ++i) {
      waits.push_back(std::make_shared<ControlWait>());
      Relayed r;
      r.control = waits.back();
      t->relays.push_back(r);
    }
  }
  try {
    if (!t->silent) WriteFrame(*t, CommandBatch(user, commands));
  } catch (const std::exception& e) {
    for (RelayResult& r : results) r.error = e.what();
    return results;
  }
  // One deadline covers the whole batch: with 1000 ms and a first reply after 800 ms, the rest
  // have 200 ms.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (size_t i = 0; i < waits.size(); ++i) {
    ControlWait& w = *waits[i];
    std::unique_lock<std::mutex> lock(w.mu);
    if (!w.cv.wait_until(lock, deadline, [&] { return w.done; })) {
      results[i].error = "No reply within " + std::to_string(timeout_ms) + " ms";
      continue;
    }
    results[i].answered = true;
    results[i].kind = w.kind;
    results[i].data = w.data;
  }
  return results;
}

// Service 0 targets every logged-in session. Returns true when at least one write succeeded.
bool StandInServer::SendEvent(uint8_t service, uint8_t kind, const std::string& name, const std::vector<uint8_t>& data) {
  std::vector<std::shared_ptr<Session>> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, t] : sessions_) {
      if (service == 0 || id == service) targets.push_back(t);
    }
  }
  TBufferProtocol batch = EventBatch(kind, name, data.data(), data.size());
  bool sent = false;
  for (auto& t : targets) {
    try {
      WriteFrame(*t, batch);
      sent = true;
    } catch (const std::exception&) {
      // That service's reader notices the broken connection and ends its session.
    }
  }
  return sent;
}

// The bytes go out as they are, with no frame header, though still through WriteFrame and so still
// split when that fault is on.
bool StandInServer::SendRaw(uint8_t service, const std::vector<uint8_t>& bytes) {
  std::shared_ptr<Session> t = Find(service);
  if (!t) return false;
  TBufferProtocol frame(32);
  frame.WriteData(static_cast<int32_t>(bytes.size()), bytes.data());
  try {
    WriteFrame(*t, frame);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Returns once the reset is requested; the reset itself happens on the reader thread.
bool StandInServer::AbortSession(uint8_t service) {
  std::shared_ptr<Session> t = Find(service);
  if (!t) return false;
  std::lock_guard<std::mutex> lock(t->write_mu);
  // Wakes the reader without telling the peer; the reader then resets the
  // connection (EndSession).
  t->abort = true;
  t->client.Socket().ShutdownRead();
  return true;
}

// Only "silence" and "split" are known. Faults belong to the current session, so a new login
// starts without them.
bool StandInServer::SetFault(uint8_t service, const std::string& fault, bool on) {
  std::shared_ptr<Session> t = Find(service);
  if (!t) return false;
  if (fault == "silence") t->silent = on;
  else if (fault == "split") t->split = on;
  else return false;
  return true;
}

// Falls back to the last ended logged-in connection. For an unknown id, operator[] inserts and
// returns an empty record.
std::vector<uint8_t> StandInServer::Received(uint8_t service) {
  std::shared_ptr<Session> t = Find(service);
  if (t) {
    std::lock_guard<std::mutex> lock(t->rx_mu);
    return t->rx;
  }
  std::lock_guard<std::mutex> lock(mu_);
  return last_rx_[service];
}

std::string StandInServer::ReceivedNames(uint8_t service) {
  std::shared_ptr<Session> t = Find(service);
  if (t) {
    std::lock_guard<std::mutex> lock(t->rx_mu);
    return t->names;
  }
  std::lock_guard<std::mutex> lock(mu_);
  return last_names_[service];
}

// Ignores any live session.
std::string StandInServer::EndedNames(uint8_t service) {
  std::lock_guard<std::mutex> lock(mu_);
  return last_names_[service];
}

std::vector<std::string> StandInServer::ClientsUpdates(uint8_t service) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = clients_updates_.find(service);
  return it == clients_updates_.end() ? std::vector<std::string>() : it->second;
}

// Unknown ids count 0.
int StandInServer::LoginCount(uint8_t service) {
  std::lock_guard<std::mutex> lock(mu_);
  return logins_[service];
}

// Lists ids in ascending order, such as "3:2,5:1".
std::string StandInServer::Sessions() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  for (auto& [id, s] : sessions_) {
    if (!out.empty()) out += ",";
    out += std::to_string(id) + ":" + std::to_string(logins_[id]);
  }
  return out;
}

void StandInServer::SetPanelRule(const std::string& command, const PanelRule& rule) {
  std::lock_guard<std::mutex> lock(mu_);
  panel_enabled_ = true;
  panel_rules_[command] = rule;
}

// Entries are in arrival order.
std::string StandInServer::PanelLog() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  for (const std::string& e : panel_log_) {
    if (!out.empty()) out += ",";
    out += e;
  }
  return out;
}
