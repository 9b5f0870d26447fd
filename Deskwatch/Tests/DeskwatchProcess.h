#pragma once
// Deskwatch programs run as real processes by the tests. The test process is
// a child subreaper, so copies that the programs start detached become its
// children too; every such child seen in the debug log or started here is
// ended (by its id) and reaped when the object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DeskwatchTestKit.h"

extern char** environ;

namespace dwtest {

class TProcesses {
 public:
  TProcesses() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  // Ends only processes that are still children of this one (a process id
  // seen in the log may belong to another process by now).
  ~TProcesses() {
    for (pid_t pid : pids_) End(pid);
    // A copy started after the log was last read (a test that failed half
    // way) would outlive the test and hold ctest's output open.
    for (pid_t pid : Children("Deskwatch", true, false)) End(pid);
  }

  // Starts Exe with Args; Env entries ("NAME=value") are added to ours.
  pid_t Start(const std::string& exe, std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const std::string& add : env) replaced = replaced || entry.substr(0, entry.find('=')) == add.substr(0, add.find('='));
      if (!replaced) envs.push_back(entry);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    args.insert(args.begin(), exe);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
    pids_.insert(pid);
    return pid;
  }

  // Takes a process seen in the debug log into the ones ended at the end.
  void Own(uint32_t pid) {
    if (pid != 0) pids_.insert(static_cast<pid_t>(pid));
  }

  // A running monitor program among this process's children (copies that
  // others started are adopted) other than Not, waited for up to ms (real
  // time) and taken into the ones ended at the end; 0 when none came. Unlike
  // a record of the debug log, which may be dropped, a process is there to see.
  pid_t WaitForCopy(pid_t not_this, int ms) {
    pid_t found = 0;
    WaitReal(
        [&] {
          for (pid_t pid : Children("Deskwatch", false, true))
            if (pid != not_this) found = pid;
          return found != 0;
        },
        ms);
    if (found != 0) pids_.insert(found);
    return found;
  }

  // The exit code of Pid, or -1 when it did not end within ms (real time).
  int Wait(pid_t pid, int ms) {
    int status = 0;
    bool ended = WaitReal([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) return -1;
    pids_.erase(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static void End(pid_t pid) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;  // ended, or not ours
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  // Children of this process whose name is Name (or, with Prefix, begins
  // with it: the updater is "DeskwatchUpdate"); with Running, ended ones
  // not yet collected are left out.
  static std::vector<pid_t> Children(const std::string& name, bool prefix, bool running) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid_text = entry.path().filename();
      if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...
      const size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      const std::string comm = line.substr(open + 1, close - open - 1);
      const bool named = prefix ? comm.compare(0, name.size(), name) == 0 : comm == name;
      if (ppid == ::getpid() && named && !(running && state == "Z")) found.push_back(std::stoi(pid_text));
    }
    return found;
  }

  std::set<pid_t> pids_;
};

}  // namespace dwtest
