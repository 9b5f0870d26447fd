#pragma once
// For end-to-end tests: the panic alarm service executable run as a child
// process on a fresh embedded database and a stand-in core server, with its
// settings file written by the test, its console output kept in a file.
// The engine's environment (FIREBIRD, FIREBIRD_LOCK) comes from TestEngine.

#include <unistd.h>

#include <string>

#include "RefusingPort.h"
#include "Socket.h"
#include "TestEngine.h"

#ifndef ZK_ZELMONSVC_EXE
#error "ZK_ZELMONSVC_EXE must name the ZelMonSvc executable"
#endif

#include "ServiceChild.h"
#include "TestDatabase.h"

class TServiceProcess : public TServiceChild {
 public:
  struct TOptions {
    uint16_t CorePort = 0;
    std::string CorePassword;
    std::string Database;  // path of the database file
    bool Dynamic = false;
    std::string Executable;  // another build of the service (load tools); empty: this build's
  };

  explicit TServiceProcess(const TOptions& options)
      : TServiceChild(options.Executable.empty() ? std::string(ZK_ZELMONSVC_EXE) : options.Executable,
                      TestEngine::Get().dir + "/svc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)),
        ClientsPort(clients_port_.Port()) {
    WriteSettings("PanicAlarm.conf",
                  CoreAndDatabaseSettings(options.CorePort, options.CorePassword, options.Database) +
                      "\n[Other]\nDebug mode=0\nClients port=" + std::to_string(ClientsPort) +
                      "\nClients mode=" + (options.Dynamic ? "1" : "0") + "\n");
  }

  // Starts the service and waits until it accepts monitors; false when it
  // did not within the bound.
  bool Start() {
    Launch();
    return WaitReal([this] { return Accepting() || Exited(); }, 30000) && !Exited();
  }
  // Starts the service without waiting for it; each start keeps its own
  // console file. The monitors' login (1000 ms a line) and idle time-outs
  // are moved out of the way: on a busy machine a test's monitor may well
  // answer a prompt a second late, and no test here means to check them.
  void Launch() {
    TServiceChild::Launch("console-" + std::to_string(starts_++) + ".txt", {{"ZELKOR_MONITOR_TIMEOUT", "600000"}});
  }

  bool Accepting() {
    try {
      plat::Socket s = plat::Socket::Connect("127.0.0.1", ClientsPort, 200);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void Stop() { Terminate(); }

 private:
  // Held while the object lives, so that the service, also when started
  // again, finds its port free, and no other test's server is given it.
  RefusingPort clients_port_{RefusingPort::kForOwnServer};

 public:
  const uint16_t ClientsPort;

 private:
  int starts_ = 0;
  static inline int counter_ = 0;
};
