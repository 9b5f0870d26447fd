#pragma once
// A service's locked list of system objects: lookup by identifier, the action
// streams (change, add, delete) that carry object changes to and from the core
// server, and one callback for every change of a member.
//
// Lock order: this list's lock before the global database lock; object
// creation during a load runs under this lock and may use the database.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "BufferProtocol.h"
#include "CustomSysObject.h"
#include "DebugCriticalSection.h"
#include "ScopeGuard.h"

class TSysObjectList {
 public:
  using TActionEvent = std::function<void(TCustomSysObject* object, TObjectAction action)>;
  using TStatusEvent = std::function<void(TCustomSysObject* object)>;
  // Makes an object for an add entry whose identifier is unknown, from the
  // record at the buffer's position; none to skip the entry.
  using TCreateObjectEvent = std::function<std::unique_ptr<TCustomSysObject>(TBufferProtocol& buffer)>;
  using TPredicate = std::function<bool(TCustomSysObject* object)>;

  TSysObjectList() = default;
  TSysObjectList(const TSysObjectList&) = delete;
  TSysObjectList& operator=(const TSysObjectList&) = delete;
  // Frees every member.
  ~TSysObjectList();

  // REQUIRES for GetItem and iteration: the caller holds the lock.
  int32_t GetCount() const REQUIRES(lock_) { return static_cast<int32_t>(items_.size()); }
  TCustomSysObject* GetItem(int32_t index) const REQUIRES(lock_) { return items_.at(index).get(); }
  int32_t IndexOf(const TCustomSysObject* object) const REQUIRES(lock_);

  void Lock(const std::string& label) ACQUIRE(lock_) { lock_.Enter(label); }
  void Unlock(const std::string& label) RELEASE(lock_) { lock_.Leave(label); }
  TDebugCriticalSection& CriticalSection() RETURN_CAPABILITY(lock_) { return lock_; }

  // Appends Object and takes it over; returns its index. When a handler of
  // olaAdded raises, the object leaves the list again and stays with the
  // caller. A clone raises EBugCheckError.
  int32_t Add(std::unique_ptr<TCustomSysObject>& object);
  template <class T>
  int32_t Add(std::unique_ptr<T>& object) {
    std::unique_ptr<TCustomSysObject> base(object.release());
    {
      plat::OnFailure undo("Undoing TSysObjectList::Add", [&] { object.reset(static_cast<T*>(base.release())); });
      return Add(base);
    }
  }
  // Notifies, takes Object out and frees it; returns its former index, or -1
  // (and leaves it alone) when it is not a member. When a handler of
  // olaDeleted raises, the object is put back and not freed.
  int32_t Delete(TCustomSysObject* object);
  // Takes Object out without notifications and hands it to the caller;
  // none when it is not a member.
  std::unique_ptr<TCustomSysObject> Remove(TCustomSysObject* object);
  // Frees every member without list notifications.
  void Clear();

  // Members of class T (exactly T when Exact).
  template <class T>
  int32_t Count(bool exact = false);
  // From Index on, the next member of class T; Index ends after it (or at the
  // end). REQUIRES: the caller holds the lock.
  template <class T>
  bool FindNext(int32_t& index, bool exact, T*& object) const REQUIRES(lock_);
  bool FindNextMatch(int32_t& index, TCustomSysObject*& object, const TPredicate& predicate) const REQUIRES(lock_);
  // The first member with that ID; Object is left unchanged when none.
  bool FindById(int32_t id, TCustomSysObject*& object);
  TCustomSysObject* FindById(int32_t id);
  bool Find(const TPredicate& predicate, TCustomSysObject*& object);

  // Runs OnLoad under the lock with object notifications off, then OnLoaded.
  void Load();

