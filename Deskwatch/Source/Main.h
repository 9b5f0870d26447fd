#pragma once
// The monitor's main window and the owner of everything at run time: the
// notification-area icon (or its fallback window), the alarm banner, the
// line to the panic alarm service with its connection thread, and the client
// objects. It turns the thread's results into the visible and audible alarm
// display and sends the user's commands. Hidden at start; another start in
// the session asks it to "show", an installer to "close". Main thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ClientList.h"
#include "ConnectThread.h"
#include "FormBase.h"
#include "MonitorLine.h"
#include "PlanHost.h"
#include "Plugin.h"
#include "UpgradeFile.h"

class QAction;
class QMenu;
class QTimer;
class TBanner;
class TDesktopBus;
class TSettings;
class TSoundOutput;
class TTrayArea;

class TMain : public TFormBase, public TConnectSink {
  Q_OBJECT

 public:
  // Colour numbers of the banner.
  static constexpr uint32_t kBannerOffline = 0xFFFF;
  static constexpr uint32_t kBannerOnline = 0x8000;
  static constexpr uint32_t kBannerAlarm = 128;
  static constexpr uint32_t kLostNoticeMs = 300000;

  struct TParts {
    TSettings* Settings = nullptr;   // the settings window (rows read here)
    TSoundOutput* Sounds = nullptr;  // what plays the sounds
    TDesktopBus* Desktop = nullptr;  // screen saver and session lock
    bool ForceTrayFallback = false;
  };

  // UpdaterPath: where a verified newer program waits for the hand-over.
  // Parts outlive the window; any may be missing (then that part is silent).
  TMain(std::string updater_path, TParts parts);
  explicit TMain(std::string updater_path) : TMain(std::move(updater_path), TParts()) {}
  ~TMain() override;

  // A message from another process of the session: "show" brings the window
  // up, "close" hands over to a waiting updater and ends the program. Other
  // texts are logged and ignored.
  void AppMessageHook(const QString& message);

  // Restores the window from the tray and brings it to the front.
  void ShowFromTray();
  // The offer whose program was verified into UpdaterPath; the hand-over
  // starts nothing without it.
  void SetUpgradeOffer(TUpgradeOffer offer) { offer_ = offer; }
  // Starts the updater with this program's path when a verified file for
  // the offer is there, checked again now; answers whether it started.
  bool HandOverToUpdater();
  // "Prevent exit application": greys the close button, refuses closing.
  void SetPreventExit(bool prevent);

  // Close without asking (session end, installer, upgrade).
  bool AllowClose = false;
  // How the updater is started: detached, no shell, in the program's folder.
  std::function<bool(const std::string& updater, const std::string& program)> StartUpdater;

  // --- Connection ---
  // The line shared with the connection thread.
  TMonitorLine Line;
  // Starts the thread with the settings' "Server address" and "Station
  // identifier" unless one runs; Restart stops a running one first.
  void StartConnection(bool restart);
  // Terminates the thread and waits for its end.
  void StopConnection();
  TConnectThread* Connection() const { return thread_.get(); }
  // Runs on every new thread before it starts (tests shorten its intervals).
  std::function<void(TConnectThread&)> OnThreadCreated;

  // --- Alarm display ---
  void SetOnline(bool value);
  void SetAlarm(bool active, const std::string& text, bool quiet);
  void SetSnoozed(bool value);
  // Asks when "Confirm new alarm" is on, then sends "Alarm " + Text (one
  // line). Throws EMonitorError on a refusal or a busy or lost line.
  void TriggerAlarm(const std::string& text);
  // Sends "DisarmPartition <id>"; throws as TriggerAlarm.
  void DisarmPartition(int32_t partition_id);
  void NotifyConnectionLost();
  // The arming notices of a partition's status change.
  void PartitionChanged(TClientPartition* partition);
  // The alarm text carries an "http://" or "https://" address; ShowAlarmUrl
  // opens it with ShowPage.
  bool HasAlarmUrl() const;
  void ShowAlarmUrl();
  // Opens an alarm's page: in the page window (made at the first address,
  // half the screen wide and four fifths high, centred) with the alarm's
  // caption. Tests put a recorder here.
  std::function<void(const std::string& caption, const std::string& url)> ShowPage;
  // The plan view with its cache and mouse handling.
  TPlanHost& Plan() { return *plan_; }

  bool Online() const { return online_; }
  bool AlarmActive() const { return alarm_active_; }
  bool AlarmQuiet() const { return alarm_quiet_; }
  const std::string& AlarmText() const { return alarm_text_; }
  bool Snoozed() const { return snoozed_; }
  uint32_t BannerColor() const;
  QString BannerText() const;
  bool BannerVisible() const;
  const QString& OfflineReason() const { return offline_reason_; }
  TTrayArea& Tray() { return *tray_; }
  QAction* SnoozeAction() const { return snooze_; }
  QMenu* PopupMenu() const { return menu_; }

  // --- Client objects ---
  TClientList Clients;
  // The plan controls' host object.
  TPlugin& Plugin() { return plugin_; }
  // The drawing-version check of a settings reply: the plan from the cache,
  // a download, or only the client objects again.
  std::function<void(int32_t drawing_version)> DrawingVersionCheck;

  // --- The thread's results (any thread; handled on the main thread) ---
  void ConnectionState(bool online, const std::string& reason) override;
  void ConnectionEvent(TConnectEvent event) override;
  void UpgradeDownloaded(TUpgradeOffer offer) override;

  // The session was locked (the connection stops) or unlocked (it starts).
  void SessionLocked(bool locked);

 signals:
  // The window closed for good: the program ends.
  void Closed();
  // A result of the connection thread was handled (tests wait on it).
  void ConnectionHandled(int code);

 protected:
  bool CloseQuery() override;
  void closeEvent(QCloseEvent* event) override;
  // Minimised, the window leaves the taskbar for the tray.
  void changeEvent(QEvent* event) override;

 private:
  void HandleState(bool online, const std::string& reason);
  TPlanHost::THooks PlanHooks();
  void HandleEvent(const TConnectEvent& event);
  void ApplySettingsRecord(const TSettingsRecord& s);
  bool Flag(const char* row) const;
  void SetBannerColor(uint32_t color);
  void SetBannerText(const QString& text);
  void UpdateBannerState();
  void PlayAlarm();

  std::string updater_path_;
  TParts parts_;
  std::optional<TUpgradeOffer> offer_;
  bool prevent_exit_ = false;

  std::unique_ptr<TConnectThread> thread_;
  TPlugin plugin_{[this] { return thread_.get(); }};
  TBanner* banner_ = nullptr;
  TPlanHost* plan_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* snooze_ = nullptr;
  QAction* settings_action_ = nullptr;
  QAction* exit_ = nullptr;
  std::unique_ptr<TTrayArea> tray_;
  QTimer* lost_timer_ = nullptr;

  bool online_ = false;
  bool alarm_active_ = false;
  bool alarm_quiet_ = false;
  std::string alarm_text_;
  bool snoozed_ = false;
  QString offline_reason_;
  QString offline_since_;
  QString offline_since_reason_;
  uint64_t lost_notice_tick_ = 0;
  bool lost_notice_ever_ = false;
};
