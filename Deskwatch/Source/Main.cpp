#include "Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "Banner.h"
#include "Browser.h"
#include "PlanFit.h"
#include "PlanHost.h"
#include "ZelkorVektPanel.h"
#include "Clock.h"
#include "CmdLine.h"
#include "Debug.h"
#include "DesktopBus.h"
#include "DeskwatchPaths.h"
#include "LightClient.h"
#include "MonitorProtocol.h"
#include "Settings.h"
#include "SoundOutput.h"
#include "TrayArea.h"
#include "VistaDialogs.h"

namespace {

constexpr const char* kAlarmHint = "ALARM! ALARM! ALARM!";

QString Now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); }
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

TMain::TMain(std::string updater_path, TParts parts) : updater_path_(std::move(updater_path)), parts_(parts) {
  StartUpdater = [](const std::string& updater, const std::string& program) {
    return QProcess::startDetached(QString::fromStdString(updater), {QString::fromStdString(program)},
                                   QString::fromStdString(FolderOf(program)));
  };
  ShowPage = [](const std::string& caption, const std::string& url) {
    if (!TBrowser::Admits(url)) return;
    TBrowser* browser = TBrowser::Instance();
    if (browser == nullptr) {
      browser = TBrowser::Create();
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const QSize size(area.width() - area.width() / 2, area.height() - area.height() / 5);
        browser->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
      }
    }
    browser->setWindowTitle(Q(caption));
    browser->Navigate(url);
  };
  // Ending the desktop session closes the monitor even when exit is prevented.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { AllowClose = true; });
  setWindowTitle("Deskwatch");
  setMinimumSize(600, 450);
  resize(600, 450);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  banner_ = new TBanner(this);
  layout->addWidget(banner_);
  plan_ = new TPlanHost(this, TPlanCache::DefaultPath(), PlanHooks());
  layout->addWidget(&plan_->View(), 1);
  connect(banner_, &TBanner::Clicked, this, [this] {
    if (HasAlarmUrl()) ShowAlarmUrl();
  });

  menu_ = new QMenu(this);
  snooze_ = menu_->addAction("Snooze");
  snooze_->setObjectName("miSnoozeAlarm");
  snooze_->setEnabled(false);
  snooze_->setVisible(false);
  menu_->addSeparator();
  settings_action_ = menu_->addAction("Settings..");
  settings_action_->setObjectName("miSettings");
  exit_ = menu_->addAction("Exit");
  exit_->setObjectName("miExit");
  connect(snooze_, &QAction::triggered, this, [this] { SetSnoozed(true); });
  connect(exit_, &QAction::triggered, this, [this] { close(); });
  connect(settings_action_, &QAction::triggered, this, [this] {
    RunGuarded([this] {
      if (parts_.Settings == nullptr) return;
      if (parts_.Settings->isVisible()) {
        parts_.Settings->raise();
        return;
      }
      QString address = parts_.Settings->ServerAddress(), ident = parts_.Settings->StationIdent();
      parts_.Settings->Execute(this);
      if (address != parts_.Settings->ServerAddress() || ident != parts_.Settings->StationIdent())
        StartConnection(true);
    });
  });
  connect(menu_, &QMenu::aboutToShow, this, [this] { exit_->setEnabled(!Flag("erPreventExit")); });

  tray_ = std::make_unique<TTrayArea>(menu_, parts.ForceTrayFallback);
  connect(tray_.get(), &TTrayArea::Activated, this, [this] {
    if (parts_.Settings != nullptr && parts_.Settings->isVisible())
      parts_.Settings->raise();
    else
      ShowFromTray();
  });
  lost_timer_ = new QTimer(this);
  lost_timer_->setSingleShot(true);
  connect(lost_timer_, &QTimer::timeout, this, [this] {
    if (!online_) NotifyConnectionLost();
  });
  if (parts_.Desktop != nullptr) connect(parts_.Desktop, &TDesktopBus::LockedChanged, this, &TMain::SessionLocked);

  Clients.OnPartitionChanged = [this](TClientPartition* p) { PartitionChanged(p); };
  DrawingVersionCheck = [this](int32_t version) { plan_->CheckDrawingVersion(version); };

  banner_->SetColor(kBannerOffline);
  banner_->SetText("Offline");
  lost_notice_tick_ = plat::Clock::Milliseconds();
  tray_->SetHint("Offline");
  UpdateBannerState();
}

