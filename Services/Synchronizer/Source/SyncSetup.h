#pragma once
// The synchronization service's settings: the General and Database
// categories only. Read once at process start.

#include "ServiceSetup.h"

class TSetup : public TServiceSetup {
 public:
  static constexpr const char* kTitle = "Zelkor Sync service settings";
  static constexpr const char* kRegistryKey = "Software\\Zelkor\\Synchronizer";

  explicit TSetup(TDDService* service) : TServiceSetup(kTitle, kRegistryKey, service) {}
};
