// The main window's alarm display, driven by the results the connection
// thread reports: banner, tray (here its fallback window: the offscreen
// platform has no tray host), sounds, snooze and the connection-lost notice.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "Clock.h"
#include "DesktopBus.h"
#include "ParadoxPartition.h"
#include "DeskwatchTestKit.h"
#include "FakeSounds.h"
#include "Main.h"
#include "Settings.h"
#include "TrayArea.h"
#include "TrayFallback.h"
#include "VistaDialogs.h"

namespace {

// The desktop session as the tests drive it.
class TFakeDesktop : public TDesktopBus {
 public:
  // Counts the calls, so the test at the end can check that only an alarm rung while
  // erStopScreensaver is set keeps the screen saver off: the first 201 makes it 1, the second 201
  // after the flag is cleared leaves it at 1.
  void SimulateUserActivity() override { ++activity; }
  // Emits LockedChanged as the desktop session would; the test below expects locking to drop the
  // connection thread and unlocking to start it again.
  void Lock(bool locked) { emit LockedChanged(locked); }
  int activity = 0;
};

class AlarmDisplayTest : public ::testing::Test {
 protected:
  AlarmDisplayTest() {
    // With erConfirmAlarm set, TriggerAlarm first asks "Are you sure?" through the dialog hook;
    // the employee-number test answers it with No, then Yes.
    settings_.SetFlag("erPopupOnAlarm", false);
    settings_.SetFlag("erConfirmAlarm", true);
    // The fake sounds report these three slots as loaded; their plays are what the tests read back
    // from sounds_.log.
    sounds_.loaded = {TSoundSlot::LostConnection, TSoundSlot::Alarm, TSoundSlot::Ding};
    TMain::TParts parts;
    parts.Settings = &settings_;
    parts.Sounds = &sounds_;
    parts.Desktop = &desktop_;
    // The window is built on the fixture's own settings, sounds and desktop, so every effect of an
    // event lands where a test can look at it.
    main_ = std::make_unique<TMain>(home_.Updater(), parts);
    main_->ShowPage = [this](const std::string& caption, const std::string& url) {
      pages.push_back(caption + "|" + url);
    };
    // Each dialog is logged as "Instruction|Content" and answered with answer, so a test picks the
    // button before the call that asks.
    SetDialogHook([this](const TDialogRequest& r) {
      dialogs.push_back((r.Instruction + "|" + r.Content).toStdString());
      return answer;
    });
  }
  // The hook captures this, so it is removed before the fixture goes.
  ~AlarmDisplayTest() override { SetDialogHook(nullptr); }

  // Hands a result over as the connection thread does and lets it be handled.
  void Event(int code, const std::string& text = "") {
    TConnectEvent e;
    e.Code = code;
    e.Text = text;
    // Called directly on the GUI thread; Flush then runs whatever the handling queued before the
    // test checks.
    main_->ConnectionEvent(e);
    Flush();
  }
  void State(bool online, const std::string& reason = "") {
    main_->ConnectionState(online, reason);
    Flush();
  }
  static void Flush() {
    // Several rounds, because work run in one round can post more events that only the next round
    // handles.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  TTrayFallback& Fallback() { return *main_->Tray().Fallback(); }

  // Members are initialised in declaration order: home_ and sounds_ must exist before settings_,
  // which takes home_'s paths and sounds_.
  QApplication& app_ = dwtest::App();
  dwtest::TXdgHome home_;
  dwtest::TFakeSounds sounds_;
  TFakeDesktop desktop_;
  TSettings settings_{TSettingsPlaces{home_.SettingsDir(), home_.Autostart(), "/bin/true"}, sounds_};
  std::unique_ptr<TMain> main_;
  std::vector<std::string> dialogs;
  std::vector<std::string> pages;
  // Yes unless a test says otherwise, so confirmations go through by default.
  QMessageBox::StandardButton answer = QMessageBox::Yes;
};

TEST_F(AlarmDisplayTest, FallbackWindowShowsStateHintAndAlarm) {
  // The offscreen platform has no tray host, so every tray check below goes through the fallback
  // window.
  ASSERT_TRUE(main_->Tray().UsesFallback());
  EXPECT_TRUE(Fallback().isVisible());
  EXPECT_EQ(Fallback().State(), "Offline");
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerOffline);
  EXPECT_TRUE(main_->BannerVisible());

