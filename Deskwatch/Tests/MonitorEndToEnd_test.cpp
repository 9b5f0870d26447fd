// The monitor's main window against the real panic alarm service: ZelMonSvc
// (a copy in a folder of its own, so that it offers only the program the
// test puts beside it) on a fresh embedded database, ZelCoreStandIn with its
// alarm panel, and TMain under the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BufferProtocol.h"
#define ZK_LSAN_SUPPRESSIONS_ELSEWHERE
#include "DeskwatchTestKit.h"
#include "FbLeakSuppressions.h"

// This test links both the Firebird layer and Qt: one list for both (the
// Firebird layer's own list is weak and gives way to this one). Under the
// Firebird layer's use_tls=0, glib's thread-local caches read as leaks.
extern "C" const char* __lsan_default_suppressions() {
  return ZK_FB_LSAN_SUPPRESSIONS "leak:libfontconfig\nleak:libglib-2.0.so\n";
}
#include "DeskwatchProcess.h"
#include "FakeSounds.h"
#include "Hex.h"
#include "LightClient.h"
#include "Main.h"
#include "SessionLock.h"
#include "Settings.h"
#include "TrayArea.h"
#include "VistaDialogs.h"

namespace dwtest {
// The service program, copied into a folder of its own for each test: the
// monitor program it offers is the one the test puts beside it.
inline std::string service_exe;
inline std::string CopyService() {
  char templ[] = "/tmp/dwsvcXXXXXX";
  std::string dir = ::mkdtemp(templ);
  service_exe = dir + "/ZelMonSvc";
  std::filesystem::copy_file(ZK_ZELMONSVC_BUILT, service_exe);
  ::chmod(service_exe.c_str(), 0755);
  return dir;
}
}  // namespace dwtest

#define ZK_ZELMONSVC_EXE dwtest::service_exe.c_str()
#include "ServiceProcess.h"
#include "StandInProcess.h"
#include "TestLineClient.h"

