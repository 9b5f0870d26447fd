// The host in this process: modes, dispatcher failures, install results,
// log hooks and the main program's last-chance handling.

#include "ServiceApplication.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "ConsoleLog.h"
#include "EventLog.h"
#include "Exceptions.h"
#include "Utils.h"

namespace {

// Collects what the event log is given.
class RecordingSink : public plat::EventLogSink {
 public:
  // The lock lets Write and Records be called from different threads. Records hands back a copy,
  // so callers can read it without holding the lock.
  void Write(const plat::EventRecord& r) override {
    std::lock_guard<std::mutex> lock(mu);
    records.push_back(r);
  }
  std::vector<plat::EventRecord> Records() {
    std::lock_guard<std::mutex> lock(mu);
    return records;
  }
  std::mutex mu;
  std::vector<plat::EventRecord> records;
};

// Sends one line through each of the three log hooks, posts a stop control to itself and handles
// requests until terminated, so a run ends by itself.
class SelfStoppingService : public TDDService {
 public:
  SelfStoppingService() {
    ServiceName = "ZkSelfStop";
    DisplayName = "Self-stopping service";
    OnExecute = [](TDDService& self) {
      LogInfoHook("info text");
      LogWarningHook("warning text");
      LogErrorHook("error text");
      self.PostControl(kServiceControlStop);
      while (!self.Terminated()) self.ProcessRequests(true);
    };
  }
};

// Fails during execution, so the error is logged under this service's name.
class FailingService : public TDDService {
 public:
  FailingService() {
    ServiceName = "ZkFailing";
    OnExecute = [](TDDService&) { throw EFatalError("database version mismatch"); };
  }
};

// A name containing a path separator, which installation rejects.
class BadNameService : public TDDService {
 public:
  BadNameService() {
    ServiceName = "../escape";
    DisplayName = "Bad name";
  }
};

// Throws in its constructor, before CreateForm could register it.
class ThrowingConstructorService : public TDDService {
 public:
  ThrowingConstructorService() { throw EDisplayError("cannot construct"); }
};

// Each test gets its own recording event-log sink and a fresh temporary unit folder, passed to the
// application in ZELKOR_UNIT_DIR. TearDown removes the sink, the variable and the folder.
class ServiceApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<RecordingSink>();
    plat::SetEventLogSink(sink_);
    // mkdtemp replaces the XXXXXX in the buffer in place, so templ then holds the created path.
    char templ[] = "/tmp/zkappXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("ZELKOR_UNIT_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    plat::SetEventLogSink(nullptr);
    unsetenv("ZELKOR_UNIT_DIR");
    std::system(("rm -rf " + dir_).c_str());
  }
  std::shared_ptr<RecordingSink> sink_;
  std::string dir_;
};

}  // namespace

// Switches are matched without regard to case and only with a single "/" or "-" before them.
// "install", "--install", "/" and "x/SVC" match no switch, and the last case shows that
// HasParameters then stays false.
TEST(ServiceCommandLineTest, Table) {
  struct Case {
    std::vector<std::string> args;
    bool has, install, uninstall, svc, debug, verbose, silent;
  } cases[] = {
      {{}, false, false, false, false, false, false, false},
      {{"/install"}, true, true, false, false, false, false, false},
      {{"-INSTALL", "/UnInstall"}, true, true, true, false, false, false, false},
      {{"/svc", "-Debug", "/VERBOSE"}, true, false, false, true, true, true, false},
      {{"/SILENT", "-uninstall"}, true, false, true, false, false, false, true},
      {{"install", "--install", "/", "x/SVC"}, true, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    TServiceCommandLine l = TServiceCommandLine::Parse(c.args);
    EXPECT_EQ(l.HasParameters, c.has);
    EXPECT_EQ(l.Install, c.install);
    EXPECT_EQ(l.Uninstall, c.uninstall);
    EXPECT_EQ(l.Svc, c.svc);
    EXPECT_EQ(l.Debug, c.debug);
    EXPECT_EQ(l.Verbose, c.verbose);
    EXPECT_EQ(l.Silent, c.silent);
  }
}

// The dispatcher fails before any service runs. The exit code is 1 and the single error record is
// filed under the executable's name.
TEST_F(ServiceApplicationTest, FailingDispatcherExitsOne) {
  TServiceApplication app(std::vector<std::string>{"/SVC"});
  SelfStoppingService* service = nullptr;
  app.CreateForm(service);
  app.Dispatcher = [](const std::vector<plat::ServiceTableEntry>&) {
    throw std::system_error(EAGAIN, std::generic_category(), "cannot start the service thread");
  };
  app.Run();
  EXPECT_EQ(app.ExitCode(), 1);
  auto records = sink_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, ExecutableName());
  EXPECT_EQ(records[0].type, plat::EventType::Error);
  EXPECT_NE(records[0].text.find("cannot start the service thread"), std::string::npos);
}

