#pragma once
// A department: an ordered list of member object identifiers.

#include <cstdint>
#include <functional>
#include <vector>

#include "CustomSysObject.h"

class TDepartment : public TCustomSysObject {
  ZK_SYS_OBJECT_CLASS(TDepartment, "Department")

 public:
  // Called with olaAdded or olaDeleted before a change that a core command
  // makes to the members.
  using TMemberChangeEvent = std::function<void(TDepartment* department, int32_t memberId, TObjectAction action)>;

  bool HasCustomData() const override { return true; }
  int32_t GetCount() const { return static_cast<int32_t>(members_.size()); }
  // REQUIRES: 0 <= Index < GetCount().
  int32_t GetItem(int32_t index) const { return members_.at(index); }
  bool Contains(int32_t id) const;
  bool IndexOfMember(int32_t id, int32_t& index) const;
  const std::vector<int32_t>& Members() const { return members_; }

  // Appends ID (nothing when SkipIfPresent and it is there already).
  void AddMember(int32_t id, bool skipIfPresent);
  // REQUIRES: 0 <= Index < GetCount().
  void DeleteMemberAt(int32_t index);

  TMemberChangeEvent OnMemberChange;

 protected:
  TDepartment();
  void WriteCustom(TBufferProtocol& buffer) override;
  // The received list's membership: members that stay keep their order, new
  // ones are appended in received order.
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;

 private:
  std::vector<int32_t> members_;
};