namespace {

constexpr const char* kPassword = "desk-e2e";

std::string HexOf(const TBufferProtocol& b) { return ToHex(b.Memory(), static_cast<size_t>(b.GetSize())); }

// A station's configuration section: number, default options, no department.
std::string StationCustom(int32_t number) {
  TBufferProtocol b(32);
  b.WriteInteger(number);
  for (bool v : {true, true, true, true, true, false}) b.WriteBoolean(v);
  b.WriteVariant(Variant::Null());
  return HexOf(b);
}

// The status section of an online service object.
std::string OnlineServiceStatus() {
  TBufferProtocol b(32);
  b.WriteBoolean(true);
  b.WriteByte(2);
  b.WriteString("online");
  b.WriteString("");
  return HexOf(b);
}

using dwtest::WaitQt;

// A timestamp expression as milliseconds since 2000, for comparing in SQL.
std::string MillisecondsOf(const std::string& timestamp) {
  return "DATEDIFF(MILLISECOND FROM TIMESTAMP '2000-01-01 00:00:00' TO " + timestamp + ")";
}

class MonitorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dwtest::App();
    svc_dir_ = dwtest::CopyService();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db_path_ = TestEngine::Get().FreshDatabase("dw_" + name);
    db_ = std::make_unique<TTestDatabase>(db_path_);
    db_->Exec("INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, ENABLED, STATION_IDX) VALUES (100, 'Desk A', 1, 1)");
    db_->Exec("INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, ENABLED, STATION_IDX) VALUES (101, 'Desk B', 1, 2)");
    db_->Exec("INSERT INTO USERS (ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (7, 'Olga Operator', 1, '4711')");
    db_->Exec("SET GENERATOR GEN_SYS_OBJECTS_ID TO 1000");
    fixture_ = TestEngine::Get().dir + "/dw-objects-" + name + ".txt";
    std::ofstream f(fixture_);
    f << "object id=8 owner=8 type=Service name=\"Panic alarm service\"\n"
      << "object id=4 owner=4 type=Service name=\"Alarm panel service\" status=" << OnlineServiceStatus() << "\n"
      << "object id=1 owner=0 type=Area name=\"Site\" custom=000003000000\n"
      << "object id=100 owner=8 type=LightClient name=\"Desk A\" custom=" << StationCustom(1) << "\n"
      << "object id=101 owner=8 type=LightClient name=\"Desk B\" custom=" << StationCustom(2) << "\n"
      << "object id=300 owner=4 type=Zone name=\"Hall\"\n"
      << "object id=301 owner=4 type=Partition name=\"Ground floor\"\n";
    f.close();
    core_ = std::make_unique<StandInProcess>(fixture_, kPassword);
    SetDialogHook([this](const TDialogRequest& r) {
      dialogs.push_back((r.Instruction + "|" + r.Content).toStdString());
      return r.Buttons.contains(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
  }
  void TearDown() override {
    main_.reset();
    settings_.reset();
    SetDialogHook(nullptr);
    svc_.reset();
    std::error_code ec;
    std::filesystem::remove_all(svc_dir_, ec);
  }

  void StartService(bool dynamic = false) {
    TServiceProcess::TOptions o;
    o.CorePort = core_->port;
    o.CorePassword = kPassword;
    o.Database = db_path_;
    o.Dynamic = dynamic;
    svc_ = std::make_unique<TServiceProcess>(o);
    ASSERT_TRUE(svc_->Start()) << svc_->Console();
  }

  void StartMonitor(const std::string& station) {
    home_.WriteSettings("127.0.0.1:" + std::to_string(svc_->ClientsPort), station);
    settings_ = std::make_unique<TSettings>(TSettingsPlaces{home_.SettingsDir(), home_.Autostart(), "/bin/true"}, sounds_);
    ASSERT_TRUE(settings_->LoadSettings());
    TMain::TParts parts;
    parts.Settings = settings_.get();
    parts.Sounds = &sounds_;
    parts.ForceTrayFallback = true;
    main_ = std::make_unique<TMain>(home_.Updater(), parts);
    main_->ShowPage = [](const std::string&, const std::string&) {};
    settings_->OnApplyToMain = [this](bool prevent) { main_->SetPreventExit(prevent); };
    settings_->ApplySettings();
    // A main-thread command that did not end the thread's idle wait would
    // find the line busy after these 20 s, never get it within the 60 s wait.
    main_->Line.LockTimeout = 20000;
    main_->OnThreadCreated = [](TConnectThread& t) { t.RetryInterval = 300; };
    QObject::connect(main_.get(), &TMain::ConnectionHandled, [this](int code) {
      if (code == 0) reasons.push_back(main_->OfflineReason().toStdString());
    });
    main_->StartConnection(false);
  }

  std::unique_ptr<TTestLineClient> LineClient(const std::string& id, const std::string& user) {
    auto c = std::make_unique<TTestLineClient>(svc_->ClientsPort);
    TReply r = c->Login(id, user);
    EXPECT_EQ(r.code, 200) << r.Text();
    return c;
  }

  std::vector<std::string> Rows(const std::string& sql) { return db_->Rows(sql); }
  // An operator accepts the open alarm once the service has stored it.
  void AcceptAlarms() {
    ASSERT_TRUE(dwtest::WaitReal([&] { return !Rows("SELECT EVENT_ID FROM ALARMS WHERE ACCEPT_TIME IS NULL").empty(); },
                                 10000));
    db_->Exec("UPDATE ALARMS SET ACCEPT_USER_ID = 7, ACCEPT_TIME = 'NOW' WHERE ACCEPT_TIME IS NULL");
  }

  dwtest::TXdgHome home_;
  dwtest::TFakeSounds sounds_;
  std::string db_path_, fixture_, svc_dir_;
  std::unique_ptr<TTestDatabase> db_;
  std::unique_ptr<StandInProcess> core_;
  std::unique_ptr<TServiceProcess> svc_;
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TMain> main_;
  std::vector<std::string> dialogs;
  std::vector<std::string> reasons;  // every offline reason, in order
};

TEST_F(MonitorEndToEnd, StaticStationShowsSoundsAndClearsAlarms) {
  StartService();
  StartMonitor("1");
  ASSERT_TRUE(WaitQt([&] { return main_->Online(); })) << main_->OfflineReason().toStdString() << svc_->Console();
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerOnline);
  EXPECT_FALSE(main_->BannerVisible());
  EXPECT_EQ(main_->Tray().IconIndex(), 1);
  EXPECT_TRUE(main_->Plugin().IsOnline());
  // The settings reply's drawing-version check loaded the client objects.
  ASSERT_TRUE(WaitQt([&] { return main_->Clients.FindClientObject(300) != nullptr; }));
  EXPECT_EQ(main_->Clients.OwnStationId, 100);
  ASSERT_NE(main_->Clients.FindClientObject(301), nullptr);

  // An alarm from another station: red banner, cycling icons, looping sound.
  auto other = LineClient("2", "bob");
  other->Send("Alarm Fire in hall=http://plan/hall");
  ASSERT_EQ(other->ReadReply().code, 200);
  ASSERT_TRUE(WaitQt([&] { return main_->AlarmActive(); }));
  EXPECT_EQ(main_->AlarmText(), "Fire in hall=http://plan/hall");
  EXPECT_FALSE(main_->AlarmQuiet());
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerAlarm);
  EXPECT_TRUE(main_->BannerVisible());
  EXPECT_EQ(main_->BannerText(), "Fire in hall");
  EXPECT_TRUE(main_->Tray().Cycling());
  EXPECT_TRUE(main_->Tray().Hint().startsWith("ALARM! ALARM! ALARM!"));
  EXPECT_TRUE(sounds_.looping);
  EXPECT_EQ(sounds_.log.back(), "alarm loop");
  EXPECT_TRUE(main_->SnoozeAction()->isEnabled());

