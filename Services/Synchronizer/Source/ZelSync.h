#pragma once
// The service class of the synchronization service ("ZelSync"): its worker
// thread makes the data module, configures it from the setup, runs the
// service client's loop until the service is stopped, and frees it again.

#include "DataModuleService.h"

class TSetup;
class TSyncDataModule;

class TZelSync : public TDataModuleService<TSyncDataModule, TSetup> {
 public:
  TZelSync();
};
