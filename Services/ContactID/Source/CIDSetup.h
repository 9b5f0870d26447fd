#pragma once
// The ContactID service's settings: the General and Database categories of
// every service. Read once at process start.

#include "ServiceSetup.h"

class TCIDSetup : public TServiceSetup {
 public:
  static constexpr const char* kTitle = "Zelkor ContactID service settings";
  static constexpr const char* kRegistryKey = "Software\\ZelKor\\ContactID";

  explicit TCIDSetup(TDDService* service) : TServiceSetup(kTitle, kRegistryKey, service) {}
};
