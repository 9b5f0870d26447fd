/*
 * Runs the monitor command server on a plat::EventServer: Start routes the server's callbacks to
 * the member handlers, OnConnect greets each caller with the offered version, and OnLine sends
 * each line through the two-step login (ID, then user name and the Login hook) and afterwards
 * through Dispatch to the kCommands table. Every connection carries a shared TContextLightClient
 * in its data slot, and logged-in ones also sit in list_, which QueueToClients and
 * ForEachConnection walk under list_mu_. Poll answers from the connection's event queue first,
 * then statuses and pending flags, and otherwise parks the connection until it is woken. A command
 * that throws gets a 500 unless its reply was already written, in which case the connection is
 * closed.
 */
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
#include "MonitorPayload.h"
#include "MonitorProtocol.h"
#include "MonitorText.h"
#include "NetError.h"
#include "ParadoxObject.h"
#include "ScopeGuard.h"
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

// The length of a payload, then its bytes.
void WritePayload(plat::EventConnection& connection, const void* data, size_t size) {
  std::string head = PayloadHeader(static_cast<uint32_t>(size));
  connection.Write(head.data(), head.size());
  // With size 0 only the length header goes out, so a null data pointer is allowed, as
  // GetBackground passes when there are no plan bytes.
  if (size > 0) connection.Write(data, size);
}

// Unlike Reply, this leaves reply_sent_ alone; it serves the greeting, the login steps, refusals
// and the unknown-command answer.
void SendReply(plat::EventConnection& connection, int code, const std::string& text) {
  std::string bytes = TZelKorCmdTCPServer::ReplyBytes(code, text);
  connection.Write(bytes.data(), bytes.size());
}

const char* BoolText(bool value) { return value ? monitor::kSettingTrue : monitor::kSettingFalse; }

}  // namespace

// Dispatch tries these in this order, case-insensitively; the first word that starts the line and
// is followed by the line's end or a space wins.
const TMonitorServer::TCommandEntry TMonitorServer::kCommands[] = {
    {monitor::kCommandPoll, &TMonitorServer::Poll},
    {monitor::kCommandQuit, &TMonitorServer::Quit},
    {monitor::kCommandGetBackground, &TMonitorServer::GetBackground},
    {monitor::kCommandAlarm, &TMonitorServer::Alarm},
    {monitor::kCommandGetSettings, &TMonitorServer::GetSettings},
    {monitor::kCommandUpgrade, &TMonitorServer::Upgrade},
    {monitor::kCommandGetClients, &TMonitorServer::GetClients},
    {monitor::kCommandDisarmPartition, &TMonitorServer::DisarmPartition},
};

TMonitorServer::~TMonitorServer() { Stop(); }