  State(true);
  EXPECT_EQ(Fallback().State(), "Online");
  EXPECT_EQ(Fallback().Hint(), "Online");
  EXPECT_FALSE(main_->BannerVisible());
  auto* snooze = Fallback().findChild<QPushButton*>("miSnoozeAlarm");
  ASSERT_NE(snooze, nullptr);
  EXPECT_TRUE(snooze->isVisibleTo(&Fallback()));
  // The snooze button is shown but stays disabled until an alarm is active.
  EXPECT_FALSE(snooze->isEnabled());

  Event(201, "Fire in hall=http://plan/hall");
  EXPECT_EQ(pages, std::vector<std::string>{"Fire in hall|http://plan/hall"});
  EXPECT_EQ(Fallback().State(), "ALARM");
  EXPECT_TRUE(Fallback().Hint().contains("Fire in hall"));
  EXPECT_TRUE(Fallback().Balloon().contains("ALARM! ALARM! ALARM!"));
  EXPECT_TRUE(snooze->isEnabled());
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerAlarm);
  EXPECT_EQ(main_->BannerText(), "Fire in hall");

  // Snoozing silences the loop and stops the icon cycling on index 2, and the button is disabled
  // again until the next alarm.
  snooze->click();
  EXPECT_TRUE(main_->Snoozed());
  EXPECT_FALSE(main_->Tray().Cycling());
  EXPECT_EQ(main_->Tray().IconIndex(), 2);
  EXPECT_FALSE(sounds_.looping);
  EXPECT_FALSE(snooze->isEnabled());

  // Code 200 ends the alarm and clears the snooze along with it.
  Event(200);
  EXPECT_FALSE(main_->AlarmActive());
  EXPECT_FALSE(main_->Snoozed());
  EXPECT_EQ(Fallback().State(), "Online");
  EXPECT_EQ(main_->BannerText(), "Online");
}

TEST_F(AlarmDisplayTest, AlarmSoundTakesOverFromANoticeAndQuietAlarmsStayQuiet) {
  State(true);
  State(false, "Connect timed out.");
  ASSERT_FALSE(sounds_.log.empty());
  EXPECT_EQ(sounds_.log.back(), "lost once");
  EXPECT_TRUE(Fallback().Balloon().contains("Connection to server lost!"));
  EXPECT_TRUE(Fallback().Balloon().contains("Connect timed out."));
  State(true);
  Event(201, "Smoke");
  ASSERT_GE(sounds_.log.size(), 2u);
  // The connection-lost notice has to be stopped before the alarm loop can start, so the log ends
  // "stop", "alarm loop".
  EXPECT_EQ(sounds_.log[sounds_.log.size() - 2], "stop") << "the notice is stopped first";
  EXPECT_EQ(sounds_.log.back(), "alarm loop");
  EXPECT_TRUE(main_->Tray().Cycling());
  Event(200);
  EXPECT_FALSE(sounds_.looping);

  // An own alarm: banner and icons only; a 201 with the same text changes
  // nothing, so it stays quiet.
  size_t before = sounds_.log.size();
  // A 202 marks the alarm as this monitor's own: it is shown but quiet, and the 201 with the same
  // text after it adds no sound, so the log size stays at before.
  Event(202, "Panic");
  Event(201, "Panic");
  EXPECT_TRUE(main_->AlarmActive());
  EXPECT_TRUE(main_->AlarmQuiet());
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerAlarm);
  EXPECT_TRUE(main_->Tray().Cycling());
  EXPECT_EQ(sounds_.log.size(), before);

  // Going offline during an alarm keeps it shown.
  State(false, "Socket error");
  // The alarm banner wins over the offline one while the alarm lasts.
  EXPECT_TRUE(main_->BannerVisible());
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerAlarm);
}

