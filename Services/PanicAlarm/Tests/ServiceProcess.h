#pragma once
// For end-to-end tests: the panic alarm service executable run as a child
// process on a fresh embedded database and a stand-in core server, with its
// settings file written by the test, its console output kept in a file.
// The engine's environment (FIREBIRD, FIREBIRD_LOCK) comes from TestEngine.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"
#include "Listener.h"
#include "Socket.h"
#include "TestEngine.h"

#ifndef ZK_ZELMONSVC_EXE
#error "ZK_ZELMONSVC_EXE must name the ZelMonSvc executable"
#endif

#include "TestDatabase.h"

class TServiceProcess {
 public:
  struct TOptions {
    uint16_t CorePort = 0;
    std::string CorePassword;
    std::string Database;  // path of the database file
    bool Dynamic = false;
  };

  explicit TServiceProcess(const TOptions& options) : options_(options) {
    dir_ = TestEngine::Get().dir + "/svc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    std::filesystem::create_directories(dir_);
    {
      plat::Listener probe;
      probe.Listen("127.0.0.1", 0);
      ClientsPort = probe.Port();
    }
    std::ofstream conf(dir_ + "/PanicAlarm.conf");
    conf << "[General]\nCore service address=127.0.0.1\nCore service port=" << options.CorePort
         << "\nCore service password=" << options.CorePassword << "\n\n[Database]\nServer address=\n"
         << "Database name=" << options.Database << "\nUsername=SYSDBA\nPassword=\n\n[Other]\nDebug mode=0\n"
         << "Clients port=" << ClientsPort << "\nClients mode=" << (options.Dynamic ? 1 : 0) << "\n";
  }
  ~TServiceProcess() { Stop(); }
  TServiceProcess(const TServiceProcess&) = delete;
  TServiceProcess& operator=(const TServiceProcess&) = delete;

  // Starts the service and waits until it accepts monitors; false when it
  // did not within the bound.
  bool Start() {
    Launch();
    return WaitReal([this] { return Accepting() || Exited(); }, 30000) && !Exited();
  }
  // Starts the service without waiting for it.
  void Launch() {
    std::string out = dir_ + "/console-" + std::to_string(starts_++) + ".txt";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("ZELKOR_CONFIG_DIR", dir_.c_str(), 1);
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      if (f == nullptr) _exit(126);
      dup2(fileno(stdout), 2);
      execl(ZK_ZELMONSVC_EXE, ZK_ZELMONSVC_EXE, "/SVC", "/DEBUG", static_cast<char*>(nullptr));
      _exit(127);
    }
    console_ = out;
  }

  bool Accepting() {
    try {
      plat::Socket s = plat::Socket::Connect("127.0.0.1", ClientsPort, 200);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Sends SIGTERM and waits for the end; returns the exit status, or -1
  // when it had to be killed after Ms.
  int Terminate(int ms = 60000) {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    if (WaitReal([this] { return Exited(); }, ms)) return exit_status_;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }
  void Stop() {
    if (pid_ > 0) Terminate();
  }
  bool Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }
  std::string Console() const {
    std::ifstream in(console_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  uint16_t ClientsPort = 0;
  pid_t Pid() const { return pid_; }

 private:
  TOptions options_;
  std::string dir_;
  std::string console_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
  int starts_ = 0;
  static inline int counter_ = 0;
};
