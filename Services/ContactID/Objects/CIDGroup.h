#pragma once
// A group (partition) of a ContactID account: its account, its group number
// (1..255) and two status bytes (state bits: 1 armed, 2 trouble, 4 test mode,
// 8 alarm, 16 disarmed; the second byte is carried and stored).

#include <cstdint>

#include "CIDObject.h"

class TCIDAccount;

class TCIDGroup : public TCIDObject {
  ZK_SYS_OBJECT_CLASS(TCIDGroup, "Group")

 public:
  static constexpr uint16_t kMaxGroupIdx = 255;

  // Leaves its registry and its account's group list.
  ~TCIDGroup() override;

  int32_t AccountID() const { return account_id_; }
  uint16_t GroupIdx() const { return group_idx_; }
  uint8_t Status() const { return status_; }
  uint8_t Status2() const { return status2_; }
  // The linked account; none while unlinked and for copies made for an update.
  TCIDAccount* Account() const { return account_; }

  // Leaves the old account's list and, unless a copy, joins the first
  // registered account with that object ID (which refuses a 256th group with
  // EBugCheckError; the group then stays unlinked).
  virtual void SetAccountID(int32_t value);
  // 1..255; other values raise EDisplayError and keep the old number.
  virtual void SetGroupIdx(uint16_t value);
  // Both bytes in one status change when either differs.
  void SetStatus(uint8_t status, uint8_t status2);

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TCIDGroup();
  void SetDefaults() override { SetStatus(0, 0); }

 private:
  friend class TCIDAccount;

  int32_t account_id_ = 0;
  uint16_t group_idx_ = 0;
  uint8_t status_ = 0;
  uint8_t status2_ = 0;
  TCIDAccount* account_ = nullptr;  // changed under the account's group list lock
};
