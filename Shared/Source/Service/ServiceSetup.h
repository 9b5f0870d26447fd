#pragma once
// The setup of a service executable: the General and Database categories of
// every service, kept under the service's settings key, with the service the
// menu's install button acts on. A service with settings of its own adds its
// categories in its constructor.

#include <string>
#include <utility>

#include "CustomSetup.h"

class TDDService;

class TServiceSetup : public TCustomSetup {
 public:
  // Service: the one the install button and the installed test name; not
  // owned, may be none (then the install button has no service).
  TServiceSetup(const std::string& title, std::string registryKey, TDDService* service)
      : TCustomSetup(true, true, title), registry_key_(std::move(registryKey)), service_(service) {}

  TDDService* GetService() const override { return service_; }
  void SetService(TDDService* service) { service_ = service; }
  std::string GetRegistryKey() const override { return registry_key_; }

 private:
  std::string registry_key_;
  TDDService* service_;
};