  // A multi stream of the members Filter accepts (all without a filter).
  void ObjectsSaveToBufferFilter(TBufferProtocol& buffer, const TPredicate& filter = nullptr);
  // Optionally clears, then applies every entry of a multi stream. The whole
  // stream is checked first: a truncated or garbled stream raises
  // EBufferError before anything changes. Data identifies the applier.
  // REQUIRES: the caller does not hold the lock (it is let go while a busy
  // object is waited for).
  void ObjectLoadMulti(TBufferProtocol& buffer, const void* data, bool clearFirst);
  // Apply one entry (FromCommand False / True). Take no lock of their own
  // around the entry; wait for a busy object in 10 ms steps.
  void ApplyAction(TBufferProtocol& buffer, const void* data);
  void ApplyCommandAction(TBufferProtocol& buffer, const void* data);
  // Writes one entry: the action byte, then the record (1, 4) or the ID (6).
  static void SaveAction(TCustomSysObject* object, TObjectAction action, TBufferProtocol& buffer);
  // Checks the entries of a multi stream from the position without applying
  // them; returns their count. The position does not move.
  static int32_t CheckMulti(TBufferProtocol& buffer);

  TActionEvent OnBeforeAction;  // oaBeforeChange, olaBeforeAdd, olaBeforeDelete
  TActionEvent OnAfterAction;   // oaChanged, oaDestroy, olaAdded, olaDeleted
  TStatusEvent OnStatusChanging;
  TStatusEvent OnStatusChanged;
  TCreateObjectEvent OnCreateObject;
  std::function<void()> OnLoad;
  std::function<void()> OnLoaded;

  bool LoadingList() const { return loading_list_; }
  bool Clearing() const { return clearing_; }

 private:
  friend class TCustomSysObject;

  struct IdEntry {
    TCustomSysObject* object;  // the only member with the ID when count is 1
    int32_t count;
  };

  // Called by members.
  void ObjectNotify(TCustomSysObject* object, TObjectAction action);
  void StatusChanging(TCustomSysObject* object);
  void StatusChanged(TCustomSysObject* object);
  void IdChanged(TCustomSysObject* object, int32_t oldId);
  // Takes a member out of the items without freeing it (its destructor runs).
  void Detach(TCustomSysObject* object);

  // REQUIRES: the lock is held.
  void Insert(int32_t index, std::unique_ptr<TCustomSysObject> object) REQUIRES(lock_);
  std::unique_ptr<TCustomSysObject> TakeAt(int32_t index) REQUIRES(lock_);
  void IndexAdd(TCustomSysObject* object, int32_t id) REQUIRES(lock_);
  void IndexRemove(TCustomSysObject* object, int32_t id) REQUIRES(lock_);
  TCustomSysObject* Lookup(int32_t id) const REQUIRES(lock_);

  // HeldLevels: how many levels of the lock this applier holds and may let go
  // while it waits for a busy object (0 or 1).
  void ApplyEntry(TBufferProtocol& buffer, const void* data, bool fromCommand, int heldLevels);
  // Finds the member and marks it busy for Data, waiting while another
  // applier works on it; none when it has gone. Unchecked by the analysis:
  // it lets go of a counted number of levels of the lock while it waits.
  TCustomSysObject* Acquire(int32_t id, const void* data, bool fromCommand, int heldLevels)
      NO_THREAD_SAFETY_ANALYSIS;

  std::vector<std::unique_ptr<TCustomSysObject>> items_ GUARDED_BY(lock_);
  std::unordered_map<int32_t, IdEntry> index_ GUARDED_BY(lock_);
  TDebugCriticalSection lock_;
  // Read by members' notifications on any thread.
  std::atomic<bool> loading_list_{false};
  std::atomic<bool> clearing_{false};
};

template <class T>
int32_t TSysObjectList::Count(bool exact) {
  static const std::string label = "TSysObjectList.Count";
  lock_.Enter(label);
  int32_t n = 0;
  for (const auto& item : items_) {
    const TCustomSysObject& object = *item;
    if (exact ? typeid(object) == typeid(T) : dynamic_cast<const T*>(&object) != nullptr) ++n;
  }
  lock_.Leave(label);
  return n;
}

template <class T>
bool TSysObjectList::FindNext(int32_t& index, bool exact, T*& object) const REQUIRES(lock_) {
  object = nullptr;
  if (index < 0) index = 0;
  while (index < GetCount()) {
    TCustomSysObject* item = items_[index++].get();
    if (exact ? typeid(*item) == typeid(T) : dynamic_cast<T*>(item) != nullptr) {
      object = static_cast<T*>(item);
      return true;
    }
  }
  return false;
}
