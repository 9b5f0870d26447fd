// The plan against the real panic alarm service: ZelMonSvc serves the
// fixture plan from SYS_AREAS and the alarm panel's objects from the
// stand-in core; TMain shows it under the offscreen platform. A zone status
// from the core colours the zone, the alarm button raises its alarm whose
// page goes to the page window (recorded here), a double click cancels an arming partition,
// and the wheel zooms in the fixed steps.

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BufferProtocol.h"
#define ZK_LSAN_SUPPRESSIONS_ELSEWHERE
#include "DeskwatchTestKit.h"
#include "FbLeakSuppressions.h"

// Both the Firebird layer and Qt are linked: one list for both.
extern "C" const char* __lsan_default_suppressions() {
  return ZK_FB_LSAN_SUPPRESSIONS "leak:libfontconfig\nleak:libglib-2.0.so\n";
}
#include "FakeSounds.h"
#include "Hex.h"
#include "Main.h"
#include "PlanContainer.h"
#include "PlanHost.h"
#include "PlanTestKit.h"
#include "Settings.h"
#include "VektLinkProp.h"
#include "VektPanicButton.h"
#include "VektParadox.h"
#include "VistaDialogs.h"

namespace dwtest {
inline const std::string& ServiceExe() {
  static const std::string path = [] {
    char templ[] = "/tmp/dwplanXXXXXX";
    std::string dir = ::mkdtemp(templ);
    std::string exe = dir + "/ZelMonSvc";
    std::filesystem::copy_file(ZK_ZELMONSVC_BUILT, exe);
    ::chmod(exe.c_str(), 0755);
    return exe;
  }();
  return path;
}
}  // namespace dwtest

#define ZK_ZELMONSVC_EXE dwtest::ServiceExe().c_str()
#include "ServiceProcess.h"
#include "StandInProcess.h"

