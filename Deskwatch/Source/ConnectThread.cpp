#include "ConnectThread.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Clock.h"
#include "Debug.h"
#include "NetError.h"

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// A whole decimal integer (an optional sign); nullopt otherwise.
std::optional<int64_t> ParseInt(const std::string& text) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

bool StrToBool(const std::string& key, const std::string& text) {
  std::string t = Trim(text);
  if (std::optional<int64_t> v = ParseInt(t)) return *v != 0;
  std::string lower = t;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "true") return true;
  if (lower == "false") return false;
  throw EMonitorError("'" + OneLine(t.substr(0, 64)) + "' is not a valid boolean value (" + key + ")");
}

// Setting Key must be there ("Clients mode" may be missing).
std::string Required(const std::vector<std::string>& lines, const std::string& key) {
  if (FindSettingsLine(lines, key) < 0) throw EMonitorError("Setting \"" + key + "\" missing");
  return GetSettingsValue(lines, key);
}

}  // namespace

std::optional<TUpgradeOffer> IsServerVersionNewer(const std::string& line, TFileVersion own) {
  size_t blank = line.find(' ');
  std::string rest = blank == std::string::npos ? line : line.substr(blank + 1);
  size_t dot = rest.find('.');
  std::optional<int64_t> x = dot == std::string::npos ? std::nullopt : ParseInt(rest.substr(0, dot));
  std::optional<int64_t> y = dot == std::string::npos ? std::nullopt : ParseInt(rest.substr(dot + 1, 6));
  if (!x || !y || *x < 0 || *y < 0) throw EMonitorError("Bad version line: \"" + OneLine(line.substr(0, 64)) + "\"");
  TUpgradeOffer offer{static_cast<uint16_t>(*x), static_cast<uint16_t>(*y)};
  uint32_t offered = uint32_t{offer.Major} * 1000 + offer.Minor;
  uint32_t mine = uint32_t{own.Major} * 1000 + own.Minor;
  if (offered > mine) return offer;
  return std::nullopt;
}

std::string GetWindowsUserName() {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[1024];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr || pw.pw_name[0] == 0)
    return "Unknown";
  return std::string(pw.pw_name).substr(0, 255);
}

int FindSettingsLine(const std::vector<std::string>& lines, const std::string& key) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, key.size(), key) == 0) return static_cast<int>(i);
  return -1;
}

std::string GetSettingsValue(const std::vector<std::string>& lines, const std::string& key) {
  int i = FindSettingsLine(lines, key);
  if (i < 0) return "";
  const std::string& line = lines[static_cast<size_t>(i)];
  // The value starts after the separator, whatever stands there.
  const size_t at = key.size() + sizeof monitor::kSettingSeparator - 1;
  return line.size() > at ? line.substr(at) : "";
}

bool IsDynamicClientsMode(const std::string& value) { return value == monitor::kClientsModeDynamic; }

TConnectThread::TConnectThread(TMonitorLine& line, TConnectSink& sink, std::string server_address,
                               std::string station_id)
    : line_(line), sink_(sink), host_(Trim(server_address)), station_id_(std::move(station_id)) {
  size_t colon = host_.rfind(':');
  if (colon != std::string::npos && host_.find(':') == colon) {
    std::optional<int64_t> p = ParseInt(host_.substr(colon + 1));
    if (p && *p > 0 && *p < 65536) {
      port_ = static_cast<uint16_t>(*p);
      host_.resize(colon);
    }
  }
}

TConnectThread::~TConnectThread() {
  Terminate();
  WaitFor();
}

std::string TConnectThread::StationId() const {
  std::lock_guard<std::mutex> g(id_mutex_);
  return station_id_;
}

void TConnectThread::Start() {
  line_.SetTerminating(false);
  thread_ = std::thread([this] { Execute(); });
}

void TConnectThread::Terminate() {
  terminated_ = true;
  line_.SetTerminating(true);
}

void TConnectThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TConnectThread::SetOnlineState(bool online, const std::string& reason) {
  online_ = online;
  sink_.ConnectionState(online, online ? std::string() : reason);
}

void TConnectThread::Quit() {
  line_.Command(monitor::kCommandQuit, true);
  line_.Client.Disconnect();
}

