#include "ZelMon.h"

#include <cstdlib>

#include "PanicDataModule.h"
#include "PanicSetup.h"

namespace {

// Tests that run the service on a busy machine move the monitors' login and
// idle time-outs out of their way: ZELKOR_MONITOR_TIMEOUT, in milliseconds,
// replaces both. 0 when it is not set or not a number from 1 to 2^31-1.
uint32_t MonitorTimeoutOverride() {
  const char* text = std::getenv("ZELKOR_MONITOR_TIMEOUT");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  long long ms = std::strtoll(text, &end, 10);
  return *end == '\0' && ms > 0 && ms <= 0x7fffffff ? static_cast<uint32_t>(ms) : 0;
}

}  // namespace

TZelMon::TZelMon()
    : TDataModuleService("ZelMon", "Zelkor Panic Alarm service",
                         "Zelkor system module for watching panic alarms of the desktop monitors", [this] {
                           TPanicModuleConfig config;
                           config.ClientsPort = Setup->ClientsPort;
                           config.Dynamic = Setup->IsDynamic();
                           config.DebugMode = Setup->DebugModeSetting;
                           if (uint32_t ms = MonitorTimeoutOverride()) {
                             config.LoginTimeout = ms;
                             config.IdleTimeout = ms;
                           }
                           return std::make_unique<TPanicDataModule>(config);
                         }) {
  // What the monitor server raises its own limit to at start.
  OpenFileLimit = TPanicDataModule::kMaxMonitors + TMonitorServer::kSpareDescriptors;
}