// The fallback window's balloon goes when the monitor is online again and
// when the operator opens the main window from it.
TEST_F(AlarmDisplayTest, ConnectionLostBalloonGoesWhenOnlineOrOpened) {
  State(true);
  State(false, "Connect timed out.");
  ASSERT_TRUE(Fallback().Balloon().contains("Connection to server lost!"));
  State(true);
  EXPECT_EQ(Fallback().Balloon().toStdString(), "");
  // Raising the notice by hand brings the balloon back, so that opening the main window can be
  // shown to clear it.
  main_->NotifyConnectionLost();
  ASSERT_TRUE(Fallback().Balloon().contains("Connection to server lost!"));
  auto* open = Fallback().findChild<QPushButton*>("open");
  ASSERT_NE(open, nullptr);
  open->click();
  Flush();
  EXPECT_EQ(Fallback().Balloon().toStdString(), "");
  EXPECT_TRUE(main_->isVisible());
  main_->AllowClose = true;
}

TEST_F(AlarmDisplayTest, MessageSoundsOnceAndIsShown) {
  State(true);
  Event(206, "Fire drill at noon");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_NE(dialogs.back().find("You have received an important message:\r\n\r\nFire drill at noon"), std::string::npos)
      << dialogs.back();
  EXPECT_EQ(sounds_.log.back(), "alarm once");
  // With kNoSound set for message events, the next 206 is still shown but plays nothing.
  settings_.SetText("erSoundAlarmEvent", kNoSound);
  size_t before = sounds_.log.size();
  Event(206, "Again");
  EXPECT_EQ(sounds_.log.size(), before);
}

TEST_F(AlarmDisplayTest, ConnectionLostNoticeAtMostOncePerFiveMinutes) {
  // Real time first: "not again at once" must not depend on how fast a
  // loaded machine gets from one state to the next.
  State(false, "never online: no notice");
  EXPECT_TRUE(sounds_.log.empty());
  State(true);
  State(false, "first");
  // The first drop after being online gives exactly one notice; a drop before the monitor was ever
  // online gives none.
  size_t notices = std::count(sounds_.log.begin(), sounds_.log.end(), "lost once");
  EXPECT_EQ(notices, 1u);
  State(true);
  State(false, "second");
  EXPECT_EQ(std::count(sounds_.log.begin(), sounds_.log.end(), "lost once"), 1) << "not again at once";
  State(true);
  // The 300 s pass (sped up): the notice comes, since still offline.
  plat::Clock::SetSpeed(3000);
  State(false, "third");
  EXPECT_TRUE(dwtest::WaitReal(
      [&] {
        QCoreApplication::processEvents();
        return std::count(sounds_.log.begin(), sounds_.log.end(), "lost once") == 2;
      },
      60000));
  // Back to real time, so later tests are not sped up.
  plat::Clock::SetSpeed(1);
}

TEST_F(AlarmDisplayTest, RefusedEmployeeNumberRenamesTheRowAndUnconfirmedAlarmIsNotSent) {
  // This refusal text makes the settings row be captioned "Employee number", and the tray hint
  // keeps the full reason.
  State(false, "Error\r\nEmployee number not valid!");
  EXPECT_EQ(settings_.Caption("erStationIdent"), "Employee number");
  EXPECT_EQ(main_->Tray().Hint(), "Error\r\nEmployee number not valid!");

  answer = QMessageBox::No;
  main_->TriggerAlarm("Fire");  // not connected: would throw if it were sent
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.back(), "You are about to trigger an alarm!|Are you sure?");
  answer = QMessageBox::Yes;
  // Confirmed this time, so the send is tried and throws with no connection, and no line is
  // requested.
  EXPECT_ANY_THROW(main_->TriggerAlarm("Fire"));
  EXPECT_EQ(main_->Line.LineWanted(), 0);
}

TEST_F(AlarmDisplayTest, ExitIsGreyedWhilePrevented) {
  settings_.SetFlag("erPreventExit", true);
  // The menu sets the enabled state of its entries when aboutToShow fires, so the signal is
  // emitted by hand after each change of the flag; Exit is its last action.
  emit main_->PopupMenu()->aboutToShow();
  auto actions = main_->PopupMenu()->actions();
  QAction* exit = actions.back();
  EXPECT_EQ(exit->text(), "Exit");
  EXPECT_FALSE(exit->isEnabled());
  settings_.SetFlag("erPreventExit", false);
  emit main_->PopupMenu()->aboutToShow();
  EXPECT_TRUE(exit->isEnabled());
}

