#pragma once
// The process-wide registries of the ContactID objects: every zone, group and
// account enters its registry when it is made (copies for an update too) and
// leaves it when it is destroyed, so that zones and groups find their account
// whichever is loaded first. Not locked: objects are made and freed by the
// service client while it holds the object list's lock.

#include <algorithm>
#include <vector>

class TCIDZone;
class TCIDGroup;
class TCIDAccount;

template <class T>
class TCIDRegistry {
 public:
  void Add(T* object) { items_.push_back(object); }
  void Remove(T* object) {
    auto it = std::find(items_.begin(), items_.end(), object);
    if (it != items_.end()) items_.erase(it);
  }
  const std::vector<T*>& Items() const { return items_; }

 private:
  std::vector<T*> items_;
};

TCIDRegistry<TCIDZone>& CIDZones();
TCIDRegistry<TCIDGroup>& CIDGroups();
TCIDRegistry<TCIDAccount>& CIDAccounts();
