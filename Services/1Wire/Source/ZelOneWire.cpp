#include "ZelOneWire.h"

#include "OwDataModule.h"
#include "OwSetup.h"

TZelOneWire::TZelOneWire()
    : TDataModuleService("ZelOneWire", "Zelkor 1-Wire Service", "Zelkor system module for 1-Wire networks",
                         [] { return std::make_unique<TOwDataModule>(); }) {}
