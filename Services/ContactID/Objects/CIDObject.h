#pragma once
// The base of the ContactID service's objects (accounts, groups, zones and
// receiver channels). Each has a configuration section and a status section
// and may stand for another system object (LinkObject).
//
// Ownership: a zone or group linked to an account belongs to that account,
// which destroys it when it goes, so once linked it is held as a raw pointer
// or by a list that lets go of members destroyed elsewhere (TSysObjectList),
// never by a unique_ptr.

#include <cstdint>

#include "CustomSysObject.h"
#include "ServiceIds.h"
#include "Variant.h"

class TCIDObject : public TCustomSysObject {
 public:
  static constexpr uint8_t kOwnerServiceId = kContactIdServiceId;

  bool HasCustomData() const override { return true; }
  // The identifier of the system object this one stands for, or Null;
  // unassigned (Empty) on a new object.
  const Variant& LinkObject() const { return link_object_; }
  virtual void SetLinkObject(const Variant& value) { SetField(link_object_, value); }
  // The status section, as it is stored with the object.
  using TCustomSysObject::WriteStatus;

 protected:
  TCIDObject() { SetOwnerServiceID(kOwnerServiceId); }

 private:
  Variant link_object_;
};
