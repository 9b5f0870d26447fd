#include "ZelOneWire.h"

#include "Exceptions.h"
#include "OwDataModule.h"
#include "OwSetup.h"

TZelOneWire::TZelOneWire() {
  ServiceName = "ZelOneWire";
  DisplayName = "Zelkor 1-Wire Service";
  Description = "Zelkor system module for 1-Wire networks";
  AllowPause = false;
  EventLogName = "ZelKor";
  OnExecute = [this](TDDService&) { ServiceExecute(); };
}

TZelOneWire::~TZelOneWire() { WaitForWorker(); }

void TZelOneWire::ServiceExecute() {
  if (Setup == nullptr) throw EBugCheckError("TZelOneWire: setup not assigned");
  {
    std::lock_guard<std::mutex> lock(mu_);
    data_module_ = std::make_unique<TOwDataModule>();
  }
  // Freed however the loop ends; an error passes on to the service framework.
  struct Release {
    TZelOneWire& self;
    ~Release() {
      std::unique_ptr<TOwDataModule> module;
      std::lock_guard<std::mutex> lock(self.mu_);
      module = std::move(self.data_module_);
    }
  } release{*this};
  TOwDataModule& module = *data_module_;
  Setup->ApplyTo(module.dbDatabase, module.ServiceClient);
  module.OnStopRequested = [this] {
    ProcessRequests(false);
    return Terminated();
  };
  module.Run();
}
