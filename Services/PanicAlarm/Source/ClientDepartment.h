#pragma once
// A department as the panic alarm service keeps it: after a change that
// arrives from the core server, MembersChanged tells whether its member list
// changed (the monitors of the department then fetch their plan again).

#include "Department.h"

class TClientDepartment : public TDepartment {
  ZK_SYS_OBJECT_CLASS(TClientDepartment, "Department")

 public:
  // Set by the last received configuration when it added or removed a member.
  bool MembersChanged() const { return members_changed_; }

 protected:
  TClientDepartment() = default;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;

 private:
  bool members_changed_ = false;
};
