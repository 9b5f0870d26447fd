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

// Waits (real time, bounded) until Pred holds.
template <class Pred>
bool WaitFor(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TSyncTestDatabase {
 public:
  explicit TSyncTestDatabase(const std::string& path) {
    db_.DatabaseName = path;
    db_.Open();
  }
  void Exec(const std::string& sql) {
    plat::FbTransaction t(db_, plat::FbTransactionKind::Write);
    plat::FbQuery q(db_, &t);
    q.SetSQL(sql);
    q.ExecQuery();
    t.Commit();
  }
  // Every row, its columns as text joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    plat::FbTransaction t(db_);
    plat::FbQuery q(db_, &t);
    q.SetSQL(sql);
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        Variant v = q.Field(i);
        row += (i ? "|" : "") + (v.IsNull() ? std::string("null") : v.AsString());
      }
      rows.push_back(row);
    }
    t.Commit();
    return rows;
  }

 private:
  plat::FbDatabase db_;
};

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
