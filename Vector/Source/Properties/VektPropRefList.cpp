/*
 * Holds deferred property assignments and the identifier renumbering of one load, then applies
 * them. AddRef queues entries, RemoveProp drops a destroyed property's entries, and AddIdMapping
 * and TranslateId keep the old-to-new map. ResolveAll replays the queue through SetPropValue, with
 * each owning list in resolve mode, before it forgets the identifiers.
 */
#include "VektPropRefList.h"

#include <algorithm>

#include "ScopeGuard.h"
#include "VektPropList.h"
#include "VektProps.h"

void TPropRefList::AddRef(TCustomProp* prop, const std::string& subPropName, TVektValue value) {
  pending_.push_back(TEntry{prop, subPropName.substr(0, kMaxSubPropName), std::move(value)});
}

void TPropRefList::RemoveProp(TCustomProp* prop) {
  std::erase_if(pending_, [prop](const TEntry& e) { return e.Prop == prop; });
}

bool TPropRefList::AddIdMapping(uint32_t oldId, uint32_t newId) {
  // Zero is refused on both sides, so a 0 from TranslateId only ever means the identifier is
  // unknown.
  if (oldId == 0 || newId == 0) return false;
  if (oldId == newId) {
    kept_.Use(newId);
    return true;
  }
  // The first mapping wins: (5, 9) and then (5, 12) returns false, and 5 still translates to 9.
  return map_.emplace(oldId, newId).second;
}

uint32_t TPropRefList::TranslateId(uint32_t oldId) const {
  if (kept_.IsUsed(oldId)) return oldId;
  auto it = map_.find(oldId);
  return it == map_.end() ? 0 : it->second;
}

void TPropRefList::ResolveAll() {
  while (!pending_.empty()) {
    // The entry is moved out and popped before it is applied, so entries that the setter appends
    // or removes leave it intact; appended ones are taken on a later turn of the loop.
    TEntry e = std::move(pending_.back());
    pending_.pop_back();
    TPropList* list = e.Prop->OwnerList();
    if (list) list->BeginResolve(this);
    {
      // If SetPropValue throws, the guard ends the list's resolve; the loop stops there, and the
      // remaining entries and identifiers stay in place.
      plat::OnFailure undo("Ending the resolve after a failed TPropRefList::ResolveAll", [&] {
        if (list) list->EndResolve();
      });
      e.Prop->SetPropValue(e.SubPropName, e.Value);
    }
    if (list) list->EndResolve();
  }
  // Only reached once the queue is empty.
  kept_.Clear();
  map_.clear();
}

void TPropRefList::Clear() {
  pending_.clear();
  kept_.Clear();
  map_.clear();
}
