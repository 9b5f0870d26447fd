#pragma once
// The synchronization service's settings: the General and Database
// categories only. Read once at process start.

#include <string>

#include "CustomSetup.h"

class TDDService;

class TSetup : public TCustomSetup {
 public:
  static constexpr const char* kTitle = "Zelkor Sync service settings";
  static constexpr const char* kRegistryKey = "Software\\Zelkor\\Synchronizer";

  // Service: the one the menu's install button acts on; not owned, may be none.
  explicit TSetup(TDDService* service) : TCustomSetup(true, true, kTitle), service_(service) {}

  TDDService* GetService() const override { return service_; }
  void SetService(TDDService* service) { service_ = service; }
  std::string GetRegistryKey() const override { return kRegistryKey; }

 private:
  TDDService* service_;
};
