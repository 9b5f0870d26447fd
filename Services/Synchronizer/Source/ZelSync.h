#pragma once
// The service class of the synchronization service ("ZelSync"): its worker
// thread makes the data module, configures it from the setup, runs the
// service client's loop until the service is stopped, and frees it again.

#include "DDService.h"

class TSetup;

class TZelSync : public TDDService {
 public:
  TZelSync();
  ~TZelSync() override;

  // The setup the worker reads; not owned. REQUIRES: set before the worker
  // starts and outliving it.
  TSetup* Setup = nullptr;

 private:
  void ServiceExecute();
};
