// Load tool for the desktop monitor: starts ZelCoreStandIn and ZelMonSvc
// (Dynamic clients mode) on a fresh embedded database, runs N monitors (TMain
// with its connection thread, offscreen) in this process, raises a global
// alarm with the stand-in core's "AlarmTrigger" and measures the time until
// every monitor has set its alarm display (p50, p99, max over all monitors
// and rounds); the alarm is then restored and the next round starts.
//
//   deskwatch_alarm [--monitors N] [--rounds R]

#include <sys/stat.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "Hex.h"
#include "Main.h"
#include "MonitorProtocol.h"

// The service runs from a folder of its own, so that it offers the monitors
// no program to upgrade to.
namespace {
std::string service_exe;
}
#define ZK_ZELMONSVC_EXE service_exe.c_str()
#include "ServiceProcess.h"
#include "Settings.h"
#include "SoundOutput.h"
#include "StandInProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

class TSilence : public TSoundOutput {
 public:
  void Load(TSoundSlot, const QByteArray&, const QString&) override {}
  void Unload(TSoundSlot) override {}
  bool Loaded(TSoundSlot) const override { return false; }
  void Play(TSoundSlot, bool) override {}
  void StopAll() override {}
};

template <class Pred>
bool RunUntil(Pred pred, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

std::string Relay(StandInProcess& core, const std::string& command, int32_t key, const char* text) {
  TBufferProtocol p(32);
  p.WriteInteger(key);
  if (text != nullptr) p.WriteString(text);
  return core.Control("RELAY 8 0 " + command + " " + ToHex(p.Memory(), static_cast<size_t>(p.GetSize())) + " 10000");
}

}  // namespace

int main(int argc, char** argv) {
  int monitors = 1, rounds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--monitors") == 0) monitors = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char templ[] = "/tmp/dwbenchXXXXXX";
  std::string home = ::mkdtemp(templ);
  // Everything the monitors keep goes below the private folder.
  for (const char* sub : {"config", "data", "cache", "run"}) std::filesystem::create_directories(home + "/" + sub);
  ::chmod((home + "/run").c_str(), 0700);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  service_exe = home + "/ZelMonSvc";
  std::filesystem::copy_file(ZK_ZELMONSVC_BUILT, service_exe);
  ::chmod(service_exe.c_str(), 0755);
  QApplication app(argc, argv);

  std::string db = TestEngine::Get().FreshDatabase("deskwatch_alarm_" + std::to_string(getpid()));
  {
    TTestDatabase seed(db);
    seed.Exec("INSERT INTO USERS (ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (1, 'Load Operator', 1, '1000')");
  }
  std::string fixture = TestEngine::Get().dir + "/deskwatch-alarm-objects.txt";
  std::ofstream(fixture) << "object id=8 owner=8 type=Service name=\"Panic alarm service\"\n";
  StandInProcess core(fixture, "load");
  TServiceProcess::TOptions o;
  o.CorePort = core.port;
  o.CorePassword = "load";
  o.Database = db;
  o.Dynamic = true;
  TServiceProcess svc(o);
  if (!svc.Start()) {
    std::fprintf(stderr, "deskwatch_alarm: the service did not start\n%s", svc.Console().c_str());
    return 2;
  }
  std::string conf_dir = home + "/config/Zelkor";
  std::filesystem::create_directories(conf_dir);
  std::ofstream(conf_dir + "/Deskwatch.conf") << "Version=24.11.28\n[Settings]\nerServerAddress=127.0.0.1:"
                                              << svc.ClientsPort << "\nerStationIdent=1000\n";

  TSilence silence;
  std::vector<std::unique_ptr<TSettings>> settings;
  std::vector<std::unique_ptr<TMain>> mains;
  std::vector<Clock::time_point> alerted(static_cast<size_t>(monitors));
  std::vector<bool> seen(static_cast<size_t>(monitors));
  for (int i = 0; i < monitors; ++i) {
    settings.push_back(std::make_unique<TSettings>(TSettingsPlaces{conf_dir, home + "/autostart", "/bin/true"}, silence));
    settings.back()->LoadSettings();
    TMain::TParts parts;
    parts.Settings = settings.back().get();
    parts.Sounds = &silence;
    parts.ForceTrayFallback = true;
    mains.push_back(std::make_unique<TMain>(home + "/updater", parts));
    mains.back()->StartUpdater = [](const std::string&, const std::string&) { return false; };
    size_t k = static_cast<size_t>(i);
    QObject::connect(mains.back().get(), &TMain::ConnectionHandled, [&, k](int code) {
      if (code == monitor::kReplyAlarm && !seen[k]) {
        alerted[k] = Clock::now();
        seen[k] = true;
      }
    });
    mains.back()->StartConnection(false);
  }
  if (!RunUntil([&] { return std::all_of(mains.begin(), mains.end(), [](auto& m) { return m->Online(); }); }, 60000)) {
    std::fprintf(stderr, "deskwatch_alarm: not every monitor came online\n");
    return 2;
  }

  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    std::fill(seen.begin(), seen.end(), false);
    // Every monitor idle in its Poll wait first.
    RunUntil([] { return false; }, 100);
    auto t0 = Clock::now();
    std::string answer = Relay(core, "AlarmTrigger", -1, "Load test alarm");
    if (answer.rfind("OK", 0) != 0) {
      std::fprintf(stderr, "deskwatch_alarm: AlarmTrigger: %s\n", answer.c_str());
      return 2;
    }
    if (!RunUntil([&] { return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }); }, 30000)) {
      std::fprintf(stderr, "deskwatch_alarm: round %d: not every monitor showed the alarm\n", r);
      return 1;
    }
    for (const auto& t : alerted) times.push_back(std::chrono::duration<double, std::milli>(t - t0).count());
    Relay(core, "AlarmRestore", -1, nullptr);
    if (!RunUntil([&] { return std::none_of(mains.begin(), mains.end(), [](auto& m) { return m->AlarmActive(); }); },
                  30000)) {
      std::fprintf(stderr, "deskwatch_alarm: round %d: the alarm did not clear\n", r);
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  auto pct = [&](double p) { return times[std::min(times.size() - 1, static_cast<size_t>(p * (times.size() - 1) + 0.5))]; };
  std::printf("monitors %d, rounds %d, samples %zu\n", monitors, rounds, times.size());
  std::printf("AlarmTrigger to SetAlarm: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(0.5), pct(0.99), times.back());
  for (auto& m : mains) m->StopConnection();
  mains.clear();
  settings.clear();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