  AcceptAlarms();
  ASSERT_TRUE(WaitQt([&] { return !main_->AlarmActive(); })) << svc_->Console();
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerOnline);
  EXPECT_FALSE(main_->Tray().Cycling());
  EXPECT_FALSE(sounds_.looping);

  // The own alarm, sent right after the service's settings reply was
  // handled: quiet.
  size_t sounds_before = sounds_.log.size();
  main_->TriggerAlarm("Panic\r\nat desk A");
  ASSERT_TRUE(WaitQt([&] { return main_->AlarmActive(); }));
  EXPECT_TRUE(main_->AlarmQuiet());
  EXPECT_EQ(main_->AlarmText(), "Panic  at desk A");
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerAlarm);
  for (size_t i = sounds_before; i < sounds_.log.size(); ++i) EXPECT_NE(sounds_.log[i], "alarm loop");
  EXPECT_TRUE(std::any_of(dialogs.begin(), dialogs.end(),
                          [](const std::string& d) { return d.find("You are about to trigger an alarm!") == 0; }));
  AcceptAlarms();
  ASSERT_TRUE(WaitQt([&] { return !main_->AlarmActive(); }));

  // A message from the core.
  TBufferProtocol msg(32);
  msg.WriteInteger(-1);
  msg.WriteString("Fire drill at noon");
  EXPECT_EQ(core_->Control("RELAY 8 7 SendMessage " + HexOf(msg) + " 10000").rfind("OK", 0), 0u);
  ASSERT_TRUE(WaitQt([&] {
    return std::any_of(dialogs.begin(), dialogs.end(),
                       [](const std::string& d) { return d.find("Fire drill at noon") != std::string::npos; });
  }));

  // A zone status from the alarm panel service, through the core.
  auto* zone = dynamic_cast<TClientZone*>(main_->Clients.FindClientObject(300));
  ASSERT_NE(zone, nullptr);
  TBufferProtocol data(32);
  data.WriteInteger(300);
  data.WriteInteger(2);
  data.WriteWord(0x0105);
  ASSERT_EQ(core_->Control("EVENT 8 0 SysObjectStatus " + HexOf(data)), "OK");
  ASSERT_TRUE(WaitQt([&] {
    zone = dynamic_cast<TClientZone*>(main_->Clients.FindClientObject(300));
    return zone != nullptr && zone->ZoneStatus() == 0x0105;
  }));

  // Cancelling the arming of a partition reaches the alarm panel.
  ASSERT_EQ(core_->Control("PANEL PartitionControl ok"), "OK");
  main_->DisarmPartition(301);
  EXPECT_TRUE(dwtest::WaitReal([&] { return core_->Control("PANELLOG").find("PartitionControl") != std::string::npos; },
                               10000))
      << core_->Control("PANELLOG");

  // The service stops: "Server disconnected"; it comes back: online again.
  other.reset();
  svc_->Terminate();
  ASSERT_TRUE(WaitQt([&] { return !main_->Online(); }));
  ASSERT_FALSE(reasons.empty());
  EXPECT_EQ(reasons.front(), "Server disconnected");
  EXPECT_EQ(main_->BannerColor(), TMain::kBannerOffline);
  EXPECT_TRUE(main_->BannerVisible());
  EXPECT_EQ(main_->Tray().IconIndex(), 0);
  ASSERT_TRUE(svc_->Start()) << svc_->Console();
  EXPECT_TRUE(WaitQt([&] { return main_->Online(); }, 30000)) << main_->OfflineReason().toStdString();
}

