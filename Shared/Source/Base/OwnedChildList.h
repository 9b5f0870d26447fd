#pragma once
// The children of one owner object (an account's zones, a panel's
// partitions): a list under its own re-entrant lock whose entries name their
// owner through a back pointer while they are listed. The owner frees them
// with itself (DestroyAll).

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

#include "Exceptions.h"

template <class TOwner, class T>
class TOwnedChildList {
 public:
  using TLink = TOwner* T::*;

  // Link: the child's back pointer; written here, under the lock.
  explicit TOwnedChildList(TLink link) : link_(link) {}
  TOwnedChildList(const TOwnedChildList&) = delete;
  TOwnedChildList& operator=(const TOwnedChildList&) = delete;

  std::recursive_mutex lock;
  std::vector<T*> items;  // guarded by lock

  // Lists Object for Owner; nothing when it is listed already. Raises
  // EBugCheckError(Full) when the list holds Max.
  void Add(TOwner* owner, T* object, size_t max, const char* full) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (std::find(items.begin(), items.end(), object) != items.end()) return;
    if (items.size() >= max) throw EBugCheckError(full);
    items.push_back(object);
    object->*link_ = owner;
  }

  // Takes Object out and clears its back pointer; nothing when not listed.
  void Remove(T* object) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    auto it = std::find(items.begin(), items.end(), object);
    if (it == items.end()) return;
    items.erase(it);
    object->*link_ = nullptr;
  }

  // Lists anew, in the registry's order, its entries that Belongs accepts.
  // An entry listed by another owner leaves it first (Detach(other, entry)):
  // one owner only.
  template <class R, class Belongs, class Detach>
  void Rebuild(TOwner* owner, const R& registry, Belongs belongs, Detach detach) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (T* item : items) item->*link_ = nullptr;
    items.clear();
    for (auto* item : registry.Items()) {
      if (!belongs(*item)) continue;
      TOwner* other = item->*link_;
      if (other != nullptr && other != owner) detach(*other, item);
      items.push_back(item);
      item->*link_ = owner;
    }
  }

  // Deletes every child, the last listed first.
  void DestroyAll() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Taken out first: a child unlinked here does not come back to this list.
    std::vector<T*> taken;
    taken.swap(items);
    for (T* item : taken) item->*link_ = nullptr;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) delete *it;
  }

  size_t Count() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return items.size();
  }

 private:
  TLink link_;
};
