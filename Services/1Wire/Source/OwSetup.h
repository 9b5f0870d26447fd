#pragma once
// The 1-Wire service's settings: the General and Database categories of
// every service. Read once at process start.

#include <string>

#include "CustomSetup.h"

class TDDService;

class TSetup : public TCustomSetup {
 public:
  static constexpr const char* kTitle = "Zelkor 1-Wire service settings";
  static constexpr const char* kRegistryKey = "Software\\ZelKor\\1-Wire";

  explicit TSetup(TDDService* service) : TCustomSetup(true, true, kTitle), service_(service) {}

  TDDService* GetService() const override { return service_; }
  void SetService(TDDService* service) { service_ = service; }
  std::string GetRegistryKey() const override { return kRegistryKey; }

 private:
  TDDService* service_;
};
