#pragma once
// The service class of the 1-Wire service ("ZelOneWire"): its worker thread
// makes the data module, configures it from the setup, runs the service
// client's loop until the service is stopped, and frees it again.

#include "DataModuleService.h"

class TSetup;
class TOwDataModule;

class TZelOneWire : public TDataModuleService<TOwDataModule, TSetup> {
 public:
  TZelOneWire();
};
