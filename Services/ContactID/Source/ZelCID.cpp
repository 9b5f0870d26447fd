#include "ZelCID.h"

#include "CIDDataModule.h"
#include "CIDSetup.h"

TZelCID::TZelCID()
    : TDataModuleService("ZelCID", "Zelkor ContactID Service", "Zelkor system module for ContactID",
                         [] { return std::make_unique<TCIDDataModule>(TCIDModuleConfig{}); }) {}