void TMonitorServer::Start() {
  // A second Start while active does nothing.
  if (active_) return;
  if (MonitorExecutable.empty()) MonitorExecutable = DefaultMonitorExecutablePath();
  // One descriptor per monitor, and some for the database and the core link.
  uint64_t want = MaxConnections + kSpareDescriptors;
  // Worked: MaxConnections 256 plus 256 spare asks for 512 descriptors; if the raised limit stays
  // below that, only a warning is logged and the server still starts.
  uint64_t files = plat::RaiseFileLimit(want);
  if (files < want && Hooks.LogWarning)
    Hooks.LogWarning("The limit on open files (" + std::to_string(files) + ") allows fewer monitors than " +
                     std::to_string(MaxConnections) + "; raise it (ulimit -n, LimitNOFILE=) to " +
                     std::to_string(want));
  server_ = std::make_unique<plat::EventServer>();
  plat::EventServer& server = *server_;
  // Set again so that a Start after StopListening accepts callers.
  accepting_->store(true);
  plat::AcceptFilter stack = TZelKorStack::AcceptFilter();
  // The filter holds its own reference to the flag rather than to this server.
  std::shared_ptr<std::atomic<bool>> accepting = accepting_;
  server.accept_filter = [stack, accepting](const std::string& address, uint16_t port, const std::string& local,
                                             uint16_t local_port) {
    // While StopListening's flag is cleared every caller is refused; otherwise the stack's filter
    // decides, and an empty filter admits everyone.
    if (!accepting->load()) return false;
    return !stack || stack(address, port, local, local_port);
  };
  // A login runs ahead of the Polls of the monitors already logged in: a
  // storm of statuses after a restart must not slow the logins down.
  server.favour_new = true;
  server.max_connections = MaxConnections;
  server.max_line_length = MaxLineLength;
  // Login lines get the short LoginTimeout; CompleteLogin switches the connection to kReadTimeout.
  server.read_timeout = LoginTimeout;
  server.io_threads = IoThreads;
  // A caller above MaxConnections gets the too-many-connections reply directly.
  server.on_max_connections = [](plat::EventConnection& c) {
    DebugWriteFmt("%s; too many connections", c.PeerAddress().c_str());
    SendReply(c, monitor::kReplyTooManyConnections, "Too many connections. Try again later.");
  };
  server.on_connect = [this](plat::EventConnection& c) { OnConnect(c); };
  server.on_line = [this](plat::EventConnection& c, const std::string& line) { OnLine(c, line); };
  server.on_idle = [this](plat::EventConnection& c) { OnIdle(c); };
  server.on_error = [this](plat::EventConnection& c, const std::exception& e) { OnError(c, e); };
  server.on_disconnect = [this](plat::EventConnection& c) { OnDisconnect(c); };
  // The wait after a 200 is part of the Poll: it ends when the wait does.
  server.on_wait_end = [this](plat::EventConnection& c) { ContextOf(c).LastPollTick = GetTickCount(); };
  server.Start(BindAddress, Port);
  // Set only after the server started, so a Start that throws (port taken) leaves the server
  // inactive.
  active_ = true;
}

void TMonitorServer::StopListening() { accepting_->store(false); }

void TMonitorServer::Stop() {
  if (!active_) return;
  // server_ is kept, so BoundPort and the counts still query it after Stop.
  server_->Stop();
  active_ = false;
}

void TMonitorServer::ForEachConnection(const std::function<void(TContextLightClient&)>& fn) {
  // The recursive mutex lets Fn call QueueToClients, which takes list_mu_ again on the same
  // thread.
  std::lock_guard<std::recursive_mutex> hold(list_mu_);
  for (TContextLightClient* context : list_) fn(*context);
}

void TMonitorServer::QueueToClients(uint8_t kind, const std::string& data, TContextLightClient* only) {
  // Checked once up front, so that a bad kind reaches no connection at all.
  if (!IsClientEventKind(kind)) throw EBugCheckError("Unknown client event kind " + std::to_string(kind));
  std::lock_guard<std::recursive_mutex> hold(list_mu_);
  // An Only that is not in list_, such as a connection still in its login, receives nothing.
  for (TContextLightClient* context : list_)
    if (only == nullptr || only == context) context->EventQueue().Push(kind, data);
}

TContextLightClient& TMonitorServer::ContextOf(plat::EventConnection& connection) {
  // The any_cast throws when data holds no context; OnError and OnDisconnect check has_value first
  // for that reason.
  return *std::any_cast<std::shared_ptr<TContextLightClient>&>(connection.data);
}

void TMonitorServer::Diagnostic(TContextLightClient& context, const std::string& what) {
  DebugWriteFmt("%s; %s; ID = %s; %s", context.PeerAddress.c_str(), what.c_str(), context.IdText.c_str(),
                context.UserName.c_str());
}

void TMonitorServer::Reply(TContextLightClient& context, int code, const std::string& text) {
  // Marked before the write, so Dispatch knows that a failure from here on must close the
  // connection rather than add a 500.
  context.reply_sent_ = true;
  SendReply(context.Connection(), code, text);
}

void TMonitorServer::OnConnect(plat::EventConnection& connection) {
  connection.SetWriteTimeout(WriteTimeout);
  // The context goes into the connection before anything else, so ContextOf works in every later
  // callback, including a refusal below.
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
  // Worked: an offered version of 2.5 gives the lines hello, "<version text> 2.5" and the request
  // for the ID.
  SendReply(connection, monitor::kReplyOk,
            std::string(monitor::kTextHello) + "\n" + monitor::kTextVersion + " " + std::to_string(version.Major) +
                "." + std::to_string(version.Minor) + "\n" + monitor::kTextSendId);
}

