#include "CIDAccount.h"

#include <algorithm>

#include "CIDGroup.h"
#include "CIDRegistry.h"
#include "CIDZone.h"
#include "Exceptions.h"

TCIDAccount::TCIDAccount() : zones_(&TCIDZone::account_), groups_(&TCIDGroup::account_) {
  SetCaptionField("Account");
  SetEnabled(false);
  CIDAccounts().Add(this);
}

TCIDAccount::~TCIDAccount() {
  zones_.DestroyAll();
  groups_.DestroyAll();
  CIDAccounts().Remove(this);
}

TCIDAccount* TCIDAccount::FindRegistered(int32_t id) {
  // A copy made for an update never takes children: it would destroy them.
  for (TCIDAccount* account : CIDAccounts().Items())
    if (account->ID() == id && !account->IsClone()) return account;
  return nullptr;
}

template <class T, class R>
void TCIDAccount::Rebuild(TOwnedChildList<TCIDAccount, T>& list, const R& registry) {
  list.Rebuild(
      this, registry,
      [this](const T& item) { return item.AccountID() == ID() && !item.IsClone() && AcceptsChild(item); },
      [](TCIDAccount& other, T* item) { other.Unlink(item); });
}

void TCIDAccount::Unlink(TCIDZone* zone) { zones_.Remove(zone); }
void TCIDAccount::Unlink(TCIDGroup* group) { groups_.Remove(group); }

void TCIDAccount::SetID(int32_t value) {
  if (ID() == value) return;
  TCIDObject::SetID(value);
  if (IsClone()) return;
  Rebuild(groups_, CIDGroups());
  Rebuild(zones_, CIDZones());
}

template <class T>
void TCIDAccount::AddTo(TOwnedChildList<TCIDAccount, T>& list, T* object, size_t max, const char* other,
                        const char* full) {
  if (object->AccountID() != ID()) throw EBugCheckError(other);
  list.Add(this, object, max, full);
}

void TCIDAccount::AddZone(TCIDZone* zone) {
  AddTo(zones_, zone, kMaxZones, "Attempt to add other account zone!", "Attempt to add > 4095 zones to an account!");
}

void TCIDAccount::AddGroup(TCIDGroup* group) {
  AddTo(groups_, group, kMaxGroups, "Attempt to add other account group!",
        "Attempt to add > 255 groups to an account!");
}

void TCIDAccount::RemoveZone(TCIDZone* zone) { zones_.Remove(zone); }
void TCIDAccount::RemoveGroup(TCIDGroup* group) { groups_.Remove(group); }

TCIDZone* TCIDAccount::FindZone(uint16_t zoneIdx) {
  std::lock_guard<std::recursive_mutex> hold(zones_.lock);
  for (TCIDZone* zone : zones_.items)
    if (zone->ZoneIdx() == zoneIdx) return zone;
  return nullptr;
}

TCIDGroup* TCIDAccount::FindGroup(uint16_t groupIdx) {
  std::lock_guard<std::recursive_mutex> hold(groups_.lock);
  for (TCIDGroup* group : groups_.items)
    if (group->GroupIdx() == groupIdx) return group;
  return nullptr;
}

size_t TCIDAccount::ZoneCount() { return zones_.Count(); }
size_t TCIDAccount::GroupCount() { return groups_.Count(); }

TCIDZone* TCIDAccount::ZoneAt(size_t index) {
  std::lock_guard<std::recursive_mutex> hold(zones_.lock);
  return zones_.items.at(index);
}

TCIDGroup* TCIDAccount::GroupAt(size_t index) {
  std::lock_guard<std::recursive_mutex> hold(groups_.lock);
  return groups_.items.at(index);
}

void TCIDAccount::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteWord(account_idx_);
  buffer.WriteVariant(LinkObject());
  buffer.WriteVariant(test_report_);
  buffer.WriteBoolean(maintenance_);
}

void TCIDAccount::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetAccountIdx(buffer.ReadWord());
  SetLinkObject(buffer.ReadVariant());
  SetTestReport(buffer.ReadVariant());
  SetMaintenance(buffer.ReadBoolean());
}

void TCIDAccount::WriteStatus(TBufferProtocol& buffer) { buffer.WriteByte(state_); }

void TCIDAccount::ReadStatus(TBufferProtocol& buffer, int32_t) { SetState(buffer.ReadByte()); }
