#include "ClientDepartment.h"

void TClientDepartment::ReadCustom(TBufferProtocol& buffer, int32_t size) {
  members_changed_ = false;
  std::vector<int32_t> before = Members();
  TDepartment::ReadCustom(buffer, size);
  // A member list in a new order only is no change of membership.
  members_changed_ = before.size() != Members().size();
  for (size_t i = 0; !members_changed_ && i < before.size(); ++i) members_changed_ = !Contains(before[i]);
}