void TConnectThread::Execute() {
  uint64_t attempt = plat::Clock::Milliseconds() - RetryInterval - 1;
  for (;;) {
    if (terminated_) {
      // A main-thread command holds the line at most one reply time-out.
      std::lock_guard<std::recursive_timed_mutex> lock(line_.LineLock);
      try {
        if (line_.Client.Connected()) Quit();
      } catch (const std::exception&) {
        // Leaving anyway.
      }
      line_.Client.Disconnect();
      SetOnlineState(false, kTerminating);
      return;
    }
    try {
      // A main-thread command goes first.
      if (line_.LineWanted() > 0) line_.WaitLineFree(line_.LockTimeout);
      if (terminated_) continue;
      uint64_t now = plat::Clock::Milliseconds();
      if (now - attempt > RetryInterval) {
        std::lock_guard<std::recursive_timed_mutex> lock(line_.LineLock);
        attempt = plat::Clock::Milliseconds();
        if (!line_.Client.Connected()) Connect();
        if (ended_) return;
      }
      if (online_) {
        PollOnce();
      } else if (line_.LineWanted() == 0) {
        uint64_t since = plat::Clock::Milliseconds() - attempt;
        uint32_t left = since > RetryInterval ? 1 : static_cast<uint32_t>(RetryInterval - since + 1);
        line_.Pause(std::min<uint32_t>(left, 1000));
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::recursive_timed_mutex> lock(line_.LineLock);
      DebugWriteFmt("Connection lost: %s", e.what());
      SetOnlineState(false, e.what());
      line_.Client.Abort();
      last_code_ = 0;
      last_text_.clear();
    }
  }
}

void TConnectThread::Connect() {
  line_.Client.Host = host_;
  line_.Client.Port = port_;
  line_.Client.Connect();
  line_.Client.Socket().SetNoDelay(true);
  TMonitorReply greeting = line_.ReadReply(false, line_.ReplyTimeout);
  if (greeting.Code != monitor::kReplyOk) throw EMonitorError(greeting.Text());
  if (greeting.Lines.size() < 2) throw EMonitorError("Greeting without a version line");
  std::optional<TUpgradeOffer> offer = IsServerVersionNewer(greeting.Lines[1], OwnVersion);
  line_.Command(StationId(), true);
  line_.Command(GetWindowsUserName(), true);
  if (offer && DownloadUpgrade(*offer)) {
    Quit();
    SetOnlineState(false, kTerminating);
    ended_ = true;
    return;
  }
  last_code_ = 0;
  last_text_.clear();
  RequestSettings();
  DebugWriteFmt("Online: logged in to %s:%u", host_.c_str(), port_);
  SetOnlineState(true, "");
}

bool TConnectThread::DownloadUpgrade(TUpgradeOffer offer) {
  uint32_t key = (uint32_t{offer.Major} << 16) | offer.Minor;
  if (line_.RefusedUpgrade.load() == key) return false;
  std::lock_guard<std::recursive_timed_mutex> lock(line_.LineLock);
  line_.Command(monitor::kCommandUpgrade, true);
  std::string bytes = line_.ReadPayload(static_cast<uint32_t>(kMaxUpgradeFileSize));
  std::string why;
  if (UpdaterPath.empty() || !StoreUpgradeFile(UpdaterPath, bytes, offer, OwnVersion, &why)) {
    DebugWriteFmt("Upgrade to %u.%u refused, going on with this version: %s", offer.Major, offer.Minor, why.c_str());
    line_.RefusedUpgrade = key;
    return false;
  }
  DebugWriteFmt("Upgrade to %u.%u downloaded", offer.Major, offer.Minor);
  sink_.UpgradeDownloaded(offer);
  return true;
}

void TConnectThread::RequestSettings() {
  std::lock_guard<std::recursive_timed_mutex> lock(line_.LineLock);
  TMonitorReply reply = line_.Command(monitor::kCommandGetSettings, false);
  // A refusal says more than the settings it lacks.
  if (reply.Code >= monitor::kFirstRefusal) throw EMonitorError(reply.Text());
  const std::vector<std::string>& lines = reply.Lines;
  TConnectEvent ev;
  ev.Code = monitor::kReplySettingsChanged;
  if (FindSettingsLine(lines, monitor::kSettingStationId) >= 0) {
    std::lock_guard<std::mutex> g(id_mutex_);
    station_id_ = GetSettingsValue(lines, monitor::kSettingStationId);
  }
  auto flag = [&lines](const char* key) { return StrToBool(key, Required(lines, key)); };
  TSettingsRecord& s = ev.Settings;
  s.StationId = StationId();
  s.AutoStart = flag(monitor::kSettingAutoStart);
  s.ConfirmNewAlarm = flag(monitor::kSettingConfirmNewAlarm);
  s.StopScreensaver = flag(monitor::kSettingStopScreensaver);
  s.PopupAlarms = flag(monitor::kSettingPopupAlarms);
  s.AlarmSound = flag(monitor::kSettingAlarmSound);
  s.PreventExit = flag(monitor::kSettingPreventExit);
  std::optional<int64_t> version = ParseInt(Required(lines, monitor::kSettingDrawingVersion));
  if (!version || *version < INT32_MIN || *version > INT32_MAX) throw EMonitorError("Bad drawing version");
  s.DrawingVersion = static_cast<int32_t>(*version);
  s.DynamicMode = IsDynamicClientsMode(GetSettingsValue(lines, monitor::kSettingClientsMode));
  sink_.ConnectionEvent(std::move(ev));
}

void TConnectThread::RequestBackground() {
  std::lock_guard<std::recursive_timed_mutex> lock(line_.LineLock);
  line_.Command(monitor::kCommandGetBackground, true);
  TConnectEvent ev;
  ev.Code = monitor::kReplyBackgroundChanged;
  ev.Data = line_.ReadPayload(TMonitorLine::kMaxPlanPayload);
  BackgroundWanted = false;
  sink_.ConnectionEvent(std::move(ev));
}

void TConnectThread::PollOnce() {
  if (BackgroundWanted) RequestBackground();
  bool repeated = false;
  {
    std::lock_guard<std::recursive_timed_mutex> lock(line_.LineLock);
    TMonitorReply reply = line_.Command(monitor::kCommandPoll, false);
    int code = reply.Code;
    std::string text = Trim(reply.Text());
    uint64_t poll_clock = plat::Clock::Milliseconds();
    switch (code) {
      case monitor::kReplySettingsChanged:
        RequestSettings();
        break;
      case monitor::kReplyBackgroundChanged:
        RequestBackground();
        break;
      case monitor::kReplyServerDisconnect:
        // The service is going: it may close before it answers the Quit.
        try {
          Quit();
        } catch (const std::exception& e) {
          DebugWriteFmt("Quit after server disconnect: %s", e.what());
        }
        line_.Client.Disconnect();
        SetOnlineState(false, kServerDisconnected);
        last_code_ = 0;
        last_text_.clear();
        return;
      case monitor::kReplyMessage: {
        TConnectEvent ev;
        ev.Code = monitor::kReplyMessage;
        ev.Text = text;
        sink_.ConnectionEvent(std::move(ev));
        break;
      }
      case monitor::kReplyObjectStatus: {
        TConnectEvent ev;
        ev.Code = monitor::kReplyObjectStatus;
        ev.Data = line_.ReadPayload(TMonitorLine::kMaxStatusPayload);
        size_t eq = text.find(monitor::kObjectStatusSeparator);
        std::optional<int64_t> id = eq == std::string::npos ? std::nullopt : ParseInt(text.substr(0, eq));
        if (!id || *id < INT32_MIN || *id > INT32_MAX)
          throw EMonitorError("Bad object status: \"" + OneLine(text.substr(0, 64)) + "\"");
        ev.ObjectId = static_cast<int32_t>(*id);
        ev.TypeName = text.substr(eq + 1, 255);
        sink_.ConnectionEvent(std::move(ev));
        break;
      }
      default:
        break;
    }
    if (code != last_code_ || text != last_text_) {
      if (code == monitor::kReplyOk || code == monitor::kReplyAlarm || code == monitor::kReplyOwnAlarm) {
        TConnectEvent ev;
        ev.Code = code;
        if (code != monitor::kReplyOk) ev.Text = text;
        sink_.ConnectionEvent(std::move(ev));
      }
    } else if (code != monitor::kReplyOk) {
      repeated = true;
    }
    last_code_ = code;
    last_text_ = text;
    if (code == monitor::kReplyOk) IdleWait(poll_clock);
  }
  // An alarm answers every Poll at once; no need to ask again at full speed.
  if (repeated && !terminated_) line_.Pause(RepeatPause);
}

void TConnectThread::IdleWait(uint64_t poll_clock) {
  for (;;) {
    if (!line_.Client.Connected()) throw EMonitorError("Connection lost");
    if (line_.Client.WaitForInput(150, &line_.Waker()) == plat::WaitResult::kReadable) {
      line_.ReadReply(false, line_.ReplyTimeout);  // the "208"
      return;
    }
    if (plat::Clock::Milliseconds() - poll_clock > PollWaitLimit) return;
    if (terminated_ || line_.LineWanted() > 0 || BackgroundWanted) return;
  }
}
