#include "ZelSync.h"

#include "SyncDataModule.h"
#include "SyncSetup.h"

TZelSync::TZelSync()
    : TDataModuleService("ZelSync", TSyncDataModule::kDisplayName, TSyncDataModule::kDescription,
                         [this] { return std::make_unique<TSyncDataModule>(DebugMode()); }) {}
