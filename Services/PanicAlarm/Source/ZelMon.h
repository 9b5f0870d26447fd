#pragma once
// The service class of the panic alarm service ("ZelMon"): its worker thread
// runs ServiceExecute, which makes the data module, configures it from the
// setup, runs the service client's loop until the service is stopped, and
// frees it again.

#include <memory>
#include <mutex>

#include "DDService.h"

class TSetup;
class TPanicDataModule;

class TZelMon : public TDDService {
 public:
  TZelMon();
  ~TZelMon() override;

  // The setup the worker reads; not owned. REQUIRES: set before the worker
  // starts and outliving it.
  TSetup* Setup = nullptr;

  // The data module while ServiceExecute runs, else none. For tests.
  TPanicDataModule* DataModule() const;

 private:
  void ServiceExecute();

  mutable std::mutex mu_;
  std::unique_ptr<TPanicDataModule> data_module_;  // made and freed by the worker, guarded by mu_
};
