#pragma once
// For end-to-end tests and load tools: the ZelCIDSvc executable as a child
// process with its settings file written here, and a second attachment of
// its database. The engine's environment (FIREBIRD, FIREBIRD_LOCK) comes
// from TestEngine.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

#ifndef ZK_ZELCIDSVC_EXE
#error "ZK_ZELCIDSVC_EXE must name the ZelCIDSvc executable"
#endif

#include "TestDatabase.h"

using TestDatabase = TTestDatabase;

// ZelCIDSvc as a child process; stopped (SIGTERM, then SIGKILL) with the object.
class ServiceProcess {
 public:
  ServiceProcess(uint16_t corePort, const std::string& corePassword, const std::string& database,
                 const std::string& serialPattern) {
    dir_ = TestEngine::Get().dir + "/cidsvc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    std::filesystem::create_directories(dir_);
    std::ofstream conf(dir_ + "/ContactID.conf");
    conf << "[General]\nCore service address=127.0.0.1\nCore service port=" << corePort
         << "\nCore service password=" << corePassword << "\n\n[Database]\nServer address=\nDatabase name=" << database
         << "\nUsername=SYSDBA\nPassword=\n";
    conf.close();
    console_ = dir_ + "/console.txt";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("ZELKOR_CONFIG_DIR", dir_.c_str(), 1);
      setenv("ZELKOR_SERIAL_DEVICE", serialPattern.c_str(), 1);
      FILE* f = std::freopen(console_.c_str(), "w", stdout);
      if (f == nullptr) _exit(126);
      dup2(fileno(stdout), 2);
      execl(ZK_ZELCIDSVC_EXE, ZK_ZELCIDSVC_EXE, "/SVC", "/DEBUG", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ServiceProcess() { Stop(); }
  // Sends SIGTERM and waits; the exit status (128 + signal when killed),
  // -1 when it had to be killed after 30 s.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    if (WaitReal([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30000)) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status_ = -1;
    }
    pid_ = -1;
    return status_;
  }
  std::string Console() const {
    std::ifstream in(console_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string dir_, console_;
  pid_t pid_ = -1;
  int status_ = -1;
  static inline int counter_ = 0;
};