TOfferedVersion TMonitorServer::OfferedVersion() {
  // Read again only when the file changed: a burst of logins reads it once.
  std::error_code ec;
  // When the file cannot be inspected, ec stays set, the cache is bypassed and version_known_
  // becomes false, so a missing file is read again on every login.
  auto stamp = std::filesystem::last_write_time(MonitorExecutable, ec);
  uintmax_t size = ec ? 0 : std::filesystem::file_size(MonitorExecutable, ec);
  std::lock_guard<std::mutex> hold(version_mu_);
  // The cached version is reused only when the path, time stamp and size all match the last read.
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
    // login_step_ 0 takes the ID line; any later line is the user name, which triggers the mode's
    // Login hook.
    if (context.login_step_ == 0) {
      context.IdText = NormalizeLoginId(line, Dynamic);
      context.login_step_ = 1;
      SendReply(context.Connection(), monitor::kReplyOk, monitor::kTextSendName);
      return;
    }
    if (!IsValidUserName(line)) throw ELoginError("Invalid user name: \"" + line + "\"");
    context.UserName = line;
    context.login_step_ = 2;
    if (Hooks.Login) Hooks.Login(context);
  } catch (const plat::NetError&) {
    // Network failures are left to the caller rather than answered as a refused login.
    throw;
  } catch (const std::exception& e) {
    RefuseLogin(context, ExceptionMessage(e));
    return;
  } catch (...) {
    RefuseLogin(context, TZelKorCmdTCPServer::DefaultReplyText(monitor::kReplyError));
    return;
  }
  // Runs outside the try, so a failure of its own is not turned into a refusal.
  CompleteLogin(context);
}

void TMonitorServer::CompleteLogin(TContextLightClient& context) {
  {
    std::lock_guard<std::recursive_mutex> hold(list_mu_);
    // Listed before logged_in_ is set, so events queued from now on reach the new connection.
    list_.push_back(&context);
  }
  context.logged_in_ = true;
  // Drops the priority that favour_new gives callers still in their login, and lengthens the read
  // timeout from the per-line login limit to kReadTimeout.
  context.Connection().SetFavoured(false);
  context.Connection().SetReadTimeout(kReadTimeout);
  Diagnostic(context, "connect ok");
  SendReply(context.Connection(), monitor::kReplyOk, monitor::kTextWelcome);
}

void TMonitorServer::RefuseLogin(TContextLightClient& context, const std::string& text) {
  // Set first: OnLine and OnIdle then ignore the connection, and OnDisconnect does not call Logout
  // a second time.
  context.refused_ = true;
  try {
    if (Hooks.Logout) Hooks.Logout(context);
  } catch (...) {
    // The login's own failure is the one the monitor is told.
    plat::ReportSwallowed("Logout after a refused login");
  }
  Diagnostic(context, "login failed: " + text);
  SendReply(context.Connection(), monitor::kReplyError, std::string(monitor::kTextError) + "\n" + text);
  context.Connection().Disconnect();
}

void TMonitorServer::OnLine(plat::EventConnection& connection, const std::string& line) {
  TContextLightClient& context = ContextOf(connection);
  // A refused connection may still deliver lines before it closes; they are dropped.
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
    // Worked: with the default LoginTimeout of 1000 ms, a monitor that sends no ID within a second
    // after the greeting is refused with "Login timeout".
    RefuseLogin(context, "Login timeout");
    return;
  }
  IdleCheck(context);
}

