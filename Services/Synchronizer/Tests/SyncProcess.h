#pragma once
// For end-to-end tests: the ZelSyncSvc executable run as a child process on
// an embedded database and a stand-in core server, with its settings file
// written by the test and its console output kept in a file; and a second
// attachment of the database for the test's statements.

#include <unistd.h>

#include <string>

#include "TestEngine.h"

#ifndef ZK_ZELSYNCSVC_EXE
#error "ZK_ZELSYNCSVC_EXE must name the ZelSyncSvc executable"
#endif

#include "ServiceChild.h"
#include "TestDatabase.h"

using TSyncTestDatabase = TTestDatabase;

template <class Pred>
bool WaitFor(Pred pred, int ms) { return WaitReal(pred, ms); }

class TSyncServiceProcess : public TServiceChild {
 public:
  TSyncServiceProcess(uint16_t corePort, const std::string& corePassword, const std::string& database)
      : TServiceChild(ZK_ZELSYNCSVC_EXE,
                      TestEngine::Get().dir + "/sync-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)) {
    WriteSettings("Synchronizer.conf", CoreAndDatabaseSettings(corePort, corePassword, database));
  }

  void Start() { Launch("console.txt"); }

 private:
  static inline int counter_ = 0;
};
