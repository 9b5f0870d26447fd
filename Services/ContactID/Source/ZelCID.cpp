#include "ZelCID.h"

#include "CIDDataModule.h"
#include "CIDSetup.h"
#include "Exceptions.h"

TZelCID::TZelCID() {
  ServiceName = "ZelCID";
  DisplayName = "Zelkor ContactID Service";
  Description = "Zelkor system module for ContactID";
  AllowPause = false;
  EventLogName = "ZelKor";
  OnExecute = [this](TDDService&) { ServiceExecute(); };
}

TZelCID::~TZelCID() { WaitForWorker(); }

void TZelCID::ServiceExecute() {
  if (Setup == nullptr) throw EBugCheckError("TZelCID: setup not assigned");
  {
    std::lock_guard<std::mutex> lock(mu_);
    data_module_ = std::make_unique<TCIDDataModule>(TCIDModuleConfig{});
  }
  // Freed however the loop ends; an error passes on to the service framework.
  struct Release {
    TZelCID& self;
    ~Release() {
      std::unique_ptr<TCIDDataModule> module;
      std::lock_guard<std::mutex> lock(self.mu_);
      module = std::move(self.data_module_);
    }
  } release{*this};
  TCIDDataModule& module = *data_module_;
  Setup->ApplyTo(module.dbDatabase, module.ServiceClient);
  module.OnStopRequested = [this] {
    ProcessRequests(false);
    return Terminated();
  };
  module.Run();
}
