#pragma once
// The monitor's connection thread: connects and logs in to the panic alarm
// service, fetches a newer program when one is offered, fetches the station
// settings and the plan, then polls for events. It never touches a window:
// every result goes to the sink, which the main window implements by posting
// to its own thread.
//
// The line is shared with the main thread (TMonitorLine). The thread's own
// requests never change LineWanted; its idle wait after a "200" ends at once
// when a main-thread command wants the line or the thread is asked to end.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FileVersion.h"
#include "MonitorLine.h"
#include "MonitorProtocol.h"
#include "UpgradeFile.h"

// The "GetSettings" reply as the main window applies it.
struct TSettingsRecord {
  std::string StationId;
  bool AutoStart = false;
  bool ConfirmNewAlarm = false;
  bool StopScreensaver = false;
  bool PopupAlarms = false;
  bool AlarmSound = false;
  bool PreventExit = false;
  int32_t DrawingVersion = -1;
  bool DynamicMode = false;
};

// One result of a Poll or request, by its reply code: 200 (no alarm), 201 /
// 202 (Text: the alarm), 203 (Settings), 204 (Data: the plan bytes), 206
// (Text: the message), 207 (ObjectId, TypeName, Data: the status section).
struct TConnectEvent {
  int Code = 0;
  std::string Text;
  TSettingsRecord Settings;
  std::string Data;
  int32_t ObjectId = 0;
  std::string TypeName;
};

// Receives the thread's results on the thread; an implementation hands them
// to its own thread.
class TConnectSink {
 public:
  virtual ~TConnectSink() = default;
  // Reason is empty when online.
  virtual void ConnectionState(bool online, const std::string& reason) = 0;
  virtual void ConnectionEvent(TConnectEvent event) = 0;
  // A verified newer program waits at the updater's place.
  virtual void UpgradeDownloaded(TUpgradeOffer offer) = 0;
};

class TConnectThread {
 public:
  static constexpr uint16_t kDefaultPort = monitor::kDefaultPort;
  static constexpr const char* kServerDisconnected = "Server disconnected";
  static constexpr const char* kTerminating = "Terminating";

  // ServerAddress: a host name or address, optionally ":port".
  TConnectThread(TMonitorLine& line, TConnectSink& sink, std::string server_address, std::string station_id);
  // Terminates and waits.
  ~TConnectThread();
  TConnectThread(const TConnectThread&) = delete;
  TConnectThread& operator=(const TConnectThread&) = delete;

  // Set before Start.
  std::string UpdaterPath;
  TFileVersion OwnVersion;
  uint32_t RetryInterval = 30000;  // clock ms between connection attempts
  uint32_t PollWaitLimit = 60000;  // clock ms of one idle wait after "200"
  uint32_t RepeatPause = 250;      // clock ms after a repeated alarm answer

  void Start();
  // Asks the thread to end; its waits end at once. Any thread.
  void Terminate();
  // Waits for the end of the thread.
  void WaitFor();

  // Set by the main window when it needs the plan.
  std::atomic<bool> BackgroundWanted{false};
  bool Online() const { return online_.load(); }
  // The login ID; replaced by every settings reply's "Station ID".
  std::string StationId() const;

 private:
  void Execute();
  void Connect();
  void PollOnce();
  void IdleWait(uint64_t poll_clock);
  void RequestSettings();
  void RequestBackground();
  // True when the verified program is in place and the thread must end.
  bool DownloadUpgrade(TUpgradeOffer offer);
  void SetOnlineState(bool online, const std::string& reason);
  void Quit();

  TMonitorLine& line_;
  TConnectSink& sink_;
  std::string host_;
  uint16_t port_ = kDefaultPort;
  mutable std::mutex id_mutex_;
  std::string station_id_;
  std::atomic<bool> online_{false};
  std::atomic<bool> terminated_{false};
  bool ended_ = false;
  int last_code_ = 0;
  std::string last_text_;
  std::thread thread_;
};

// The offer of the greeting's version line ("Version X.Y") when it is newer
// than Own's major and minor; throws EMonitorError for a line without one.
std::optional<TUpgradeOffer> IsServerVersionNewer(const std::string& line, TFileVersion own);
// The login name of the process, "Unknown" when it cannot be read.
std::string GetWindowsUserName();
// Index of the first line that begins with Key (case-sensitive), -1 when none.
int FindSettingsLine(const std::vector<std::string>& lines, const std::string& key);
// The value of "key = value"; empty when no line begins with Key.
std::string GetSettingsValue(const std::vector<std::string>& lines, const std::string& key);
bool IsDynamicClientsMode(const std::string& value);
