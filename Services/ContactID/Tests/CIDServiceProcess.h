#pragma once
// For end-to-end tests and load tools: the ZelCIDSvc executable as a child
// process with its settings file written here, and a second attachment of
// its database. The engine's environment (FIREBIRD, FIREBIRD_LOCK) comes
// from TestEngine.

#include <unistd.h>

#include <string>

#include "TestEngine.h"

#ifndef ZK_ZELCIDSVC_EXE
#error "ZK_ZELCIDSVC_EXE must name the ZelCIDSvc executable"
#endif

#include "ServiceChild.h"
#include "TestDatabase.h"

using TestDatabase = TTestDatabase;

// ZelCIDSvc as a child process, started at once; stopped (SIGTERM, then
// SIGKILL) with the object.
class ServiceProcess : public TServiceChild {
 public:
  ServiceProcess(uint16_t corePort, const std::string& corePassword, const std::string& database,
                 const std::string& serialPattern)
      : TServiceChild(ZK_ZELCIDSVC_EXE,
                      TestEngine::Get().dir + "/cidsvc-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)) {
    WriteSettings("ContactID.conf", CoreAndDatabaseSettings(corePort, corePassword, database));
    Launch("console.txt", {{"ZELKOR_SERIAL_DEVICE", serialPattern}});
  }
  ~ServiceProcess() { Stop(); }
  // Sends SIGTERM and waits; the exit status (128 + signal when killed),
  // -1 when it had to be killed after 30 s.
  int Stop() { return Terminate(30000); }

 private:
  static inline int counter_ = 0;
};
