#pragma once
// The ContactID service's settings: the General and Database categories of
// every service. Read once at process start.

#include <string>

#include "CustomSetup.h"

class TDDService;

class TCIDSetup : public TCustomSetup {
 public:
  static constexpr const char* kTitle = "Zelkor ContactID service settings";
  static constexpr const char* kRegistryKey = "Software\\ZelKor\\ContactID";

  // Service: the service of the install button; not owned, may be none.
  explicit TCIDSetup(TDDService* service) : TCustomSetup(true, true, kTitle), service_(service) {}

  TDDService* GetService() const override { return service_; }
  void SetService(TDDService* service) { service_ = service; }
  std::string GetRegistryKey() const override { return kRegistryKey; }

 private:
  TDDService* service_;
};