TEST_F(AlarmDisplayTest, ScreenSaverIsKeptOffAndLockingStopsTheConnection) {
  settings_.SetFlag("erStopScreensaver", true);
  State(true);
  Event(201, "Fire");
  EXPECT_EQ(desktop_.activity, 1);
  Event(200);
  settings_.SetFlag("erStopScreensaver", false);
  Event(201, "Smoke");
  EXPECT_EQ(desktop_.activity, 1);

  settings_.SetText("erServerAddress", "127.0.0.1:1");
  // A 60 s retry interval keeps the thread from trying again while the test runs.
  main_->OnThreadCreated = [](TConnectThread& t) { t.RetryInterval = 60000; };
  main_->StartConnection(false);
  ASSERT_NE(main_->Connection(), nullptr);
  desktop_.Lock(true);
  EXPECT_EQ(main_->Connection(), nullptr);
  desktop_.Lock(false);
  EXPECT_NE(main_->Connection(), nullptr);
}

// Partition status records: arming that starts sounds the ding and says so
// in a balloon; arming that is cancelled says so too.
TEST_F(AlarmDisplayTest, ArmingNoticesOfAPartition) {
  // The object list is written as Clients.Load reads it: an integer -1 first, then for each object
  // its ID, its class name, the size of its record and the record bytes.
  TBufferProtocol stream(32);
  stream.WriteInteger(-1);
  {
    auto p = TCustomSysObject::Create<TParadoxPartition>();
    p->SetID(301);
    p->SetName("Ground floor");
    TBufferProtocol record(32);
    p->SaveToBuffer(record);
    stream.WriteInteger(301);
    stream.WriteString("Partition");
    stream.WriteInteger(record.GetSize());
    stream.WriteBuf(record.Memory(), record.GetSize());
  }
  main_->Clients.Load(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize())));
  ASSERT_NE(main_->Clients.FindClientObject(301), nullptr);
  // Two status bytes, the second carrying the arming bits tested here: 2 starts arming, 2 | 4 is
  // still arming, 0 cancels it.
  auto status = [](uint8_t a, uint8_t b) { return std::string{static_cast<char>(a), static_cast<char>(b)}; };

  main_->Clients.ApplyObjectStatus(301, status(0, 2));
  EXPECT_EQ(sounds_.log.back(), "ding once");
  EXPECT_TRUE(main_->Tray().BalloonText().contains("Partition \"Ground floor\" is now arming!"));
  size_t sounds = sounds_.log.size();
  main_->Clients.ApplyObjectStatus(301, status(0, 2 | 4));  // still arming: nothing new
  EXPECT_EQ(sounds_.log.size(), sounds);
  main_->Clients.ApplyObjectStatus(301, status(0, 0));
  EXPECT_TRUE(main_->Tray().BalloonText().contains("Arming partition \"Ground floor\" was canceled!"));
  // The cancel notice is shown in a balloon but plays no sound.
  EXPECT_EQ(sounds_.log.size(), sounds);
}

// A download whose hand-over to the updater fails leaves this monitor
// running with its own version, not fetching that offer again.
TEST_F(AlarmDisplayTest, UpgradeThatCannotBeHandedOverKeepsTheMonitorRunning) {
  bool closed = false;
  QObject::connect(main_.get(), &TMain::Closed, [&] { closed = true; });
  settings_.SetText("erServerAddress", "127.0.0.1:1");
  main_->OnThreadCreated = [](TConnectThread& t) { t.RetryInterval = 60000; };
  EXPECT_FALSE(main_->Plugin().IsOnline());
  // A hand-over that fails neither closes the window nor stops the connection thread from being
  // started.
  main_->UpgradeDownloaded(TUpgradeOffer{9, 9});  // nothing verified is there
  Flush();
  EXPECT_FALSE(closed);
  EXPECT_FALSE(main_->Plugin().IsOnline()) << "the thread runs but is not online";
  // The refused offer is kept as (major << 16) | minor: (9 << 16) | 9 = 589824 + 9 = 589833, so
  // this offer is not fetched again.
  EXPECT_EQ(main_->Line.RefusedUpgrade.load(), (9u << 16) | 9u);
  EXPECT_NE(main_->Connection(), nullptr);
}

}  // namespace