void TMonitorServer::Dispatch(TContextLightClient& context, const std::string& line) {
  for (const TCommandEntry& command : kCommands) {
    // Worked: for a command word W, "W abc" runs W with params "abc", a bare "W" gives empty
    // params, and "Wx" matches nothing here.
    size_t n = std::strlen(command.Word);
    if (line.size() < n || strncasecmp(line.c_str(), command.Word, n) != 0) continue;
    if (line.size() > n && line[n] != ' ') continue;
    std::string params = line.size() > n ? line.substr(n + 1) : std::string();
    // Reset for each command, so only this command's own reply decides between a 500 and closing.
    context.reply_sent_ = false;
    try {
      (this->*command.Run)(context, params);
    } catch (const plat::NetError&) {
      // Network failures propagate; the connection cannot be answered anyway.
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
      Reply(context, monitor::kReplyError, ExceptionMessage(e));
    } catch (...) {
      // Not one of ours; the class text stands in for the message.
      if (context.reply_sent_) {
        context.Connection().Disconnect();
        return;
      }
      Reply(context, monitor::kReplyError, "");
    }
    return;
  }
  // A line matching no command gets the unknown-command reply with the line echoed back.
  SendReply(context.Connection(), monitor::kReplyUnknownCommand,
            std::string(monitor::kTextUnknownCommand) + "\n" + line);
}

void TMonitorServer::IdleCheck(TContextLightClient& context) {
  // Worked: LastPollTick at t and a check at t+95000 with IdleTimeout 90000 closes the connection;
  // at t+80000 nothing happens.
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
  // Every error is logged, but only an over-long line gets a reply.
  if (dynamic_cast<const plat::LineTooLong*>(&error) == nullptr) return;
  // The line was dropped unread; say why before the connection closes.
  try {
    // During a login still under way the long line becomes a refusal; otherwise a plain 500 goes
    // out.
    if (context != nullptr && !context->logged_in_ && !context->refused_)
      RefuseLogin(*context, error.what());
    else
      SendReply(connection, monitor::kReplyError, error.what());
  } catch (const std::exception&) {
    // The peer is gone; the connection closes either way.
  }
}

