#include "CIDGroup.h"

#include "CIDAccount.h"
#include "CIDRegistry.h"
#include "Exceptions.h"
#include "ScopeGuard.h"
#include "StatusUpdateScope.h"

TCIDGroup::TCIDGroup() {
  SetCaptionField("Group");
  CIDGroups().Add(this);
}

TCIDGroup::~TCIDGroup() {
  CIDGroups().Remove(this);
  if (account_ != nullptr) account_->RemoveGroup(this);
}

void TCIDGroup::SetAccountID(int32_t value) {
  if (account_id_ == value) return;
  BeforeChange();
  if (account_ != nullptr) account_->RemoveGroup(this);
  account_id_ = value;
  {
    plat::OnFailure undo("Undoing TCIDGroup::SetAccountID", [&] { AfterChange(); });
    if (!IsClone())
      if (TCIDAccount* account = TCIDAccount::FindRegistered(value)) account->AddGroup(this);
  }
  AfterChange();
}

void TCIDGroup::SetGroupIdx(uint16_t value) {
  if (group_idx_ == value) return;
  if (value > kMaxGroupIdx) throw EDisplayError("Attempt to set group index > 255");
  if (value < 1) throw EDisplayError("Attempt to set group index < 1");
  SetField(group_idx_, value);
}

void TCIDGroup::SetStatus(uint8_t status, uint8_t status2) {
  if (status_ == status && status2_ == status2) return;
  TStatusUpdateScope update(*this);
  SetStatusField(status_, status);
  SetStatusField(status2_, status2);
  update.End();
}

void TCIDGroup::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(account_id_);
  buffer.WriteWord(group_idx_);
  buffer.WriteVariant(LinkObject());
}

void TCIDGroup::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetAccountID(buffer.ReadInteger());
  SetGroupIdx(buffer.ReadWord());
  SetLinkObject(buffer.ReadVariant());
}

void TCIDGroup::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteByte(status_);
  buffer.WriteByte(status2_);
}

void TCIDGroup::ReadStatus(TBufferProtocol& buffer, int32_t) {
  uint8_t status = buffer.ReadByte();
  uint8_t status2 = buffer.ReadByte();
  SetStatus(status, status2);
}
