#include "CIDZone.h"

#include "CIDAccount.h"
#include "CIDRegistry.h"
#include "Exceptions.h"
#include "ScopeGuard.h"

TCIDZone::TCIDZone() {
  SetCaptionField("Zone");
  CIDZones().Add(this);
}

TCIDZone::~TCIDZone() {
  CIDZones().Remove(this);
  if (account_ != nullptr) account_->RemoveZone(this);
}

void TCIDZone::SetAccountID(int32_t value) {
  if (account_id_ == value) return;
  BeforeChange();
  if (account_ != nullptr) account_->RemoveZone(this);
  account_id_ = value;
  {
    plat::OnFailure undo("Undoing TCIDZone::SetAccountID", [&] { AfterChange(); });
    if (!IsClone())
      if (TCIDAccount* account = TCIDAccount::FindRegistered(value)) account->AddZone(this);
  }
  AfterChange();
}

void TCIDZone::SetZoneIdx(uint16_t value) {
  if (zone_idx_ == value) return;
  if (value > kMaxZoneIdx) throw EDisplayError("Attempt to set zone index > 4095");
  if (value < 1) throw EDisplayError("Attempt to set zone index < 1");
  SetField(zone_idx_, value);
}

void TCIDZone::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(account_id_);
  buffer.WriteWord(zone_idx_);
  buffer.WriteInteger(zone_type_);
  buffer.WriteVariant(LinkObject());
}

void TCIDZone::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetAccountID(buffer.ReadInteger());
  SetZoneIdx(buffer.ReadWord());
  SetZoneType(buffer.ReadInteger());
  SetLinkObject(buffer.ReadVariant());
}

void TCIDZone::WriteStatus(TBufferProtocol& buffer) { buffer.WriteWord(state_); }

void TCIDZone::ReadStatus(TBufferProtocol& buffer, int32_t) { SetState(buffer.ReadWord()); }
