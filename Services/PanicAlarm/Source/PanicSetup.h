#pragma once
// The panic alarm service's settings: the General and Database categories of
// every service and its own category "Other" (debug mode, the port and the
// clients mode of the monitor server). Read once at process start; a change
// made in the menu takes effect at the next start.

#include <cstdint>
#include <string>

#include "CustomSetup.h"

class TDDService;

class TSetup : public TCustomSetup {
 public:
  static constexpr const char* kTitle = "Zelkor Panic Alarm service settings";
  static constexpr const char* kRegistryKey = "Software\\Zelkor\\PanicAlarm";
  static constexpr int32_t kDefaultClientsPort = 4704;

  // Service: the service the install button and the installed test name;
  // not owned, may be none (then the menu's install button has no service).
  explicit TSetup(TDDService* service);

  TDDService* GetService() const override { return service_; }
  void SetService(TDDService* service) { service_ = service; }
  std::string GetRegistryKey() const override { return kRegistryKey; }

  // Other
  bool DebugModeSetting = false;
  int32_t ClientsPort = kDefaultClientsPort;
  int32_t ClientsMode = 0;  // index of "Static", "Dynamic"
  bool IsDynamic() const { return ClientsMode != 0; }

 private:
  TDDService* service_;
};
