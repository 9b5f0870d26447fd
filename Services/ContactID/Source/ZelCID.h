#pragma once
// The service class of the ContactID service ("ZelCID"): its worker thread
// makes the data module, configures it from the setup, runs the service
// client's loop until the service is stopped, and frees it again.

#include <memory>
#include <mutex>

#include "DDService.h"

class TCIDSetup;
class TCIDDataModule;

class TZelCID : public TDDService {
 public:
  TZelCID();
  ~TZelCID() override;

  // The setup the worker reads; not owned. REQUIRES: set before the worker
  // starts and outliving it.
  TCIDSetup* Setup = nullptr;

 private:
  void ServiceExecute();

  std::mutex mu_;
  std::unique_ptr<TCIDDataModule> data_module_;  // made and freed by the worker, guarded by mu_
};
