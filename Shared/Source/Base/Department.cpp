#include "Department.h"

#include <algorithm>
#include <string>

TDepartment::TDepartment() { SetCaptionField("Department"); }

bool TDepartment::IndexOfMember(int32_t id, int32_t& index) const {
  auto it = std::find(members_.begin(), members_.end(), id);
  if (it == members_.end()) return false;
  index = static_cast<int32_t>(it - members_.begin());
  return true;
}

bool TDepartment::Contains(int32_t id) const {
  return std::find(members_.begin(), members_.end(), id) != members_.end();
}

void TDepartment::AddMember(int32_t id, bool skipIfPresent) {
  if (skipIfPresent && Contains(id)) return;
  BeforeChange();
  if (FromCommand() && OnMemberChange) OnMemberChange(this, id, olaAdded);
  members_.push_back(id);
  AfterChange();
}

void TDepartment::DeleteMemberAt(int32_t index) {
  int32_t id = members_.at(index);
  BeforeChange();
  if (FromCommand() && OnMemberChange) OnMemberChange(this, id, olaDeleted);
  members_.erase(members_.begin() + index);
  AfterChange();
}

void TDepartment::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(GetCount());
  for (int32_t id : members_) buffer.WriteInteger(id);
}

void TDepartment::ReadCustom(TBufferProtocol& buffer, int32_t) {
  int32_t n = buffer.ReadInteger();
  std::vector<int32_t> received;
  if (n > 0) {
    if (n > buffer.Remaining() / 4)
      throw EBufferError("Department member count " + std::to_string(n) + " runs past its section");
    received.resize(n);
    for (int32_t& id : received) id = buffer.ReadInteger();
  }
  size_t before = members_.size();
  std::vector<bool> seen(before, false);
  for (int32_t id : received) {
    int32_t index;
    if (!IndexOfMember(id, index))
      AddMember(id, false);
    else if (static_cast<size_t>(index) < before)
      seen[index] = true;
  }
  for (size_t i = before; i-- > 0;)
    if (!seen[i]) DeleteMemberAt(static_cast<int32_t>(i));
}
