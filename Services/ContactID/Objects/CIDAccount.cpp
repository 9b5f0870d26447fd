#include "CIDAccount.h"

#include <algorithm>

#include "CIDGroup.h"
#include "CIDRegistry.h"
#include "CIDZone.h"
#include "Exceptions.h"

TCIDAccount::TCIDAccount() {
  SetCaptionField("Account");
  SetEnabled(false);
  CIDAccounts().Add(this);
}

template <class T>
void TCIDAccount::DestroyAll(TLockedList<T>& list) {
  std::lock_guard<std::recursive_mutex> hold(list.lock);
  // Taken out first: a child unlinked here does not come back to this list.
  std::vector<T*> items;
  items.swap(list.items);
  for (T* item : items) item->account_ = nullptr;
  for (auto it = items.rbegin(); it != items.rend(); ++it) delete *it;
}

TCIDAccount::~TCIDAccount() {
  DestroyAll(zones_);
  DestroyAll(groups_);
  CIDAccounts().Remove(this);
}

TCIDAccount* TCIDAccount::FindRegistered(int32_t id) {
  // A copy made for an update never takes children: it would destroy them.
  for (TCIDAccount* account : CIDAccounts().Items())
    if (account->ID() == id && !account->IsClone()) return account;
  return nullptr;
}

template <class T>
void TCIDAccount::RemoveFrom(TLockedList<T>& list, T* object) {
  std::lock_guard<std::recursive_mutex> hold(list.lock);
  auto it = std::find(list.items.begin(), list.items.end(), object);
  if (it == list.items.end()) return;
  list.items.erase(it);
  object->account_ = nullptr;
}

template <class T, class R>
void TCIDAccount::Rebuild(TLockedList<T>& list, const R& registry) {
  std::lock_guard<std::recursive_mutex> hold(list.lock);
  for (T* item : list.items) item->account_ = nullptr;
  list.items.clear();
  for (T* item : registry.Items()) {
    if (item->AccountID() != ID() || item->IsClone() || !AcceptsChild(*item)) continue;
    // An object held by another account leaves it: one owner only.
    if (item->account_ != nullptr && item->account_ != this) item->account_->Unlink(item);
    list.items.push_back(item);
    item->account_ = this;
  }
}

void TCIDAccount::Unlink(TCIDZone* zone) { RemoveFrom(zones_, zone); }
void TCIDAccount::Unlink(TCIDGroup* group) { RemoveFrom(groups_, group); }

void TCIDAccount::SetID(int32_t value) {
  if (ID() == value) return;
  TCIDObject::SetID(value);
  if (IsClone()) return;
  Rebuild(groups_, CIDGroups());
  Rebuild(zones_, CIDZones());
}

template <class T>
void TCIDAccount::AddTo(TLockedList<T>& list, T* object, size_t max, const char* other, const char* full) {
  if (object->AccountID() != ID()) throw EBugCheckError(other);
  std::lock_guard<std::recursive_mutex> hold(list.lock);
  if (std::find(list.items.begin(), list.items.end(), object) != list.items.end()) return;
  if (list.items.size() >= max) throw EBugCheckError(full);
  list.items.push_back(object);
  object->account_ = this;
}

void TCIDAccount::AddZone(TCIDZone* zone) {
  AddTo(zones_, zone, kMaxZones, "Attempt to add other account zone!", "Attempt to add > 4095 zones to an account!");
}

void TCIDAccount::AddGroup(TCIDGroup* group) {
  AddTo(groups_, group, kMaxGroups, "Attempt to add other account group!",
        "Attempt to add > 255 groups to an account!");
}

void TCIDAccount::RemoveZone(TCIDZone* zone) { RemoveFrom(zones_, zone); }
void TCIDAccount::RemoveGroup(TCIDGroup* group) { RemoveFrom(groups_, group); }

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

size_t TCIDAccount::ZoneCount() {
  std::lock_guard<std::recursive_mutex> hold(zones_.lock);
  return zones_.items.size();
}

size_t TCIDAccount::GroupCount() {
  std::lock_guard<std::recursive_mutex> hold(groups_.lock);
  return groups_.items.size();
}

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
