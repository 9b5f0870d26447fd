#pragma once
// A ContactID account: one alarm transmitter, identified by the account
// number it reports, with its daily test-report time, its maintenance flag,
// its state bits (1 = test report missing) and two locked lists of the zones
// (at most 4095) and groups (at most 255) linked to it. The account owns what
// its lists hold and destroys it when it goes.

#include <cstdint>
#include <mutex>
#include <vector>

#include "CIDObject.h"
#include "OwnedChildList.h"

class TCIDZone;
class TCIDGroup;

class TCIDAccount : public TCIDObject {
  ZK_SYS_OBJECT_CLASS(TCIDAccount, "Account")

 public:
  static constexpr size_t kMaxZones = 4095;
  static constexpr size_t kMaxGroups = 255;

  // Destroys its zones and groups (each leaves the object list it is in),
  // then leaves the registry.
  ~TCIDAccount() override;

  // The account number as the transmitter reports it (its hexadecimal digits
  // read as a number).
  uint16_t AccountIdx() const { return account_idx_; }
  // Time of day of the expected daily test report; Null: none expected.
  const Variant& TestReport() const { return test_report_; }
  bool Maintenance() const { return maintenance_; }
  uint8_t State() const { return state_; }

  // Unless a copy, rebuilds both lists from the registries: every group and
  // zone whose AccountID is the new identifier and that the account accepts
  // joins (leaving any other account), those of the old identifier leave.
  void SetID(int32_t value) override;
  virtual void SetAccountIdx(uint16_t value) { SetField(account_idx_, value); }
  virtual void SetTestReport(const Variant& value) { SetField(test_report_, value); }
  virtual void SetMaintenance(bool value) { SetField(maintenance_, value); }
  // A status change when the value differs.
  virtual void SetState(uint8_t value) { SetStatusField(state_, value); }

  // Raise EBugCheckError for an object of another account or a full list;
  // otherwise the object joins the list and links to this account. An object
  // already in the list stays once. Remove unlinks it.
  virtual void AddZone(TCIDZone* zone);
  virtual void RemoveZone(TCIDZone* zone);
  virtual void AddGroup(TCIDGroup* group);
  virtual void RemoveGroup(TCIDGroup* group);

  // The first registered account with that object ID that is not a copy
  // made for an update, or none.
  static TCIDAccount* FindRegistered(int32_t id);

  // The first zone (group) of this account with that number, or none.
  TCIDZone* FindZone(uint16_t zoneIdx);
  TCIDGroup* FindGroup(uint16_t groupIdx);
  size_t ZoneCount();
  size_t GroupCount();
  // REQUIRES: Index < ZoneCount() (GroupCount()); the entry may go once the
  // lock is left, so callers hold the object list's lock.
  TCIDZone* ZoneAt(size_t index);
  TCIDGroup* GroupAt(size_t index);

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TCIDAccount();
  // A missing status section keeps State.

  // Whether an object of this kind may join the lists (by AddZone, AddGroup
  // or a rebuild); every zone and group here.
  virtual bool AcceptsChild(const TCIDObject&) const { return true; }

 private:
  template <class T>
  void AddTo(TOwnedChildList<TCIDAccount, T>& list, T* object, size_t max, const char* other, const char* full);
  template <class T, class R>
  void Rebuild(TOwnedChildList<TCIDAccount, T>& list, const R& registry);
  // Takes an object out of this account's list of its kind.
  void Unlink(TCIDZone* zone);
  void Unlink(TCIDGroup* group);

  uint16_t account_idx_ = 0;
  Variant test_report_ = Variant::Null();
  bool maintenance_ = false;
  uint8_t state_ = 0;

  TOwnedChildList<TCIDAccount, TCIDZone> zones_;
  TOwnedChildList<TCIDAccount, TCIDGroup> groups_;
};
