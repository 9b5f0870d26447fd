#pragma once
// The host of a service executable: one program that is at once the service
// (/SVC, under systemd), its installer (/INSTALL, /UNINSTALL), its setup menu
// (no parameters) and a console debugging host (/SVC /DEBUG).
//
// Exit codes: 0 normal end; 1 a failed install or uninstall, a failed
// dispatcher or service, or an exception that left Run; 2 INSTALL or
// UNINSTALL without administrator rights.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "DDService.h"
#include "ExceptionClass.h"
#include "LogHook.h"
#include "ServiceCommandLine.h"
#include "ServiceDispatcher.h"

class TServiceApplication {
 public:
  using DispatcherFunc = std::function<void(const std::vector<plat::ServiceTableEntry>&)>;

  // Reads the command line (argv[0] is the program), sets ConsoleLogLevel,
  // opens the console with DEBUG or for INSTALL/UNINSTALL without SILENT,
  // writes "Application initalizing", names the thread "Service main" and
  // becomes Application().
  TServiceApplication(int argc, const char* const* argv);
  explicit TServiceApplication(const std::vector<std::string>& args);
  // Frees the services, writes "Application finished" and closes the console.
  ~TServiceApplication();
  TServiceApplication(const TServiceApplication&) = delete;
  TServiceApplication& operator=(const TServiceApplication&) = delete;

  // Creates a hosted service of class T (a TDDService) owned by the
  // application. When T's constructor raises, reference is null and the
  // exception passes on.
  template <class T>
  void CreateForm(T*& reference) {
    static_assert(std::is_base_of_v<TDDService, T>, "Service does not inherit from TDDService");
    reference = nullptr;
    std::unique_ptr<T> service = std::make_unique<T>();
    reference = service.get();
    services_.push_back(std::move(service));
  }

  // Does what the command line asks, once; sets ExitCode(). REQUIRES: the
  // main thread, before any other thread was started (with /SVC it blocks the
  // stop signals, which every later thread inherits).
  void Run();
  // Installs or uninstalls every hosted service. A service that fails sets
  // the exit code 1 and is reported on the console; the others go on. An
  // unwritable unit folder raises before any service is touched.
  void InstallServices(bool install);
  // Whether a service of that name is installed; raises when that cannot be
  // told.
  bool IsServiceInstalled(const std::string& name) const;

  int ExitCode() const { return exit_code_; }
  void SetExitCode(int code) { exit_code_ = code; }
  bool DebugMode() const { return command_line_.Debug; }
  const TServiceCommandLine& CommandLine() const { return command_line_; }
  const std::vector<std::unique_ptr<TDDService>>& Services() const { return services_; }

  // Runs when the program is started without parameters: the setup menu.
  std::function<void()> ConfigHook;
  // The dispatcher of normal mode; tests replace it.
  DispatcherFunc Dispatcher = plat::RunServiceDispatcher;

 private:
  void RunServices();
  // Debug mode: the workers in this process, until all have ended.
  void RunDebug();
  // Normal mode: the dispatcher, which runs each service's main routine.
  void RunNormal();
  // The dispatcher's entry: the hosted service named args[0], ignoring case.
  void ServiceMainEntry(const std::vector<std::string>& args);
  // The signal thread: SIGINT (Ctrl+C), SIGTERM and SIGHUP stop every service.
  void StopRequested(int signo);
  void BindLogHooks();

  TServiceCommandLine command_line_;
  std::vector<std::unique_ptr<TDDService>> services_;
  int exit_code_ = 0;
};

// The application of this process, or null.
TServiceApplication* Application();

// The one hosted service's event-log entries (information, category 3;
// warning, category 2; error, category 1). Bound by Run while services run;
// calls while unbound do nothing.
extern TLogHook LogInfoHook;
extern TLogHook LogWarningHook;
extern TLogHook LogErrorHook;

// The main program of a service executable: creates the application,
// switches the debug log on with DEBUG, runs body (which creates and loads the
// setup, calls CreateForm, sets ConfigHook and calls Run) and returns the exit
// code. An exception that leaves body is reported on standard error and in
// the event log and gives exit code 1.
int RunServiceMain(int argc, const char* const* argv, const std::function<void(TServiceApplication&)>& body);
