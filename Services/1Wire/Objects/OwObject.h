#pragma once
// The base of the 1-Wire service's objects (service 9): bus controllers and
// the nodes on their buses. Both carry a configuration section.

#include <cstdint>

#include "CustomSysObject.h"
#include "ServiceIds.h"

class TOwObject : public TCustomSysObject {
 public:
  static constexpr uint8_t kOwnerServiceId = kOneWireServiceId;
  bool HasCustomData() const override { return true; }

 protected:
  TOwObject() { SetOwnerServiceID(kOwnerServiceId); }
};