TMain::~TMain() { StopConnection(); }

void TMain::AppMessageHook(const QString& message) {
  RunGuarded([&] {
    if (message == "show") {
      ShowFromTray();
    } else if (message == "close") {
      DebugWrite("Asked to close by another start");
      HandOverToUpdater();
      AllowClose = true;
      close();
    } else {
      DebugWriteFmt("Unknown session message ignored: %s", message.left(64).toUtf8().constData());
    }
  });
}

void TMain::ShowFromTray() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  DebugWrite("Main window shown");
}

bool TMain::HandOverToUpdater() {
  if (!offer_) return false;
  std::string why;
  if (!VerifyUpgradeFile(updater_path_, *offer_, OwnFileVersion(), &why)) {
    DebugWrite(why);
    return false;
  }
  bool started = StartUpdater(updater_path_, GetCmdLineArg(0));
  DebugWriteFmt("Updater %s", started ? "started" : "did not start");
  return started;
}

void TMain::SetPreventExit(bool prevent) {
  prevent_exit_ = prevent;
  SetCloseEnabled(!prevent);
  exit_->setEnabled(!prevent);
}

bool TMain::CloseQuery() {
  if (AllowClose) return true;
  if (prevent_exit_) return false;
  return ShowTaskDialog(this, "Confirmation", "You are about to close Deskwatch", "Are you sure?", kTaskIconQuestion,
                        tdbYes | tdbNo) == mrYes;
}

void TMain::closeEvent(QCloseEvent* event) {
  TFormBase::closeEvent(event);
  if (!event->isAccepted()) return;
  StopConnection();
  plan_->UnloadPlan();
  if (parts_.Settings != nullptr) parts_.Settings->FreeSounds();
  emit Closed();
}

void TMain::changeEvent(QEvent* event) {
  TFormBase::changeEvent(event);
  // Hidden only after the state change is through, so the platform window
  // is withdrawn rather than left iconic.
  if (event->type() == QEvent::WindowStateChange && isMinimized())
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isMinimized()) hide();
        },
        Qt::QueuedConnection);
}

// --- Connection ---

void TMain::StartConnection(bool restart) {
  if (restart) StopConnection();
  if (thread_) return;
  std::string address = parts_.Settings ? parts_.Settings->ServerAddress().toStdString() : "127.0.0.1";
  std::string ident = parts_.Settings ? parts_.Settings->StationIdent().toStdString() : monitor::kStationIdByAddress;
  plan_->SetOwner(address, ident);
  thread_ = std::make_unique<TConnectThread>(Line, *this, address, ident);
  thread_->UpdaterPath = updater_path_;
  thread_->OwnVersion = OwnFileVersion();
  if (OnThreadCreated) OnThreadCreated(*thread_);
  thread_->Start();
}

void TMain::StopConnection() {
  if (!thread_) return;
  thread_->Terminate();
  thread_->WaitFor();
  thread_.reset();
}

void TMain::ConnectionState(bool online, const std::string& reason) {
  QMetaObject::invokeMethod(
      this, [this, online, reason] { HandleState(online, reason); }, Qt::QueuedConnection);
}

void TMain::ConnectionEvent(TConnectEvent event) {
  auto shared = std::make_shared<TConnectEvent>(std::move(event));
  QMetaObject::invokeMethod(
      this, [this, shared] { HandleEvent(*shared); }, Qt::QueuedConnection);
}

void TMain::UpgradeDownloaded(TUpgradeOffer offer) {
  QMetaObject::invokeMethod(
      this,
      [this, offer] {
        SetUpgradeOffer(offer);
        if (HandOverToUpdater()) {
          AllowClose = true;
          close();
          return;
        }
        // Without the updater this monitor stays: with its own version.
        Line.RefusedUpgrade = (uint32_t{offer.Major} << 16) | offer.Minor;
        StartConnection(true);
      },
      Qt::QueuedConnection);
}

