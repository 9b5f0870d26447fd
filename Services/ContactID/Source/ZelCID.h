#pragma once
// The service class of the ContactID service ("ZelCID"): its worker thread
// makes the data module, configures it from the setup, runs the service
// client's loop until the service is stopped, and frees it again.

#include "DataModuleService.h"

class TCIDSetup;
class TCIDDataModule;

class TZelCID : public TDataModuleService<TCIDDataModule, TCIDSetup> {
 public:
  TZelCID();
};