void TMonitorServer::OnDisconnect(plat::EventConnection& connection) {
  if (!connection.data.has_value()) return;
  TContextLightClient& context = ContextOf(connection);
  {
    std::lock_guard<std::recursive_mutex> hold(list_mu_);
    // Removed under the lock first, so QueueToClients and ForEachConnection no longer reach a
    // context that is going away.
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
  // LastPollTick and PollDone run whether the answer succeeds or throws; in the failure path an
  // exception from PollDone is dropped and the Poll's own one is rethrown.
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
  // On success a PollDone failure propagates to Dispatch, which answers it with a 500 only when no
  // reply was sent yet.
  if (Hooks.PollDone) Hooks.PollDone(context);
}

void TMonitorServer::AnswerPoll(TContextLightClient& context) {
  // In Static mode a connection whose station is gone is told the server disconnects.
  if (!Dynamic && context.Station() == nullptr) {
    Diagnostic(context, "Kick due to obj delete");
    Reply(context, monitor::kReplyServerDisconnect, monitor::kTextServerDisconnect);
    return;
  }
  TClientEvent event;
  if (!context.EventQueue().Pop(event)) {
    // Statuses after the queued events: an alarm raised during a storm of
    // status changes goes ahead of them.
    std::shared_ptr<const std::string> status = Hooks.TakeStatus ? Hooks.TakeStatus(context) : nullptr;
    // Settings and background flags are cleared only by GetSettings and GetBackground, so each
    // Poll without queued events repeats that notice until the monitor fetches.
    if (status)
      ReplyStatus(context, *status);
    else if (context.SettingsChanged)
      Reply(context, monitor::kReplySettingsChanged, monitor::kTextSettingsChanged);
    else if (context.BackgroundChanged)
      Reply(context, monitor::kReplyBackgroundChanged, monitor::kTextBackgroundChanged);
    else if (context.OwnAlarm)
      Reply(context, monitor::kReplyOwnAlarm, context.AlarmText());
    else if (context.AlarmActive)
      Reply(context, monitor::kReplyAlarm, context.AlarmText());
    else
      WaitForEvent(context);
    return;
  }
  switch (event.Kind) {
    case ceAlarm:
      // Stored so that later Polls with an empty queue repeat the alarm; the reply code depends on
      // whether this monitor raised it with its own Alarm command.
      context.SetAlarmText(event.Data);
      context.AlarmActive = true;
      Reply(context, context.OwnAlarm ? monitor::kReplyOwnAlarm : monitor::kReplyAlarm, event.Data);
      break;
    case ceSettingsChanged:
      context.SettingsChanged = true;
      Reply(context, monitor::kReplySettingsChanged, monitor::kTextOk);
      break;
    case ceBackgroundChanged:
      context.BackgroundChanged = true;
      Reply(context, monitor::kReplyBackgroundChanged, monitor::kTextOk);
      break;
    case ceServerDisconnect:
      Reply(context, monitor::kReplyServerDisconnect, monitor::kTextServerDisconnect);
      break;
    case ceMessage:
      Reply(context, monitor::kReplyMessage, event.Data);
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
  // The event's data is an Int32 ID, a type name string and the status section, read in that
  // order.
  int32_t id = data.ReadInteger();
  std::string type = data.ReadString();
  // The line and the payload in one write: a storm of statuses costs one
  // send each.
  std::string bytes = TZelKorCmdTCPServer::ReplyBytes(monitor::kReplyObjectStatus,
                                                      std::to_string(id) + monitor::kObjectStatusSeparator + type);
  // Worked: ID 42 and type "Zone" give the reply line "42", separator, "Zone", then a header with
  // the bytes left after the type name, then those bytes.
  uint32_t n = static_cast<uint32_t>(data.Remaining());
  bytes += PayloadHeader(n);
  bytes.append(reinterpret_cast<const char*>(data.Memory() + data.Position()), n);
  // The payload goes out with the line, so a failure afterwards must close the connection, as with
  // Reply.
  context.reply_sent_ = true;
  context.Connection().Write(bytes.data(), bytes.size());
}

void TMonitorServer::WaitForEvent(TContextLightClient& context) {
  plat::EventConnection& connection = context.Connection();
  // The 200 goes out before parking; the eventual 208, if any, is a separate line.
  Reply(context, monitor::kReplyOk, monitor::kTextOk);
  // Parked: a line the monitor sends (or sent with the Poll) ends the wait
  // without a reply; an event queued or a status changed from now on, or
  // one that came in just before, wakes it with the 208.
  static const std::string kNewEventLine =
      std::to_string(monitor::kReplyNewEvent) + " " + monitor::kTextNewEvent;
  if (!connection.Park(kPollWait, kNewEventLine)) return;
  if (context.EventQueue().NotEmpty() || (Hooks.WaitForStatus && !Hooks.WaitForStatus(context))) connection.Wake();
}

void TMonitorServer::Quit(TContextLightClient& context, const std::string&) {
  Diagnostic(context, "Quit");
  Reply(context, monitor::kReplyOk, monitor::kTextOk);
  context.Connection().Disconnect();
}

void TMonitorServer::GetBackground(TContextLightClient& context, const std::string&) {
  Diagnostic(context, "GetBackground");
  // Cleared first: a change that comes during the transfer stays pending.
  bool pending = context.BackgroundChanged.exchange(false);
  std::shared_ptr<const std::string> bytes;
  {
    // Not fetched: still to do.
    plat::OnFailure restore("Keeping the background pending", [&] {
      // Worked: with the flag set and the Background hook throwing, the flag is set again,
      // Dispatch sends a 500, and the next Poll still reports the background change.
      if (pending) context.BackgroundChanged = true;
    });
    if (Hooks.Background) bytes = Hooks.Background(context);
  }
  Reply(context, monitor::kReplyOk, monitor::kTextStreamFollows);
  // With no bytes the monitor receives a zero-length payload.
  WritePayload(context.Connection(), bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0);
  Diagnostic(context, "GetBackground done");
}

void TMonitorServer::Alarm(TContextLightClient& context, const std::string& params) {
  // Set before the hook, so the flag stays set even when the hook throws; later alarm replies then
  // use the own-alarm code.
  context.OwnAlarm = true;
  if (Hooks.Alarm) Hooks.Alarm(context, params);
  Reply(context, monitor::kReplyOk, monitor::kTextOk);
}

TClientSettings TMonitorServer::DefaultSettings(TContextLightClient& context) const {
  TClientSettings settings;
  TLightClient* station = context.Station();
  // Dynamic mode, or a Static connection without a station, gets the login ID and the
  // TClientSettings defaults; DrawingVersion stays -1 in both branches.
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
  {
    plat::OnFailure restore("Keeping the settings pending", [&] {
      if (pending) context.SettingsChanged = true;
    });
    s = Hooks.Settings ? Hooks.Settings(context) : DefaultSettings(context);
  }
  // One "key = value" line each; the reply's last line has no break.
  auto line = [](const char* key, const std::string& value) {
    return std::string(key) + monitor::kSettingSeparator + value;
  };
  // Worked: without a Settings hook in Dynamic mode this yields nine lines, the mode first and a
  // drawing version of -1 last.
  std::string text = line(monitor::kSettingClientsMode, Dynamic ? monitor::kClientsModeDynamic
                                                                : monitor::kClientsModeStatic) + "\n" +
                     line(monitor::kSettingStationId, s.StationId) + "\n" +
                     line(monitor::kSettingAutoStart, BoolText(s.AutoStart)) + "\n" +
                     line(monitor::kSettingConfirmNewAlarm, BoolText(s.ConfirmNewAlarm)) + "\n" +
                     line(monitor::kSettingStopScreensaver, BoolText(s.StopScreensaver)) + "\n" +
                     line(monitor::kSettingPopupAlarms, BoolText(s.PopupAlarms)) + "\n" +
                     line(monitor::kSettingAlarmSound, BoolText(s.AlarmSound)) + "\n" +
                     line(monitor::kSettingPreventExit, BoolText(s.PreventExit)) + "\n" +
                     line(monitor::kSettingDrawingVersion, std::to_string(s.DrawingVersion));
  Reply(context, monitor::kReplyOk, text);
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
  // The size must fit the 32-bit payload length; a failed tellg (negative) or a larger file is a
  // 500 before any reply.
  if (size < 0 || size > static_cast<std::streamoff>(UINT32_MAX))
    throw Exception("Cannot read file \"" + MonitorExecutable + "\"");
  Reply(context, monitor::kReplyOk, monitor::kTextStreamFollows);
  plat::EventConnection& connection = context.Connection();
  std::string head = PayloadHeader(static_cast<uint32_t>(size));
  connection.Write(head.data(), head.size());
  std::vector<char> chunk(64 * 1024);
  // Worked: a 150000-byte file goes out as 65536, 65536 and 18928 bytes.
  for (std::streamoff left = size; left > 0;) {
    std::streamsize want = static_cast<std::streamsize>(std::min<std::streamoff>(left, chunk.size()));
    // The reply is already out here, so this throw makes Dispatch close the connection instead of
    // answering.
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
  // -1 when no VisitClients hook is set.
  stream.WriteInteger(own);
  stream.WriteBuf(objects.Memory(), objects.GetSize());
  Reply(context, monitor::kReplyOk, monitor::kTextOk);
  WritePayload(context.Connection(), stream.Memory(), stream.GetSize());
  Diagnostic(context, "GetClients done");
}

void TMonitorServer::DisarmPartition(TContextLightClient& context, const std::string& params) {
  Diagnostic(context, "DisarmPartition");
  // Only the first space-separated word counts: "12 extra" gives 12, while "abc" is answered with
  // a 500.
  std::string first = params.substr(0, params.find(' '));
  int32_t id = 0;
  if (!TryStrToInt32(first, id)) throw Exception("'" + first + "' is not a valid integer value");
  // Only a mirrored partition that the connection may see can be disarmed.
  bool visible = false;
  if (Hooks.VisitClients)
    Hooks.VisitClients(context, [&visible, id](TCustomSysObject& object) {
      // A match needs the ID, the mirrored owner service and the "Partition" type name together.
      if (object.ID() == id && object.OwnerServiceID() == TParadoxObject::kOwnerServiceId &&
          object.TypeName() == "Partition")
        visible = true;
    });
  // Worked: ID 12 not offered to this connection gives the 500 text "Unknown partition ID - 12",
  // and the DisarmPartition hook is not called.
  if (!visible) throw Exception("Unknown partition ID - " + std::to_string(id));
  if (Hooks.DisarmPartition) Hooks.DisarmPartition(context, id);
  Reply(context, monitor::kReplyOk, monitor::kTextOk);
  Diagnostic(context, "DisarmPartition done");
}
