#pragma once
// The service class of the 1-Wire service ("ZelOneWire"): its worker thread
// makes the data module, configures it from the setup, runs the service
// client's loop until the service is stopped, and frees it again.

#include <memory>
#include <mutex>

#include "DDService.h"

class TSetup;
class TOwDataModule;

class TZelOneWire : public TDDService {
 public:
  TZelOneWire();
  ~TZelOneWire() override;

  // Not owned. REQUIRES: set before the worker starts and outliving it.
  TSetup* Setup = nullptr;

 private:
  void ServiceExecute();

  std::mutex mu_;
  std::unique_ptr<TOwDataModule> data_module_;  // made and freed by the worker, guarded by mu_
};
