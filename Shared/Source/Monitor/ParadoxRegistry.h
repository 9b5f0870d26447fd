#pragma once
// The process-wide registries of the alarm panel objects: every zone,
// partition and panel enters its registry when it is made (clones too) and
// leaves it when it is destroyed, so that objects can find each other by
// object ID whichever is loaded first. Used from one thread; the registries
// live as long as the process.

#include <algorithm>
#include <cstdint>
#include <vector>

class TParadoxObject;
class TParadoxZone;
class TParadoxPartition;
class TParadoxPanel;

template <class T>
class TParadoxRegistry {
 public:
  void Add(T* object) { items_.push_back(object); }
  void Remove(T* object) {
    auto it = std::find(items_.begin(), items_.end(), object);
    if (it != items_.end()) items_.erase(it);
  }
  // The first registered object with that object ID, or none.
  T* FindById(int32_t id) const {
    for (T* item : items_)
      if (item->ID() == id) return item;
    return nullptr;
  }
  const std::vector<T*>& Items() const { return items_; }

 private:
  std::vector<T*> items_;
};

TParadoxRegistry<TParadoxZone>& ParadoxZones();
TParadoxRegistry<TParadoxPartition>& ParadoxPartitions();
TParadoxRegistry<TParadoxPanel>& ParadoxPanels();
// No class of this system registers PGM outputs or doors; panels still
// collect what other code puts here.
TParadoxRegistry<TParadoxObject>& ParadoxPgms();
TParadoxRegistry<TParadoxObject>& ParadoxDoors();