void TMain::SessionLocked(bool locked) {
  DebugWriteFmt("Session %s", locked ? "locked" : "unlocked");
  if (locked)
    StopConnection();
  else
    StartConnection(false);
}

void TMain::HandleState(bool online, const std::string& reason) {
  offline_reason_ = Q(reason);
  SetOnline(online);
  if (!online) {
    tray_->SetHint(offline_reason_);
    if (parts_.Settings != nullptr && reason.find("Employee number not valid!") != std::string::npos)
      parts_.Settings->SetCaption("erStationIdent", "Employee number");
  }
  emit ConnectionHandled(online ? 1 : 0);
}

void TMain::HandleEvent(const TConnectEvent& event) {
  RunGuarded([&] {
    switch (event.Code) {
      case monitor::kReplyOk:
        SetAlarm(false, "", false);
        break;
      case monitor::kReplyAlarm:
      case monitor::kReplyOwnAlarm:
        SetAlarm(true, event.Text, event.Code == monitor::kReplyOwnAlarm);
        break;
      case monitor::kReplySettingsChanged:
        ApplySettingsRecord(event.Settings);
        break;
      case monitor::kReplyBackgroundChanged:
        plan_->LoadBackground(event.Data);
        break;
      case monitor::kReplyMessage:
        if (parts_.Sounds != nullptr && parts_.Settings != nullptr &&
            parts_.Settings->Text("erSoundAlarmEvent") != kNoSound && parts_.Sounds->Loaded(TSoundSlot::Alarm))
          parts_.Sounds->Play(TSoundSlot::Alarm, false);
        InfoBox(this, "You have received an important message:\r\n\r\n" + Q(event.Text));
        break;
      case monitor::kReplyObjectStatus:
        Clients.ApplyObjectStatus(event.ObjectId, event.Data);
        break;
      default:
        break;
    }
  });
  emit ConnectionHandled(event.Code);
}

void TMain::ApplySettingsRecord(const TSettingsRecord& s) {
  if (TSettings* settings = parts_.Settings) {
    settings->SetText("erStationIdent", Q(s.StationId));
    settings->SetFlag("erAutoStart", s.AutoStart);
    settings->SetFlag("erConfirmAlarm", s.ConfirmNewAlarm);
    settings->SetFlag("erStopScreensaver", s.StopScreensaver);
    settings->SetFlag("erPopupOnAlarm", s.PopupAlarms);
    settings->SetFlag("erPreventExit", s.PreventExit);
    settings->SetText("erSoundAlarmEvent", s.AlarmSound ? kDefaultSound : kNoSound);
    if (s.DynamicMode) settings->SetCaption("erStationIdent", "Employee number");
    settings->SaveSettings();
    settings->ApplySettings();
  }
  if (DrawingVersionCheck) DrawingVersionCheck(s.DrawingVersion);
}

bool TMain::Flag(const char* row) const { return parts_.Settings != nullptr && parts_.Settings->Flag(row); }

// --- Alarm display ---

uint32_t TMain::BannerColor() const { return banner_->Color(); }
QString TMain::BannerText() const { return banner_->Text(); }
bool TMain::BannerVisible() const { return !banner_->isHidden(); }

void TMain::SetBannerColor(uint32_t color) { banner_->SetColor(color); }
void TMain::SetBannerText(const QString& text) { banner_->SetText(text); }

void TMain::UpdateBannerState() {
  banner_->SetState(alarm_active_, online_);
  // An alarm, or the lost connection, keeps the banner up.
  banner_->setVisible(alarm_active_ || !online_);
}

