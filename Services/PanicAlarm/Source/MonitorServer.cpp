#include "MonitorServer.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ClientObjectRecords.h"
#include "Debug.h"
#include "ExceptionClass.h"
#include "FileLimit.h"
#include "LightClient.h"
#include "MonitorExecutable.h"
#include "MonitorText.h"
#include "NetError.h"
#include "Swallowed.h"
#include "Ticks.h"
#include "ZelKorCmdTCPServer.h"
#include "ZelKorStack.h"

namespace {

// A login step that failed; its text goes to the monitor after "500-Error".
class ELoginError : public Exception {
 public:
  using Exception::Exception;
};

// The big-endian length of a payload, then its bytes.
void WritePayload(plat::EventConnection& connection, const void* data, size_t size) {
  uint32_t n = static_cast<uint32_t>(size);
  uint8_t head[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  connection.Write(head, sizeof head);
  if (size > 0) connection.Write(data, size);
}

void SendReply(plat::EventConnection& connection, int code, const std::string& text) {
  std::string bytes = TZelKorCmdTCPServer::ReplyBytes(code, text);
  connection.Write(bytes.data(), bytes.size());
}

const char* BoolText(bool value) { return value ? "-1" : "0"; }

}  // namespace

const TMonitorServer::TCommandEntry TMonitorServer::kCommands[] = {
    {"Poll", &TMonitorServer::Poll},
    {"Quit", &TMonitorServer::Quit},
    {"GetBackground", &TMonitorServer::GetBackground},
    {"Alarm", &TMonitorServer::Alarm},
    {"GetSettings", &TMonitorServer::GetSettings},
    {"Upgrade", &TMonitorServer::Upgrade},
    {"GetClients", &TMonitorServer::GetClients},
    {"DisarmPartition", &TMonitorServer::DisarmPartition},
};

TMonitorServer::~TMonitorServer() { Stop(); }

void TMonitorServer::Start() {
  if (active_) return;
  if (MonitorExecutable.empty()) MonitorExecutable = DefaultMonitorExecutablePath();
  // One descriptor per monitor, and some for the database and the core link.
  uint64_t want = MaxConnections + kSpareDescriptors;
  uint64_t files = plat::RaiseFileLimit(want);
  if (files < want && Hooks.LogWarning)
    Hooks.LogWarning("The limit on open files (" + std::to_string(files) + ") allows fewer monitors than " +
                     std::to_string(MaxConnections) + "; raise it (ulimit -n, LimitNOFILE=) to " +
                     std::to_string(want));
  server_ = std::make_unique<plat::EventServer>();
  plat::EventServer& server = *server_;
  accepting_->store(true);
  plat::AcceptFilter stack = TZelKorStack::AcceptFilter();
  std::shared_ptr<std::atomic<bool>> accepting = accepting_;
  server.accept_filter = [stack, accepting](const std::string& address, uint16_t port, const std::string& local,
                                             uint16_t local_port) {
    if (!accepting->load()) return false;
    return !stack || stack(address, port, local, local_port);
  };
  // A login runs ahead of the Polls of the monitors already logged in: a
  // storm of statuses after a restart must not slow the logins down.
  server.favour_new = true;
  server.max_connections = MaxConnections;
  server.max_line_length = MaxLineLength;
  server.read_timeout = LoginTimeout;
  server.io_threads = IoThreads;
  server.on_max_connections = [](plat::EventConnection& c) {
    DebugWriteFmt("%s; too many connections", c.PeerAddress().c_str());
    SendReply(c, 300, "Too many connections. Try again later.");
  };
  server.on_connect = [this](plat::EventConnection& c) { OnConnect(c); };
  server.on_line = [this](plat::EventConnection& c, const std::string& line) { OnLine(c, line); };
  server.on_idle = [this](plat::EventConnection& c) { OnIdle(c); };
  server.on_error = [this](plat::EventConnection& c, const std::exception& e) { OnError(c, e); };
  server.on_disconnect = [this](plat::EventConnection& c) { OnDisconnect(c); };
  // The wait after a 200 is part of the Poll: it ends when the wait does.
  server.on_wait_end = [this](plat::EventConnection& c) { ContextOf(c).LastPollTick = GetTickCount(); };
  server.Start(BindAddress, Port);
  active_ = true;
}

void TMonitorServer::StopListening() { accepting_->store(false); }

void TMonitorServer::Stop() {
  if (!active_) return;
  server_->Stop();
  active_ = false;
}

void TMonitorServer::ForEachConnection(const std::function<void(TContextLightClient&)>& fn) {
  std::lock_guard<std::recursive_mutex> hold(list_mu_);
  for (TContextLightClient* context : list_) fn(*context);
}

void TMonitorServer::QueueToClients(uint8_t kind, const std::string& data, TContextLightClient* only) {
  // Checked once up front, so that a bad kind reaches no connection at all.
  if (!IsClientEventKind(kind)) throw EBugCheckError("Unknown client event kind " + std::to_string(kind));
  std::lock_guard<std::recursive_mutex> hold(list_mu_);
  for (TContextLightClient* context : list_)
    if (only == nullptr || only == context) context->EventQueue().Push(kind, data);
}

TContextLightClient& TMonitorServer::ContextOf(plat::EventConnection& connection) {
  return *std::any_cast<std::shared_ptr<TContextLightClient>&>(connection.data);
}

void TMonitorServer::Diagnostic(TContextLightClient& context, const std::string& what) {
  DebugWriteFmt("%s; %s; ID = %s; %s", context.PeerAddress.c_str(), what.c_str(), context.IdText.c_str(),
                context.UserName.c_str());
}

void TMonitorServer::Reply(TContextLightClient& context, int code, const std::string& text) {
  context.reply_sent_ = true;
  SendReply(context.Connection(), code, text);
}

void TMonitorServer::OnConnect(plat::EventConnection& connection) {
  connection.SetWriteTimeout(WriteTimeout);
  connection.data = std::make_shared<TContextLightClient>(connection);
  TContextLightClient& context = ContextOf(connection);
  DebugWriteFmt("%s; new connect", context.PeerAddress.c_str());
  TOfferedVersion version;
  try {
    version = OfferedVersion();
  } catch (const std::exception& e) {
    RefuseLogin(context, ExceptionMessage(e));
    return;
  }
  SendReply(connection, 200,
            "Hello\nVersion " + std::to_string(version.Major) + "." + std::to_string(version.Minor) + "\nSend ID");
}

TOfferedVersion TMonitorServer::OfferedVersion() {
  // Read again only when the file changed: a burst of logins reads it once.
  std::error_code ec;
  auto stamp = std::filesystem::last_write_time(MonitorExecutable, ec);
  uintmax_t size = ec ? 0 : std::filesystem::file_size(MonitorExecutable, ec);
  std::lock_guard<std::mutex> hold(version_mu_);
  if (!ec && version_known_ && version_path_ == MonitorExecutable && stamp == version_stamp_ && size == version_size_)
    return version_;
  TOfferedVersion version = ReadOfferedVersion(MonitorExecutable, Hooks.LogWarning);
  version_known_ = !ec;
  version_path_ = MonitorExecutable;
  version_stamp_ = stamp;
  version_size_ = size;
  version_ = version;
  return version;
}

void TMonitorServer::LoginLine(TContextLightClient& context, const std::string& line) {
  try {
    if (context.login_step_ == 0) {
      context.IdText = NormalizeLoginId(line, Dynamic);
      context.login_step_ = 1;
      SendReply(context.Connection(), 200, "Send name");
      return;
    }
    if (!IsValidUserName(line)) throw ELoginError("Invalid user name: \"" + line + "\"");
    context.UserName = line;
    context.login_step_ = 2;
    if (Hooks.Login) Hooks.Login(context);
  } catch (const plat::NetError&) {
    throw;
  } catch (const std::exception& e) {
    RefuseLogin(context, ExceptionMessage(e));
    return;
  } catch (...) {
    RefuseLogin(context, TZelKorCmdTCPServer::DefaultReplyText(500));
    return;
  }
  CompleteLogin(context);
}

void TMonitorServer::CompleteLogin(TContextLightClient& context) {
  {
    std::lock_guard<std::recursive_mutex> hold(list_mu_);
    list_.push_back(&context);
  }
  context.logged_in_ = true;
  context.Connection().SetFavoured(false);
  context.Connection().SetReadTimeout(kReadTimeout);
  Diagnostic(context, "connect ok");
  SendReply(context.Connection(), 200, "Welcome");
}

void TMonitorServer::RefuseLogin(TContextLightClient& context, const std::string& text) {
  context.refused_ = true;
  try {
    if (Hooks.Logout) Hooks.Logout(context);
  } catch (...) {
    // The login's own failure is the one the monitor is told.
    plat::ReportSwallowed("Logout after a refused login");
  }
  Diagnostic(context, "login failed: " + text);
  SendReply(context.Connection(), 500, "Error\n" + text);
  context.Connection().Disconnect();
}

void TMonitorServer::OnLine(plat::EventConnection& connection, const std::string& line) {
  TContextLightClient& context = ContextOf(connection);
  if (context.refused_) return;
  if (!context.logged_in_)
    LoginLine(context, line);
  else if (line.empty())
    IdleCheck(context);
  else
    Dispatch(context, line);
}

void TMonitorServer::OnIdle(plat::EventConnection& connection) {
  TContextLightClient& context = ContextOf(connection);
  if (context.refused_) return;
  if (!context.logged_in_) {
    RefuseLogin(context, "Login timeout");
    return;
  }
  IdleCheck(context);
}

void TMonitorServer::Dispatch(TContextLightClient& context, const std::string& line) {
  for (const TCommandEntry& command : kCommands) {
    size_t n = std::strlen(command.Word);
    if (line.size() < n || strncasecmp(line.c_str(), command.Word, n) != 0) continue;
    if (line.size() > n && line[n] != ' ') continue;
    std::string params = line.size() > n ? line.substr(n + 1) : std::string();
    context.reply_sent_ = false;
    try {
      (this->*command.Run)(context, params);
    } catch (const plat::NetError&) {
      throw;
    } catch (const std::exception& e) {
      DebugWriteFmt("%s; Exception; ID = %s; %s; %s: %s", context.PeerAddress.c_str(), context.IdText.c_str(),
                    context.UserName.c_str(), ExceptionClassName(e).c_str(), e.what());
      // Once the reply line is out, a payload may be half sent: only closing
      // keeps the monitor from misreading the stream.
      if (context.reply_sent_) {
        context.Connection().Disconnect();
        return;
      }
      Reply(context, 500, ExceptionMessage(e));
    } catch (...) {
      // Not one of ours; the class text stands in for the message.
      if (context.reply_sent_) {
        context.Connection().Disconnect();
        return;
      }
      Reply(context, 500, "");
    }
    return;
  }
  SendReply(context.Connection(), 400, "Unknown Command\n" + line);
}

void TMonitorServer::IdleCheck(TContextLightClient& context) {
  if (!TimeoutElapsed(context.LastPollTick.load(), IdleTimeout)) return;
  Diagnostic(context, "kick due to timeout");
  context.Connection().Disconnect();
}

void TMonitorServer::OnError(plat::EventConnection& connection, const std::exception& error) {
  TContextLightClient* context = nullptr;
  if (connection.data.has_value()) context = &ContextOf(connection);
  std::string peer = connection.PeerAddress();
  DebugWriteFmt("%s; Exception; ID = %s; %s; %s: %s", peer.c_str(), context ? context->IdText.c_str() : "",
                context ? context->UserName.c_str() : "", ExceptionClassName(error).c_str(), error.what());
  if (dynamic_cast<const plat::LineTooLong*>(&error) == nullptr) return;
  // The line was dropped unread; say why before the connection closes.
  try {
    if (context != nullptr && !context->logged_in_ && !context->refused_)
      RefuseLogin(*context, error.what());
    else
      SendReply(connection, 500, error.what());
  } catch (const std::exception&) {
    // The peer is gone; the connection closes either way.
  }
}

void TMonitorServer::OnDisconnect(plat::EventConnection& connection) {
  if (!connection.data.has_value()) return;
  TContextLightClient& context = ContextOf(connection);
  {
    std::lock_guard<std::recursive_mutex> hold(list_mu_);
    list_.erase(std::remove(list_.begin(), list_.end(), &context), list_.end());
  }
  if (!context.logged_in_) {
    // Gone in the middle of the login: undo what its login may have linked.
    if (!context.refused_ && Hooks.Logout) Hooks.Logout(context);
    return;
  }
  Diagnostic(context, "disconnect");
  if (Hooks.Logout) Hooks.Logout(context);
}

void TMonitorServer::Poll(TContextLightClient& context, const std::string&) {
  try {
    AnswerPoll(context);
  } catch (...) {
    context.LastPollTick = GetTickCount();
    try {
      if (Hooks.PollDone) Hooks.PollDone(context);
    } catch (const std::exception&) {
      // The Poll's own failure is the one to report.
    }
    throw;
  }
  context.LastPollTick = GetTickCount();
  if (Hooks.PollDone) Hooks.PollDone(context);
}

void TMonitorServer::AnswerPoll(TContextLightClient& context) {
  if (!Dynamic && context.Station() == nullptr) {
    Diagnostic(context, "Kick due to obj delete");
    Reply(context, ceServerDisconnect, "Server disconnect");
    return;
  }
  TClientEvent event;
  if (!context.EventQueue().Pop(event)) {
    // Statuses after the queued events: an alarm raised during a storm of
    // status changes goes ahead of them.
    std::shared_ptr<const std::string> status = Hooks.TakeStatus ? Hooks.TakeStatus(context) : nullptr;
    if (status)
      ReplyStatus(context, *status);
    else if (context.SettingsChanged)
      Reply(context, ceSettingsChanged, "Settings changed");
    else if (context.BackgroundChanged)
      Reply(context, ceBackgroundChanged, "Background changed");
    else if (context.OwnAlarm)
      Reply(context, 202, context.AlarmText());
    else if (context.AlarmActive)
      Reply(context, ceAlarm, context.AlarmText());
    else
      WaitForEvent(context);
    return;
  }
  switch (event.Kind) {
    case ceAlarm:
      context.SetAlarmText(event.Data);
      context.AlarmActive = true;
      Reply(context, context.OwnAlarm ? 202 : 201, event.Data);
      break;
    case ceSettingsChanged:
      context.SettingsChanged = true;
      Reply(context, ceSettingsChanged, "Ok");
      break;
    case ceBackgroundChanged:
      context.BackgroundChanged = true;
      Reply(context, ceBackgroundChanged, "Ok");
      break;
    case ceServerDisconnect:
      Reply(context, ceServerDisconnect, "Server disconnect");
      break;
    case ceMessage:
      Reply(context, ceMessage, event.Data);
      break;
    case ceObjectStatus:
      ReplyStatus(context, event.Data);
      break;
  }
}

void TMonitorServer::ReplyStatus(TContextLightClient& context, const std::string& event) {
  TBufferProtocol data(32);
  data.WriteBuf(event.data(), static_cast<int32_t>(event.size()));
  data.SetPosition(0);
  int32_t id = data.ReadInteger();
  std::string type = data.ReadString();
  // The line and the payload in one write: a storm of statuses costs one
  // send each.
  std::string bytes = TZelKorCmdTCPServer::ReplyBytes(ceObjectStatus, std::to_string(id) + "=" + type);
  uint32_t n = static_cast<uint32_t>(data.Remaining());
  const char head[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  bytes.append(head, sizeof head);
  bytes.append(reinterpret_cast<const char*>(data.Memory() + data.Position()), n);
  context.reply_sent_ = true;
  context.Connection().Write(bytes.data(), bytes.size());
}

void TMonitorServer::WaitForEvent(TContextLightClient& context) {
  plat::EventConnection& connection = context.Connection();
  Reply(context, 200, "Ok");
  // Parked: a line the monitor sends (or sent with the Poll) ends the wait
  // without a reply; an event queued or a status changed from now on, or
  // one that came in just before, wakes it with the 208.
  if (!connection.Park(kPollWait, "208 New event")) return;
  if (context.EventQueue().NotEmpty() || (Hooks.WaitForStatus && !Hooks.WaitForStatus(context))) connection.Wake();
}

void TMonitorServer::Quit(TContextLightClient& context, const std::string&) {
  Diagnostic(context, "Quit");
  Reply(context, 200, "Ok");
  context.Connection().Disconnect();
}

void TMonitorServer::GetBackground(TContextLightClient& context, const std::string&) {
  Diagnostic(context, "GetBackground");
  // Cleared first: a change that comes during the transfer stays pending.
  bool pending = context.BackgroundChanged.exchange(false);
  std::shared_ptr<const std::string> bytes;
  try {
    if (Hooks.Background) bytes = Hooks.Background(context);
  } catch (...) {
    if (pending) context.BackgroundChanged = true;  // not fetched: still to do
    throw;
  }
  Reply(context, 200, "Ok, binary stream follows");
  WritePayload(context.Connection(), bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0);
  Diagnostic(context, "GetBackground done");
}

void TMonitorServer::Alarm(TContextLightClient& context, const std::string& params) {
  context.OwnAlarm = true;
  if (Hooks.Alarm) Hooks.Alarm(context, params);
  Reply(context, 200, "Ok");
}

TClientSettings TMonitorServer::DefaultSettings(TContextLightClient& context) const {
  TClientSettings settings;
  TLightClient* station = context.Station();
  if (Dynamic || station == nullptr) {
    settings.StationId = context.IdText;
    return settings;
  }
  settings.StationId = std::to_string(station->StationIdx());
  settings.AutoStart = station->AutoStartup();
  settings.ConfirmNewAlarm = station->ConfirmNewAlarm();
  settings.StopScreensaver = station->StopScreensaver();
  settings.PopupAlarms = station->PopupOnAlarm();
  settings.AlarmSound = station->PlayAlarmSound();
  settings.PreventExit = station->PreventExit();
  return settings;
}

void TMonitorServer::GetSettings(TContextLightClient& context, const std::string&) {
  Diagnostic(context, "GetSettings");
  // Cleared first: a change that comes while the settings are read stays pending.
  bool pending = context.SettingsChanged.exchange(false);
  TClientSettings s;
  try {
    s = Hooks.Settings ? Hooks.Settings(context) : DefaultSettings(context);
  } catch (...) {
    if (pending) context.SettingsChanged = true;
    throw;
  }
  auto line = [](const char* key, const std::string& value) { return std::string(key) + " = " + value + "\n"; };
  std::string text = line("Clients mode", Dynamic ? "Dynamic" : "Static") + line("Station ID", s.StationId) +
                     line("Auto start", BoolText(s.AutoStart)) +
                     line("Confirm new alarm", BoolText(s.ConfirmNewAlarm)) +
                     line("Stop screensaver", BoolText(s.StopScreensaver)) +
                     line("Popup alarms", BoolText(s.PopupAlarms)) + line("Alarm sound", BoolText(s.AlarmSound)) +
                     line("Prevent exit", BoolText(s.PreventExit)) +
                     "Drawing version = " + std::to_string(s.DrawingVersion);
  Reply(context, 200, text);
  Diagnostic(context, "GetSettings done");
}

void TMonitorServer::Upgrade(TContextLightClient& context, const std::string&) {
  Diagnostic(context, "Upgrade");
  // Opened before the reply, so that a missing file is a 500 the monitor can
  // show rather than a dropped connection.
  std::ifstream file(MonitorExecutable, std::ios::binary);
  if (!file) throw Exception("Cannot open file \"" + MonitorExecutable + "\". " + std::strerror(errno));
  file.seekg(0, std::ios::end);
  std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size < 0 || size > static_cast<std::streamoff>(UINT32_MAX))
    throw Exception("Cannot read file \"" + MonitorExecutable + "\"");
  Reply(context, 200, "Ok, binary stream follows");
  plat::EventConnection& connection = context.Connection();
  uint32_t n = static_cast<uint32_t>(size);
  uint8_t head[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  connection.Write(head, sizeof head);
  std::vector<char> chunk(64 * 1024);
  for (std::streamoff left = size; left > 0;) {
    std::streamsize want = static_cast<std::streamsize>(std::min<std::streamoff>(left, chunk.size()));
    if (!file.read(chunk.data(), want)) throw Exception("File \"" + MonitorExecutable + "\" changed while sent");
    connection.Write(chunk.data(), static_cast<size_t>(want));
    left -= want;
  }
  Diagnostic(context, "Upgrade done");
}

void TMonitorServer::GetClients(TContextLightClient& context, const std::string&) {
  Diagnostic(context, "GetClients");
  TBufferProtocol objects(64);
  int32_t own = -1;
  if (Hooks.VisitClients)
    own = Hooks.VisitClients(context, [&objects](TCustomSysObject& object) { WriteClientsEntry(objects, object); });
  TBufferProtocol stream(64);
  stream.WriteInteger(own);
  stream.WriteBuf(objects.Memory(), objects.GetSize());
  Reply(context, 200, "Ok");
  WritePayload(context.Connection(), stream.Memory(), stream.GetSize());
  Diagnostic(context, "GetClients done");
}

void TMonitorServer::DisarmPartition(TContextLightClient& context, const std::string& params) {
  Diagnostic(context, "DisarmPartition");
  std::string first = params.substr(0, params.find(' '));
  int32_t id = 0;
  if (!TryStrToInt32(first, id)) throw Exception("'" + first + "' is not a valid integer value");
  // Only a mirrored partition that the connection may see can be disarmed.
  bool visible = false;
  if (Hooks.VisitClients)
    Hooks.VisitClients(context, [&visible, id](TCustomSysObject& object) {
      if (object.ID() == id && object.OwnerServiceID() == 4 && object.TypeName() == "Partition") visible = true;
    });
  if (!visible) throw Exception("Unknown partition ID - " + std::to_string(id));
  if (Hooks.DisarmPartition) Hooks.DisarmPartition(context, id);
  Reply(context, 200, "Ok");
  Diagnostic(context, "DisarmPartition done");
}
