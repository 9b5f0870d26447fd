#include "ZelMon.h"

#include "PanicDataModule.h"
#include "PanicSetup.h"

TZelMon::TZelMon()
    : TDataModuleService("ZelMon", "Zelkor Panic Alarm service",
                         "Zelkor system module for watching panic alarms of the desktop monitors", [this] {
                           TPanicModuleConfig config;
                           config.ClientsPort = Setup->ClientsPort;
                           config.Dynamic = Setup->IsDynamic();
                           config.DebugMode = Setup->DebugModeSetting;
                           return std::make_unique<TPanicDataModule>(config);
                         }) {
  // What the monitor server raises its own limit to at start.
  OpenFileLimit = TPanicDataModule::kMaxMonitors + TMonitorServer::kSpareDescriptors;
}