void TMain::SetOnline(bool value) {
  if (online_ == value) return;
  online_ = value;
  plan_->View().SetOnline(value);
  tray_->SetIconIndex(alarm_active_ && !snoozed_ ? 2 : (value ? 1 : 0));
  if (!alarm_active_) SetBannerColor(value ? kBannerOnline : kBannerOffline);
  snooze_->setVisible(value);
  snooze_->setEnabled(value && alarm_active_ && !snoozed_);
  if (value) {
    tray_->SetHint(alarm_active_ ? QString(kAlarmHint) + "\r\n" + Q(AlarmCaption(alarm_text_)) : "Online");
    tray_->HideBalloon();
    lost_timer_->stop();
  } else {
    offline_since_ = Now();
    offline_since_reason_ = offline_reason_;
    tray_->SetHint("Offline");
    uint64_t since = plat::Clock::Milliseconds() - lost_notice_tick_;
    if (lost_notice_ever_ && since <= kLostNoticeMs)
      lost_timer_->start(static_cast<int>(plat::Clock::ToReal(kLostNoticeMs).count() / 1000000));
    else
      NotifyConnectionLost();
    if (!alarm_active_) SetBannerText("Offline");
  }
  UpdateBannerState();
  // Plan objects draw the connection state: let them look again.
  for (TCustomSysObject* o : std::vector<TCustomSysObject*>(Clients.Objects()))
    if (auto* c = dynamic_cast<IClientObject*>(o); c && !dynamic_cast<TClientService*>(o)) c->SignalStatusChange();
}

void TMain::NotifyConnectionLost() {
  lost_notice_tick_ = plat::Clock::Milliseconds();
  lost_notice_ever_ = true;
  if (!isVisible()) {
    QString reason = offline_since_reason_;
    reason.replace("\r\n", " - ");
    tray_->ShowBalloon("Deskwatch", offline_since_ + "\r\nConnection to server lost!\r\n" + reason,
                       QSystemTrayIcon::Warning, 60000);
  }
  if (parts_.Sounds != nullptr && parts_.Sounds->Loaded(TSoundSlot::LostConnection))
    parts_.Sounds->Play(TSoundSlot::LostConnection, false);
}

void TMain::PlayAlarm() {
  if (parts_.Sounds == nullptr || !parts_.Sounds->Loaded(TSoundSlot::Alarm)) return;
  // The alarm sound takes over from a notice that is still playing.
  parts_.Sounds->StopAll();
  parts_.Sounds->Play(TSoundSlot::Alarm, true);
}

