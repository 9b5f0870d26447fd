#include "ZelSync.h"

#include <memory>

#include "Exceptions.h"
#include "SyncDataModule.h"
#include "SyncSetup.h"

TZelSync::TZelSync() {
  ServiceName = "ZelSync";
  DisplayName = TSyncDataModule::kDisplayName;
  Description = TSyncDataModule::kDescription;
  AllowPause = false;
  EventLogName = "ZelKor";
  OnExecute = [this](TDDService&) { ServiceExecute(); };
}

TZelSync::~TZelSync() { WaitForWorker(); }

void TZelSync::ServiceExecute() {
  if (Setup == nullptr) throw EBugCheckError("TZelSync: setup not assigned");
  // Freed however the loop ends; an error passes on to the service framework.
  auto module = std::make_unique<TSyncDataModule>(DebugMode());
  Setup->ApplyTo(module->dbDatabase, module->ServiceClient);
  module->OnStopRequested = [this] {
    ProcessRequests(false);
    return Terminated();
  };
  module->Run();
}
