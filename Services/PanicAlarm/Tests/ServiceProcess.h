#pragma once
// For end-to-end tests: the panic alarm service executable run as a child
// process on a fresh embedded database and a stand-in core server, with its
// settings file written by the test, its console output kept in a file.
// The engine's environment (FIREBIRD, FIREBIRD_LOCK) comes from TestEngine.

#include <unistd.h>

#include <string>

#include "Listener.h"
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
  };

  explicit TServiceProcess(const TOptions& options)
      : TServiceChild(ZK_ZELMONSVC_EXE,
                      TestEngine::Get().dir + "/svc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)) {
    {
      plat::Listener probe;
      probe.Listen("127.0.0.1", 0);
      ClientsPort = probe.Port();
    }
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
  // console file.
  void Launch() { TServiceChild::Launch("console-" + std::to_string(starts_++) + ".txt"); }

  bool Accepting() {
    try {
      plat::Socket s = plat::Socket::Connect("127.0.0.1", ClientsPort, 200);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void Stop() { Terminate(); }

  uint16_t ClientsPort = 0;

 private:
  int starts_ = 0;
  static inline int counter_ = 0;
};
