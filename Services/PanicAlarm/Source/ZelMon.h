#pragma once
// The service class of the panic alarm service ("ZelMon"): its worker thread
// makes the data module with the setup's clients port and mode, configures
// it from the setup, runs the service client's loop until the service is
// stopped, and frees it again.

#include "DataModuleService.h"

class TSetup;
class TPanicDataModule;

class TZelMon : public TDataModuleService<TPanicDataModule, TSetup> {
 public:
  TZelMon();
};