void TMain::SetAlarm(bool active, const std::string& text, bool quiet) {
  if (text == alarm_text_ && active == alarm_active_) return;
  alarm_quiet_ = quiet;
  alarm_active_ = active;
  alarm_text_ = text;
  snooze_->setEnabled(active && online_ && !snoozed_);
  if (active) {
    QString caption = Q(AlarmCaption(text));
    tray_->SetHint(QString(kAlarmHint) + "\r\n" + caption);
    SetBannerText(caption);
    if (!snoozed_) {
      tray_->SetIconIndex(2);
      tray_->StartCycling();
    }
    if (!quiet) {
      if (!snoozed_) PlayAlarm();
      if (!snoozed_ && Flag("erPopupOnAlarm")) {
        ShowFromTray();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        show();
      }
      if (!isVisible()) tray_->ShowBalloon(kAlarmHint, Now() + "\r\n" + caption, QSystemTrayIcon::Critical, 60000);
      tray_->RaiseFallback();
      if (Flag("erStopScreensaver") && parts_.Desktop != nullptr) parts_.Desktop->SimulateUserActivity();
    }
    SetBannerColor(kBannerAlarm);
    banner_->setCursor(HasAlarmUrl() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (HasAlarmUrl() && !snoozed_) ShowAlarmUrl();
  } else {
    banner_->setCursor(Qt::ArrowCursor);
    plan_->ActivateStationScheme();
    if (Flag("erPopupOnAlarm")) hide();
    tray_->StopCycling();
    tray_->SetIconIndex(online_ ? 1 : 0);
    tray_->SetHint(online_ ? "Online" : "Offline");
    SetBannerColor(online_ ? kBannerOnline : kBannerOffline);
    SetBannerText(online_ ? "Online" : "Offline");
    tray_->HideBalloon();
    if (parts_.Sounds != nullptr) parts_.Sounds->StopAll();
    alarm_quiet_ = false;
    SetSnoozed(false);
  }
  UpdateBannerState();
}

void TMain::SetSnoozed(bool value) {
  if (snoozed_ == value) return;
  snoozed_ = value;
  if (value) {
    if (parts_.Sounds != nullptr) parts_.Sounds->StopAll();
    tray_->StopCycling();
    tray_->SetIconIndex(2);
    snooze_->setEnabled(false);
    banner_->update();
  } else {
    snooze_->setEnabled(alarm_active_ && online_);
  }
}

void TMain::TriggerAlarm(const std::string& text) {
  if (Flag("erConfirmAlarm") &&
      ShowTaskDialog(this, "Warning!", "You are about to trigger an alarm!", "Are you sure?", kTaskIconAlarm,
                     tdbYes | tdbNo) != mrYes)
    return;
  TLineCommand hold(Line);
  Line.Command(std::string(monitor::kCommandAlarm) + " " + OneLine(text), true);
}

void TMain::DisarmPartition(int32_t partition_id) {
  TLineCommand hold(Line);
  Line.Command(std::string(monitor::kCommandDisarmPartition) + " " + std::to_string(partition_id), true);
}

void TMain::PartitionChanged(TClientPartition* partition) {
  constexpr uint8_t kArmed = TClientPartition::kStatusAArmed, kArming = TClientPartition::kStatusBExitDelay;
  uint8_t a = partition->StatusA(), b = partition->StatusB();
  QString name = Q(partition->Name());
  if (!(partition->PrevStatusB & kArming) && !(a & kArmed) && (b & kArming)) {
    plan_->ShowArmingPartition(partition->ID());
    if (!isVisible())
      tray_->ShowBalloon("Deskwatch", Now() + "\r\nPartition \"" + name + "\" is now arming!", QSystemTrayIcon::Warning,
                         60000);
    if (parts_.Sounds != nullptr && parts_.Sounds->Loaded(TSoundSlot::Ding)) parts_.Sounds->Play(TSoundSlot::Ding, false);
  } else if (!isVisible() && (partition->PrevStatusB & kArming) && !(a & kArmed) && !(b & kArming)) {
    tray_->ShowBalloon("Deskwatch", Now() + "\r\nArming partition \"" + name + "\" was canceled!",
                       QSystemTrayIcon::Information, 60000);
  }
  partition->PrevStatusA = a;
  partition->PrevStatusB = b;
}

// --- Plan ---

bool TMain::HasAlarmUrl() const {
  const std::string url = AlarmUrl(alarm_text_);
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

void TMain::ShowAlarmUrl() {
  if (ShowPage) ShowPage(AlarmCaption(alarm_text_), AlarmUrl(alarm_text_));
}

TPlanHost::THooks TMain::PlanHooks() {
  TPlanHost::THooks h;
  h.Clients = &Clients;
  h.Online = [this] { return online_; };
  h.LastDrawingVersion = [this] { return parts_.Settings ? parts_.Settings->LastDrawingVersion : -1; };
  h.StoreLastDrawingVersion = [this](int32_t v) {
    if (parts_.Settings == nullptr) return;
    try {
      parts_.Settings->StoreLastDrawingVersion(v);
    } catch (const std::exception& e) {
      DebugWriteFmt("Drawing version not stored: %s", e.what());
    }
  };
  h.RequestBackground = [this] {
    if (thread_) thread_->BackgroundWanted = true;
  };
  h.LoadClients = [this] { Clients.LoadClients(Line); };
  h.TrayHint = [this](const std::string& text) { tray_->SetHint(Q(text)); };
  h.TriggerAlarm = [this](const std::string& text) { TriggerAlarm(text); };
  h.Snooze = [this] { SetSnoozed(true); };
  h.ConfirmDisarm = [this](const std::string& name) {
    return ShowTaskDialog(this, "Confirmation", "You are about to cancel arming of partition \"" + Q(name) + "\"",
                          "Are you sure?", kTaskIconQuestion, tdbYes | tdbNo) == mrYes;
  };
  h.DisarmPartition = [this](int32_t id) { DisarmPartition(id); };
  h.HideMainWindow = [this] { hide(); };
  h.ShowPopupMenu = [this](QPoint at) { menu_->popup(at); };
  h.FitMainWindow = [this] {
    if (QScreen* screen = this->screen()) setGeometry(MainWindowRectForScreen(screen->availableSize()));
  };
  return h;
}
