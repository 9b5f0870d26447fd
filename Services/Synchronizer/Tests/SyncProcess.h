#pragma once
// For end-to-end tests: the ZelSyncSvc executable run as a child process on
// an embedded database and a stand-in core server, with its settings file
// written by the test and its console output kept in a file; and a second
// attachment of the database for the test's statements.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"
#include "TestEngine.h"

#ifndef ZK_ZELSYNCSVC_EXE
#error "ZK_ZELSYNCSVC_EXE must name the ZelSyncSvc executable"
#endif

#include "TestDatabase.h"

using TSyncTestDatabase = TTestDatabase;

template <class Pred>
bool WaitFor(Pred pred, int ms) { return WaitReal(pred, ms); }

class TSyncServiceProcess {
 public:
  TSyncServiceProcess(uint16_t corePort, const std::string& corePassword, const std::string& database) {
    dir_ = TestEngine::Get().dir + "/sync-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    std::filesystem::create_directories(dir_);
    std::ofstream conf(dir_ + "/Synchronizer.conf");
    conf << "[General]\nCore service address=127.0.0.1\nCore service port=" << corePort
         << "\nCore service password=" << corePassword << "\n\n[Database]\nServer address=\n"
         << "Database name=" << database << "\nUsername=SYSDBA\nPassword=\n";
  }
  ~TSyncServiceProcess() { Terminate(); }
  TSyncServiceProcess(const TSyncServiceProcess&) = delete;
  TSyncServiceProcess& operator=(const TSyncServiceProcess&) = delete;

  void Start() {
    console_ = dir_ + "/console.txt";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("ZELKOR_CONFIG_DIR", dir_.c_str(), 1);
      FILE* f = std::freopen(console_.c_str(), "w", stdout);
      if (f == nullptr) _exit(126);
      dup2(fileno(stdout), 2);
      execl(ZK_ZELSYNCSVC_EXE, ZK_ZELSYNCSVC_EXE, "/SVC", "/DEBUG", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // Sends SIGTERM and waits (bounded by Ms) for the end; the exit status,
  // or -1 when it had to be killed.
  int Terminate(int ms = 60000) {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    if (WaitFor([this] { return Exited(); }, ms)) return exit_status_;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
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

 private:
  std::string dir_;
  std::string console_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
  static inline int counter_ = 0;
};
