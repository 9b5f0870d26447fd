#pragma once
// The service class of a service built on one data module: its worker makes
// the module, points its database and core link at the setup, runs the
// module's loop until the service is stopped, and frees it again however the
// loop ends (an error passes on to the service framework).
//
// TModule derives from TServiceDataModule and has Run(); TSetupClass derives
// from TCustomSetup. The module's type need only be complete where the
// service's constructor is defined.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Mutex.h"
#include "DDService.h"
#include "Exceptions.h"
#include "ServiceDataModule.h"

template <class TModule, class TSetupClass>
class TDataModuleService : public TDDService {
 public:
  // The setup the worker reads; not owned. REQUIRES: set before the worker
  // starts and outliving it.
  TSetupClass* Setup = nullptr;

  // The data module while the worker runs it, else none. For tests.
  TModule* DataModule() const {
    TMutexLock lock(mu_);
    return static_cast<TModule*>(module_.get());
  }

 protected:
  // Make runs on the worker, with Setup assigned.
  TDataModuleService(const std::string& name, const std::string& displayName, const std::string& description,
                     std::function<std::unique_ptr<TModule>()> make)
      : make_(std::move(make)) {
    ServiceName = name;
    DisplayName = displayName;
    Description = description;
    AllowPause = false;
    EventLogName = "ZelKor";
    OnExecute = [this](TDDService&) { ServiceExecute(); };
  }
  // The worker ends before the members it uses.
  ~TDataModuleService() override { WaitForWorker(); }

 private:
  void ServiceExecute() {
    if (Setup == nullptr) throw EBugCheckError("T" + ServiceName + ": setup not assigned");
    std::unique_ptr<TModule> made = make_();
    TModule& module = *made;
    {
      TMutexLock lock(mu_);
      module_ = std::move(made);
    }
    struct TRelease {
      TDataModuleService& self;
      ~TRelease() {
        std::unique_ptr<TServiceDataModule> module;
        TMutexLock lock(self.mu_);
        module = std::move(self.module_);
      }
    } release{*this};
    Setup->ApplyTo(module.dbDatabase, module.ServiceClient);
    module.OnStopRequested = [this] {
      ProcessRequests(false);
      return Terminated();
    };
    module.Run();
  }

  std::function<std::unique_ptr<TModule>()> make_;
  mutable TMutex mu_;
  std::unique_ptr<TServiceDataModule> module_ GUARDED_BY(mu_);  // made and freed by the worker
};
