#pragma once
// The panic alarm service's settings: the General and Database categories of
// every service and its own category "Other" (debug mode, the port and the
// clients mode of the monitor server). Read once at process start; a change
// made in the menu takes effect at the next start.

#include <cstdint>

#include "ServiceSetup.h"

class TDDService;

class TSetup : public TServiceSetup {
 public:
  static constexpr const char* kTitle = "Zelkor Panic Alarm service settings";
  static constexpr const char* kRegistryKey = "Software\\Zelkor\\PanicAlarm";
  static constexpr int32_t kDefaultClientsPort = 4704;

  // Adds the category "Other".
  explicit TSetup(TDDService* service);

  // Other
  bool DebugModeSetting = false;
  int32_t ClientsPort = kDefaultClientsPort;
  int32_t ClientsMode = 0;  // index of "Static", "Dynamic"
  bool IsDynamic() const { return ClientsMode != 0; }
};
