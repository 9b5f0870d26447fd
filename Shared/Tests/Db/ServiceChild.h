#pragma once
// For end-to-end tests and load tools: a service executable run as a child
// process with "/SVC /DEBUG", its settings folder (ZELKOR_CONFIG_DIR) made
// here, its console output (standard output and error) kept in a file. The
// engine's environment (FIREBIRD, FIREBIRD_LOCK) is inherited from the test
// (TestEngine). Stopped with SIGTERM, then SIGKILL after a bound.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestDatabase.h"

class TServiceChild {
 public:
  // Makes Dir. Nothing runs until Launch.
  TServiceChild(std::string executable, std::string dir) : executable_(std::move(executable)), dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
  }
  // Stops a child that still runs.
  ~TServiceChild() { Terminate(); }
  TServiceChild(const TServiceChild&) = delete;
  TServiceChild& operator=(const TServiceChild&) = delete;

  // The [General] and [Database] sections every service reads: the core
  // server on loopback and the embedded database file.
  static std::string CoreAndDatabaseSettings(uint16_t corePort, const std::string& corePassword,
                                             const std::string& database) {
    return "[General]\nCore service address=127.0.0.1\nCore service port=" + std::to_string(corePort) +
           "\nCore service password=" + corePassword + "\n\n[Database]\nServer address=\nDatabase name=" + database +
           "\nUsername=SYSDBA\nPassword=\n";
  }
  // Writes the settings file Name in the settings folder.
  void WriteSettings(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name) << text;
  }

  // Starts the executable with its console going to Console (a file name in
  // the settings folder) and Env added to the environment.
  void Launch(const std::string& console, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    console_ = dir_ + "/" + console;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("ZELKOR_CONFIG_DIR", dir_.c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      FILE* f = std::freopen(console_.c_str(), "w", stdout);
      if (f == nullptr) _exit(126);
      dup2(fileno(stdout), 2);
      execl(executable_.c_str(), executable_.c_str(), "/SVC", "/DEBUG", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // The child has ended (collected here) or was never started.
  bool Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }
  // Sends SIGTERM and waits (bounded by Ms) for the end; the exit status
  // (128 + signal when a signal ended it), or -1 when it had to be killed.
  int Terminate(int ms = 60000) {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    if (WaitReal([this] { return Exited(); }, ms)) return exit_status_;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    exit_status_ = -1;
    return -1;
  }
  // What the child wrote to its console so far.
  std::string Console() const {
    std::ifstream in(console_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  pid_t Pid() const { return pid_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string executable_;
  std::string dir_;
  std::string console_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
};