namespace {

using namespace plantest;

constexpr const char* kPassword = "plan-e2e";

std::string HexOf(const std::string& s) { return ToHex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// The custom and status sections of an object's record, as hex.
struct TSections {
  std::string Custom, Status;
};
TSections SectionsOf(TCustomSysObject& o) {
  TBufferProtocol record(64);
  o.SaveToBuffer(record);
  record.SetPosition(0);
  TSysObjectRecordFrame f = TCustomSysObject::CheckRecord(record);
  const uint8_t* m = record.Memory();
  return {ToHex(m + f.customStart, static_cast<size_t>(f.customSize)),
          ToHex(m + f.statusStart, static_cast<size_t>(f.statusSize))};
}

std::string StationCustom(int32_t number) {
  TBufferProtocol b(32);
  b.WriteInteger(number);
  for (bool v : {true, true, true, true, true, false}) b.WriteBoolean(v);
  b.WriteVariant(Variant::Null());
  return ToHex(b.Memory(), static_cast<size_t>(b.GetSize()));
}

std::string OnlineServiceStatus() {
  TBufferProtocol b(32);
  b.WriteBoolean(true);
  b.WriteByte(2);
  b.WriteString("online");
  b.WriteString("");
  return ToHex(b.Memory(), static_cast<size_t>(b.GetSize()));
}

// One mirrored status entry for "SysObjectStatus".
std::string StatusEvent(int32_t id, const std::string& status) {
  TBufferProtocol b(32);
  b.WriteInteger(id);
  b.WriteInteger(static_cast<int32_t>(status.size()));
  b.WriteData(static_cast<int32_t>(status.size()), status.data());
  return ToHex(b.Memory(), static_cast<size_t>(b.GetSize()));
}

using dwtest::WaitQt;

class PlanEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dwtest::App();
    db_path_ = TestEngine::Get().FreshDatabase("dwplan");
    db_ = std::make_unique<TTestDatabase>(db_path_);
    db_->Exec("INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, ENABLED, STATION_IDX) VALUES (100, 'Desk 1', 1, 1)");
    const std::string container = MakePlanContainer(PlanBlock(0, SitePlan()));
    db_->Exec("INSERT INTO SYS_AREAS (OBJECT_ID, DRAWING_DATA, DRAWING_VERSION) VALUES (1, x'" + HexOf(container) +
              "', 3)");
    db_->Exec("INSERT INTO SYS_PROPERTIES (COMPONENT, VAR, VAL_INT) VALUES (8, 'Clients drawing area id', 1)");

    auto panel = TCustomSysObject::Create<TParadoxPanel>();
    panel->SetID(10);
    panel->SetFlag2(true);
    panel->SetConnectionState(5, "");
    auto partition = TCustomSysObject::Create<TParadoxPartition>();
    partition->SetID(11);
    partition->SetPanelId(10);
    partition->SetPartitionIndex(1);
    auto zone = TCustomSysObject::Create<TParadoxZone>();
    zone->SetID(12);
    zone->SetPanelId(10);
    zone->SetPartitionId(11);
    zone->SetZoneIndex(1);
    const TSections p = SectionsOf(*panel), pa = SectionsOf(*partition), z = SectionsOf(*zone);
    zone.release();
    partition.release();

    fixture_ = TestEngine::Get().dir + "/dwplan-objects.txt";
    std::ofstream f(fixture_);
    f << "object id=8 owner=8 type=Service name=\"Panic alarm service\"\n"
      << "object id=4 owner=4 type=Service name=\"Alarm panel service\" status=" << OnlineServiceStatus() << "\n"
      << "object id=1 owner=0 type=Area name=\"Site\" custom=000003000000\n"
      << "object id=100 owner=8 type=LightClient name=\"Desk 1\" custom=" << StationCustom(1) << "\n"
      << "object id=10 owner=4 type=Panel name=\"Panel\" custom=" << p.Custom << " status=" << p.Status << "\n"
      << "object id=11 owner=4 type=Partition name=\"Hall\" custom=" << pa.Custom << " status=" << pa.Status << "\n"
      << "object id=12 owner=4 type=Zone name=\"Door\" custom=" << z.Custom << " status=" << z.Status << "\n";
    f.close();
    core_ = std::make_unique<StandInProcess>(fixture_, kPassword);
    SetDialogHook([this](const TDialogRequest& r) {
      dialogs.push_back((r.Instruction + "|" + r.Content).toStdString());
      return r.Buttons.contains(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
  }
  void TearDown() override {
    if (main_) main_->AllowClose = true;
    main_.reset();
    settings_.reset();
    SetDialogHook(nullptr);
  }

  void Start() {
    TServiceProcess::TOptions o;
    o.CorePort = core_->port;
    o.CorePassword = kPassword;
    o.Database = db_path_;
    svc_ = std::make_unique<TServiceProcess>(o);
    ASSERT_TRUE(svc_->Start()) << svc_->Console();
    home_.WriteSettings("127.0.0.1:" + std::to_string(svc_->ClientsPort), "1");
    settings_ = std::make_unique<TSettings>(TSettingsPlaces{home_.SettingsDir(), home_.Autostart(), "/bin/true"}, sounds_);
    ASSERT_TRUE(settings_->LoadSettings());
    TMain::TParts parts;
    parts.Settings = settings_.get();
    parts.Sounds = &sounds_;
    parts.ForceTrayFallback = true;
    main_ = std::make_unique<TMain>(home_.Updater(), parts);
    main_->ShowPage = [this](const std::string&, const std::string& url) { urls_.push_back(url); };
    main_->Line.LockTimeout = 20000;
    main_->OnThreadCreated = [](TConnectThread& t) { t.RetryInterval = 300; };
    main_->StartConnection(false);
  }

  TVektControl* Find(const std::string& name) {
    TZelkorVektPanel& v = main_->Plan().View();
    if (v.Schemes() == nullptr) return nullptr;
    for (int i = 0; i < v.Schemes()->Count(); ++i)
      if (TVektControl* c = v.Schemes()->GetScheme(i)->FindChildByName(name)) return c;
    return nullptr;
  }

  dwtest::TXdgHome home_;
  dwtest::TFakeSounds sounds_;
  std::vector<std::string> urls_;
  std::string db_path_, fixture_;
  std::unique_ptr<TTestDatabase> db_;
  std::unique_ptr<StandInProcess> core_;
  std::unique_ptr<TServiceProcess> svc_;
  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TMain> main_;
  std::vector<std::string> dialogs;
};

TEST_F(PlanEndToEnd, PlanFromTheServiceShowsAndAnswers) {
  Start();
  ASSERT_TRUE(WaitQt([&] { return main_->Online(); })) << main_->OfflineReason().toStdString() << svc_->Console();
  ASSERT_TRUE(WaitQt([&] { return main_->Plan().Loader().PlanLoaded(); })) << svc_->Console();
  EXPECT_EQ(settings_->LastDrawingVersion, 3);
  EXPECT_TRUE(std::filesystem::exists(home_.root + "/cache/Deskwatch/bg_cache"));
  auto* zone = dynamic_cast<TVektZone*>(Find("Door"));
  auto* hall = dynamic_cast<TVektPartition*>(Find("Hall"));
  ASSERT_NE(zone, nullptr);
  ASSERT_NE(hall, nullptr);
  ASSERT_TRUE(WaitQt([&] { return zone->Link()->LinkedObject() != nullptr; }));
  EXPECT_EQ(zone->State(), 3);

  // A zone status from the alarm panel, through the core: the zone is red.
  ASSERT_EQ(core_->Control("EVENT 8 0 SysObjectStatus " + StatusEvent(12, ZoneStatus(0x40))), "OK");
  ASSERT_TRUE(WaitQt([&] { return zone->State() == 5; })) << zone->State();
  main_->Plan().View().SetScale(100);
  main_->Plan().View().SetOrigin(Point(0, 0));
  const TRect zr = zone->GetClientRect();
  QImage image(800, 600, QImage::Format_RGB32);
  {
    TVektCanvas canvas(image);
    main_->Plan().View().PaintTo(canvas, Rect(0, 0, 800, 600), Point(0, 0), 100, nullptr, false, false, false, false,
                                 false, false);
  }
  const TColor at = FromQRgb(image.pixel((zr.Left + zr.Right) / 2, (zr.Top + zr.Bottom) / 2));
  EXPECT_TRUE(at == 0xFF || at == 0x8000) << std::hex << at;  // red, or green between blinks

  // The alarm button sends its text and address; the page goes to the page window.
  auto* button = dynamic_cast<TVektAlarmBtn*>(Find("Button1"));
  ASSERT_NE(button, nullptr);
  button->PlanClick();
  ASSERT_TRUE(WaitQt([&] { return main_->AlarmActive(); })) << svc_->Console();
  EXPECT_EQ(main_->AlarmText(), "Fire=http://example.test/fire?a=1");
  EXPECT_TRUE(WaitQt([&] { return !urls_.empty(); }));
  EXPECT_EQ(urls_, std::vector<std::string>{"http://example.test/fire?a=1"});

  // An arming partition: a double click asks, then cancels the arming.
  ASSERT_EQ(core_->Control("PANEL PartitionControl ok"), "OK");
  ASSERT_EQ(core_->Control("EVENT 8 0 SysObjectStatus " + StatusEvent(11, PartitionStatus(0, 0x02))), "OK");
  ASSERT_TRUE(WaitQt([&] { return hall->State() == 4; })) << hall->State();
  main_->Plan().View().SetScale(100);
  main_->Plan().View().SetOrigin(Point(0, 0));
  const TRect hr = hall->GetClientRect();
  dialogs.clear();
  main_->Plan().DoubleClick(QPoint(hr.Left + 10, hr.Top + 10));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "You are about to cancel arming of partition \"Hall\"|Are you sure?");
  EXPECT_TRUE(dwtest::WaitReal([&] { return core_->Control("PANELLOG").find("PartitionControl") != std::string::npos; },
                               10000))
      << core_->Control("PANELLOG");

  // The wheel's steps.
  TZelkorVektPanel& view = main_->Plan().View();
  struct Step {
    int32_t from;
    bool up;
    int32_t to;
  };
  for (Step s : {Step{1800, true, 2000}, Step{22, false, 20}, Step{100, true, 116}}) {
    view.SetScale(s.from);
    main_->Plan().Wheel(QPoint(10, 10), s.up);
    EXPECT_EQ(view.Scale(), s.to) << s.from;
  }
}

}  // namespace

