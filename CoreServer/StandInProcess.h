#pragma once
// For tests: starts ZelCoreStandIn as a child process on loopback (free
// ports) and talks to its control port (see ControlChannel.h for the
// requests). The process ends with the object. Link the interface library
// `zk_standin_process` and add a dependency on ZelCoreStandIn.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LineConnection.h"
#include "Socket.h"

#ifndef ZK_STANDIN_EXE
#error "ZK_STANDIN_EXE must name the ZelCoreStandIn executable"
#endif
class StandInProcess {
 public:
  // objects: a fixture file (see ObjectStore.h); the password services must
  // send; state: where the objects are kept across restarts ("" none).
  StandInProcess(const std::string& objects, const std::string& password, const std::string& state = "") {
    std::string pwfile = "/tmp/zk-standin-pw-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
    {
      FILE* f = std::fopen(pwfile.c_str(), "w");
      std::fprintf(f, "%s\n", password.c_str());
      std::fclose(f);
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    // Built before the fork: the child only execs.
    std::vector<const char*> args = {ZK_STANDIN_EXE, "--port", "0", "--objects", objects.c_str()};
    if (!state.empty()) args.insert(args.end(), {"--state", state.c_str()});
    args.insert(args.end(), {"--password-file", pwfile.c_str(), nullptr});
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execv(ZK_STANDIN_EXE, const_cast<char* const*>(args.data()));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    unlink(pwfile.c_str());
    unsigned core = 0, control = 0;
    if (std::sscanf(line.c_str(), "core=%u control=%u", &core, &control) != 2)
      throw std::runtime_error("ZelCoreStandIn did not start: " + line);
    port = static_cast<uint16_t>(core);
    control_ = std::make_unique<plat::LineConnection>(plat::Socket::Connect("127.0.0.1", static_cast<uint16_t>(control), 5000));
  }

  ~StandInProcess() {
    control_.reset();
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // One control request; returns the answer line.
  std::string Control(const std::string& request) {
    control_->WriteLine(request);
    // Requests that wait carry their own bound; this one only catches a hang.
    auto answer = control_->ReadLine(300000);
    return answer ? *answer : "ERR no answer";
  }

  uint16_t port = 0;

 private:
  pid_t pid_ = -1;
  std::unique_ptr<plat::LineConnection> control_;
  static inline int counter_ = 0;
};
