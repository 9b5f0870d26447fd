#pragma once
// A zone of a ContactID account: its account, its ContactID zone number
// (1..4095), a zone type that is carried but not interpreted, and its state
// bits (1 = in alarm).

#include <cstdint>

#include "CIDObject.h"

class TCIDAccount;

class TCIDZone : public TCIDObject {
  ZK_SYS_OBJECT_CLASS(TCIDZone, "Zone")

 public:
  static constexpr uint16_t kMaxZoneIdx = 4095;

  // Leaves its registry and its account's zone list.
  ~TCIDZone() override;

  int32_t AccountID() const { return account_id_; }
  uint16_t ZoneIdx() const { return zone_idx_; }
  int32_t ZoneType() const { return zone_type_; }
  uint16_t State() const { return state_; }
  // The linked account; none while unlinked and for copies made for an update.
  TCIDAccount* Account() const { return account_; }

  // Leaves the old account's list and, unless a copy, joins the first
  // registered account with that object ID (which refuses a 4096th zone with
  // EBugCheckError; the zone then stays unlinked).
  virtual void SetAccountID(int32_t value);
  // 1..4095; other values raise EDisplayError and keep the old number.
  virtual void SetZoneIdx(uint16_t value);
  virtual void SetZoneType(int32_t value) { SetField(zone_type_, value); }
  // A status change when the value differs.
  void SetState(uint16_t value) { SetStatusField(state_, value); }

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TCIDZone();
  void SetDefaults() override { SetState(0); }

 private:
  friend class TCIDAccount;

  int32_t account_id_ = 0;
  uint16_t zone_idx_ = 0;
  int32_t zone_type_ = 0;
  uint16_t state_ = 0;
  TCIDAccount* account_ = nullptr;  // changed under the account's zone list lock
};
