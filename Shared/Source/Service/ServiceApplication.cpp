#include "ServiceApplication.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include "AdminRights.h"
#include "ConsoleLog.h"
#include "Debug.h"
#include "EventLog.h"
#include "FillPlaces.h"
#include "ScopeGuard.h"
#include "SignalWatcher.h"
#include "SystemdUnit.h"
#include "Utils.h"

TLogHook LogInfoHook;
TLogHook LogWarningHook;
TLogHook LogErrorHook;

namespace {

// The install and uninstall result texts.
const char* const kInstallFailed = "Service \"%s\" failed to install with error: \"%s\"";
const char* const kUninstallFailed = "Service \"%s\" failed to uninstall with error: \"%s\"";
const char* const kInstalled = "Service installed successfully";
const char* const kUninstalled = "Service uninstalled successfully";

std::atomic<TServiceApplication*> g_application{nullptr};

std::vector<std::string> ArgsOf(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void ReportHostEvent(const std::string& text) {
  plat::ReportEvent({"ZelKor", ExecutableName(), plat::EventType::Error, 1, 0, text});
}

std::string UnhandledText(const std::exception& e) {
  return "Unhandled exception!\nClass: " + ExceptionClassName(e) + "\nMessage: " + e.what();
}

}  // namespace

TServiceApplication* Application() { return g_application.load(); }

TServiceApplication::TServiceApplication(int argc, const char* const* argv)
    : TServiceApplication(ArgsOf(argc, argv)) {}

TServiceApplication::TServiceApplication(const std::vector<std::string>& args)
    : command_line_(TServiceCommandLine::Parse(args)) {
  ConsoleLogLevel = 1;
  if (command_line_.Debug) ConsoleLogLevel = 3;
  if (command_line_.Verbose) ConsoleLogLevel = 2;
  if (command_line_.Debug || ((command_line_.Install || command_line_.Uninstall) && !command_line_.Silent))
    OpenConsole();
  ConsoleLog("Application initalizing", false, 2);
  SetThreadName("Service main");
  g_application = this;
}

TServiceApplication::~TServiceApplication() {
  LogInfoHook.Unbind();
  LogWarningHook.Unbind();
  LogErrorHook.Unbind();
  services_.clear();
  TServiceApplication* self = this;
  g_application.compare_exchange_strong(self, nullptr);
  ConsoleLog("Application finished", false, 2);
  CloseConsole();
}

void TServiceApplication::Run() {
  try {
    if (!command_line_.HasParameters) {
      ConsoleLog("No parameters passed >> config mode", false, 2);
      if (ConfigHook) ConfigHook();
    } else if (command_line_.Install || command_line_.Uninstall) {
      if (!plat::HasAdminRights()) {
        ConsoleLog("Need administrator privileges for service install/uninstall!", true, 0);
        exit_code_ = 2;
      } else if (command_line_.Install) {
        ConsoleLog("Installing service", false, 2);
        InstallServices(true);
      } else {
        ConsoleLog("Uninstalling service", false, 2);
        InstallServices(false);
      }
    } else if (command_line_.Svc) {
      RunServices();
    }
  } catch (const std::exception& e) {
    ReportHostEvent(UnhandledText(e));
    exit_code_ = 1;
  }
}

void TServiceApplication::InstallServices(bool install) {
  plat::CheckUnitDirectoryWritable();
  std::string exe = ExecutablePath();
  bool failed = false;
  for (const auto& service : services_) {
    try {
      if (install) {
        plat::InstallUnit({service->ServiceName, service->DisplayName, exe, service->OpenFileLimit});
      } else {
        plat::RemoveUnit(service->ServiceName);
      }
    } catch (const std::exception& e) {
      exit_code_ = 1;
      failed = true;
      ConsoleLog(FillPlaces(install ? kInstallFailed : kUninstallFailed, {service->DisplayName, e.what()}), true, 0);
    }
  }
  if (!failed) ConsoleLog(install ? kInstalled : kUninstalled, false, 1);
}

bool TServiceApplication::IsServiceInstalled(const std::string& name) const { return plat::IsUnitInstalled(name); }

void TServiceApplication::RunServices() {
  // From here on the three stop signals arrive on the watcher's thread; it
  // starts before any worker so that every worker inherits the block.
  plat::SignalWatcher watcher([this](int signo) { StopRequested(signo); });
  if (command_line_.Debug) {
    RunDebug();
  } else {
    RunNormal();
  }
}

void TServiceApplication::RunDebug() {
  ConsoleLog("Starting services in debug mode", false, 2);
  // Bound before the workers start, so that their first entries are not lost.
  BindLogHooks();
  {
    // Workers already running must end before the error leaves.
    plat::OnFailure undo("Undoing TServiceApplication::RunDebug", [&] {
      for (const auto& service : services_) service->PostControl(kServiceControlStop);
      for (auto it = services_.rbegin(); it != services_.rend(); ++it) (*it)->WaitForWorker();
      ConsoleLog("All services stopped", false, 2);
    });
    for (const auto& service : services_) {
      service->SetDebugMode(true);
      service->StartWorker();
      SetConsoleTitle(service->DisplayName);
    }
  }
  for (const auto& service : services_) service->WaitForWorker();
  ConsoleLog("All services stopped", false, 2);
}

void TServiceApplication::RunNormal() {
  ConsoleLog("Starting services in normal mode", false, 2);
  std::vector<plat::ServiceTableEntry> table;
  for (const auto& service : services_) {
    table.push_back({service->ServiceName, [this](const std::vector<std::string>& args) { ServiceMainEntry(args); }});
    SetConsoleTitle(service->DisplayName);
  }
  BindLogHooks();
  try {
    Dispatcher(table);
  } catch (const std::exception& e) {
    // The services could not run: a failure, not a normal end.
    ReportHostEvent(e.what());
    exit_code_ = 1;
  }
  // systemd learns of a failed service from the exit code.
  for (const auto& service : services_)
    if (service->Failed()) exit_code_ = 1;
  ConsoleLog("All services stopped", false, 2);
}

void TServiceApplication::ServiceMainEntry(const std::vector<std::string>& args) {
  if (args.empty()) return;
  for (const auto& service : services_)
    if (strcasecmp(service->ServiceName.c_str(), args[0].c_str()) == 0) {
      service->Main(args);
      return;
    }
}

void TServiceApplication::StopRequested(int signo) {
  ConsoleLog("Close request received - shutting down", true, 2);
  // Ctrl+C leaves the console to its user; a hangup or termination does not.
  SetConsoleClosing(signo != SIGINT);
  for (const auto& service : services_) service->PostControl(kServiceControlStop);
}

void TServiceApplication::BindLogHooks() {
  if (services_.size() != 1) return;
  TDDService* service = services_.front().get();
  LogInfoHook.Bind([service](const std::string& text) { service->LogMessage(text, plat::EventType::Information, 3, 0); });
  LogWarningHook.Bind([service](const std::string& text) { service->LogMessage(text, plat::EventType::Warning, 2, 0); });
  LogErrorHook.Bind([service](const std::string& text) { service->LogMessage(text, plat::EventType::Error, 1, 0); });
}

int RunServiceMain(int argc, const char* const* argv, const std::function<void(TServiceApplication&)>& body) {
  std::string failure;
  int code = 0;
  {
    std::unique_ptr<TServiceApplication> app;
    try {
      app = std::make_unique<TServiceApplication>(argc, argv);
      if (app->DebugMode()) DebugEnable();
      body(*app);
      code = app->ExitCode();
    } catch (const std::exception& e) {
      failure = UnhandledText(e);
    } catch (...) {
      failure = "Unhandled exception!\nClass: unknown\nMessage: an object that is no exception was raised";
    }
  }
  if (failure.empty()) return code;
  ReportHostEvent(failure);
  std::string line = failure + "\n";
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Standard error is closed; the event log has it.
  }
  return 1;
}
