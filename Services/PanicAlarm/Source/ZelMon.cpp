#include "ZelMon.h"

#include "PanicDataModule.h"
#include "PanicSetup.h"

TZelMon::TZelMon() {
  ServiceName = "ZelMon";
  DisplayName = "Zelkor Panic Alarm service";
  Description = "Zelkor system module for watching panic alarms of the desktop monitors";
  AllowPause = false;
  // What the monitor server raises its own limit to at start.
  OpenFileLimit = TPanicDataModule::kMaxMonitors + TMonitorServer::kSpareDescriptors;
  EventLogName = "ZelKor";
  OnExecute = [this](TDDService&) { ServiceExecute(); };
}

TZelMon::~TZelMon() { WaitForWorker(); }

TPanicDataModule* TZelMon::DataModule() const {
  std::lock_guard<std::mutex> lock(mu_);
  return data_module_.get();
}

void TZelMon::ServiceExecute() {
  if (Setup == nullptr) throw EBugCheckError("TZelMon: setup not assigned");
  TPanicModuleConfig config;
  config.ClientsPort = Setup->ClientsPort;
  config.Dynamic = Setup->IsDynamic();
  config.DebugMode = Setup->DebugModeSetting;
  {
    std::lock_guard<std::mutex> lock(mu_);
    data_module_ = std::make_unique<TPanicDataModule>(config);
  }
  // Freed however the loop ends; an error passes on to the service framework.
  struct Release {
    TZelMon& self;
    ~Release() {
      std::unique_ptr<TPanicDataModule> module;
      {
        std::lock_guard<std::mutex> lock(self.mu_);
        module = std::move(self.data_module_);
      }
    }
  } release{*this};
  TPanicDataModule& module = *data_module_;
  Setup->ApplyTo(module.dbDatabase, module.ServiceClient);
  module.OnStopRequested = [this] {
    ProcessRequests(false);
    return Terminated();
  };
  module.Run();
}
