#pragma once
// Deskwatch programs run as real processes by the tests. The test process is
// a child subreaper, so copies that the programs start detached become its
// children too; every such child seen in the debug log or started here is
// ended (by its id) and reaped when the object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <set>

#include "DeskwatchTestKit.h"

extern char** environ;

namespace dwtest {

class TProcesses {
 public:
  TProcesses() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  // Ends only processes that are still children of this one (a process id
  // seen in the log may belong to another process by now).
  ~TProcesses() {
    for (pid_t pid : pids_) {
      if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;  // ended, or not ours
      ::kill(pid, SIGCONT);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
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

  // The exit code of Pid, or -1 when it did not end within ms (real time).
  int Wait(pid_t pid, int ms) {
    int status = 0;
    bool ended = WaitReal([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
    if (!ended) return -1;
    pids_.erase(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::set<pid_t> pids_;
};

}  // namespace dwtest