TEST_F(MonitorEndToEnd, DynamicLoginAndARefusedEmployeeNumber) {
  StartService(true);
  StartMonitor("999");
  ASSERT_TRUE(WaitQt([&] { return main_->OfflineReason().contains("Employee number not valid!"); }))
      << main_->OfflineReason().toStdString();
  EXPECT_FALSE(main_->Online());
  EXPECT_EQ(settings_->Caption("erStationIdent"), "Employee number");

  settings_->SetText("erStationIdent", "4711");
  main_->StartConnection(true);
  ASSERT_TRUE(WaitQt([&] { return main_->Online(); })) << main_->OfflineReason().toStdString();
  EXPECT_EQ(settings_->StationIdent(), "4711");
  EXPECT_EQ(main_->Clients.OwnStationId, -1);
}

// The installed program is offered a newer one by the service: it fetches
// and verifies it, hands over to the updater, which installs it, and the new
// copy logs in. Each step is checked by its effect (the old copy ends, the
// file is replaced, a new copy runs, the station is online again), not by
// the debug log, which drops records a busy reader does not take in time.
TEST_F(MonitorEndToEnd, NewerProgramIsFetchedVerifiedInstalledAndLogsIn) {
  std::string newer = dwtest::ProgramWithVersion(1, 1);
  ASSERT_FALSE(newer.empty());
  dwtest::WriteAll(svc_dir_ + "/Deskwatch", newer);
  StartService();
  std::filesystem::create_directories(home_.root + "/data/Deskwatch");
  ::chmod((home_.root + "/data/Deskwatch").c_str(), 0700);
  dwtest::WriteAll(home_.Target(), dwtest::ReadAll(ZK_DESKWATCH_EXE));
  home_.WriteSettings("127.0.0.1:" + std::to_string(svc_->ClientsPort), "1");
  dwtest::TProcesses procs;
  // The updater it starts inherits this: its question after ten attempts
  // would wait for a click forever if the old copy ends slowly.
  pid_t old = procs.Start(home_.Target(), {}, {"ZELKOR_UPDATER_ATTEMPTS=1000"});
  ASSERT_NE(old, 0);
  // It hands over only a download that it verified, then closes.
  ASSERT_EQ(procs.Wait(old, 240000), 0) << svc_->Console();
  const std::string ended = Rows("SELECT " + MillisecondsOf("CAST('NOW' AS TIMESTAMP)") + " FROM RDB$DATABASE")[0];
  ASSERT_TRUE(dwtest::WaitReal([&] { return dwtest::ReadAll(home_.Target()) == newer; }, 120000))
      << "the newer program was not installed";
  pid_t fresh = procs.WaitForCopy(old, 120000);
  ASSERT_NE(fresh, 0) << "the new copy did not start";
  // Station 1 (object 100) connected again after the old copy had ended:
  // the new copy logged in.
  EXPECT_TRUE(dwtest::WaitReal(
      [&] {
        return !Rows("SELECT OBJECT_ID FROM SYS_OBJECT_STATUSES WHERE OBJECT_ID = 100 AND " +
                     MillisecondsOf("CHANGE_TIME") + " > " + ended +
                     " AND BIN_AND(ASCII_VAL(CAST(SUBSTRING(STATUS FROM 1 FOR 1) AS CHAR(1) CHARACTER SET OCTETS)), " +
                     std::to_string(TLightClient::kStateConnected) + ") <> 0")
                    .empty();
      },
      120000))
      << svc_->Console();
  EXPECT_TRUE(TSessionLock::Send(home_.SocketPath(), "close", 5000));
  EXPECT_EQ(procs.Wait(fresh, 60000), 0);
}

}  // namespace