// In /SVC mode the log hooks write to the "ZelKor" log under the service name, with category 3 for
// information, 2 for warnings and 1 for errors. Debug mode stays off without /DEBUG.
TEST_F(ServiceApplicationTest, NormalModeRunsServicesAndBindsTheLogHooks) {
  TServiceApplication app(std::vector<std::string>{"/SVC"});
  SelfStoppingService* service = nullptr;
  app.CreateForm(service);
  app.Run();
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_TRUE(service->Terminated());
  EXPECT_FALSE(service->DebugMode());
  auto records = sink_->Records();
  ASSERT_EQ(records.size(), 3u);
  struct Want {
    plat::EventType type;
    uint16_t category;
    const char* text;
  } want[] = {{plat::EventType::Information, 3, "info text"},
              {plat::EventType::Warning, 2, "warning text"},
              {plat::EventType::Error, 1, "error text"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].log, "ZelKor");
    EXPECT_EQ(records[i].source, "ZkSelfStop");
    EXPECT_EQ(records[i].type, want[i].type);
    EXPECT_EQ(records[i].category, want[i].category);
    EXPECT_EQ(records[i].text, want[i].text);
  }
}

// The lower-case "-svc" also selects service mode. The record holds the exception message alone,
// with no class header.
TEST_F(ServiceApplicationTest, FailedServiceIsReportedAndExitsOne) {
  TServiceApplication app(std::vector<std::string>{"-svc"});
  FailingService* service = nullptr;
  app.CreateForm(service);
  app.Run();
  EXPECT_EQ(app.ExitCode(), 1);
  auto records = sink_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, "ZkFailing");
  EXPECT_EQ(records[0].text, "database version mismatch");
}

// The bad name fails and the good service still installs, but the run exits with 1. The failure
// text quotes the display name and the error.
TEST_F(ServiceApplicationTest, OneFailingInstallDoesNotStopTheOthers) {
  testing::internal::CaptureStdout();
  {
    TServiceApplication app(std::vector<std::string>{"/INSTALL"});
    BadNameService* bad = nullptr;
    SelfStoppingService* good = nullptr;
    app.CreateForm(bad);
    app.CreateForm(good);
    app.Run();
    EXPECT_EQ(app.ExitCode(), 1);
    EXPECT_TRUE(app.IsServiceInstalled("ZkSelfStop"));
    EXPECT_FALSE(app.IsServiceInstalled("ZkFailing"));
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Service \"Bad name\" failed to install with error: \"\"../escape\" is not a valid service name\"\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("successfully"), std::string::npos) << out;
}

// A unit folder that does not exist raises ServiceInstallError. It is logged as an unhandled
// exception with its class and a message starting "Unit folder".
TEST_F(ServiceApplicationTest, UnwritableUnitFolderIsAnUnhandledError) {
  setenv("ZELKOR_UNIT_DIR", (dir_ + "/missing").c_str(), 1);
  TServiceApplication app(std::vector<std::string>{"/UNINSTALL", "/SILENT"});
  SelfStoppingService* service = nullptr;
  app.CreateForm(service);
  app.Run();
  EXPECT_EQ(app.ExitCode(), 1);
  auto records = sink_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text.rfind("Unhandled exception!\nClass: plat::ServiceInstallError\nMessage: Unit folder ", 0),
            0u)
      << records[0].text;
}

// With no arguments, the configuration hook runs. Its exception is logged as an unhandled
// exception and the exit code is 1.
TEST_F(ServiceApplicationTest, ConfigHookErrorsExitOne) {
  TServiceApplication app(std::vector<std::string>{});
  bool ran = false;
  app.ConfigHook = [&] {
    ran = true;
    throw EDisplayError("menu failed");
  };
  app.Run();
  EXPECT_TRUE(ran);
  EXPECT_EQ(app.ExitCode(), 1);
  auto records = sink_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "Unhandled exception!\nClass: EDisplayError\nMessage: menu failed");
}

TEST_F(ServiceApplicationTest, CreateFormLeavesNullWhenTheConstructorFails) {
  TServiceApplication app(std::vector<std::string>{});
  // The pointer starts out non-null on purpose, so the test shows CreateForm resets it to null
  // when the constructor throws.
  ThrowingConstructorService* service = reinterpret_cast<ThrowingConstructorService*>(&app);
  EXPECT_THROW(app.CreateForm(service), EDisplayError);
  EXPECT_EQ(service, nullptr);
  EXPECT_TRUE(app.Services().empty());
}

// RunServiceMain reports an exception leaving the body on stderr and returns 1. Otherwise it
// returns the exit code the body set, and the global Application() is null once it has returned.
TEST_F(ServiceApplicationTest, MainProgramReportsWhatLeavesTheBody) {
  const char* argv[] = {"ZkTest", "/SVC"};
  testing::internal::CaptureStderr();
  int code = RunServiceMain(2, argv, [](TServiceApplication&) { throw EDisplayError("bad settings file"); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Message: bad settings file"), std::string::npos) << err;
  EXPECT_EQ(RunServiceMain(2, argv, [](TServiceApplication& app) { app.SetExitCode(0); }), 0);
  EXPECT_EQ(Application(), nullptr);
}
