#pragma once
// The 1-Wire service's settings: the General and Database categories of
// every service. Read once at process start.

#include "ServiceSetup.h"

class TSetup : public TServiceSetup {
 public:
  static constexpr const char* kTitle = "Zelkor 1-Wire service settings";
  static constexpr const char* kRegistryKey = "Software\\ZelKor\\1-Wire";

  explicit TSetup(TDDService* service) : TServiceSetup(kTitle, kRegistryKey, service) {}
};
