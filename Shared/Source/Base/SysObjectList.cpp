#include "SysObjectList.h"

#include <algorithm>

#include "Clock.h"
#include "ListLock.h"
#include "ScopeGuard.h"

namespace {

const std::string kAdd = "TSysObjectList.Add";
const std::string kAddExcept = "TSysObjectList.Add/Except";
const std::string kDelete = "TSysObjectList.Delete";
const std::string kDeleteExcept = "TSysObjectList.Delete/Except";
const std::string kRemove = "TSysObjectList.Remove";
const std::string kClear = "TSysObjectList.Clear";
const std::string kFindById = "TSysObjectList.FindById";
const std::string kFind = "TSysObjectList.Find";
const std::string kLoad = "TSysObjectList.Load";
const std::string kSave = "TSysObjectList.ObjectsSaveToBufferFilter";
const std::string kLoadMulti = "TSysObjectList.ObjectLoadMulti";

constexpr uint32_t kBusyPollMs = 10;

// An applier's claim on an object (Busy and FromCommand set): given up at
// the end of the scope, whichever way it ends, unless the object was freed.
class TBusyClaim {
 public:
  explicit TBusyClaim(TCustomSysObject* object) : object_(object) {}
  ~TBusyClaim() {
    if (object_ == nullptr) return;
    object_->SetFromCommand(false);
    object_->SetBusy(nullptr);
  }
  TBusyClaim(const TBusyClaim&) = delete;
  TBusyClaim& operator=(const TBusyClaim&) = delete;
  // The object is gone: nothing to give up.
  void Forget() { object_ = nullptr; }

 private:
  TCustomSysObject* object_;
};

}  // namespace

TSysObjectList::~TSysObjectList() { Clear(); }

int32_t TSysObjectList::IndexOf(const TCustomSysObject* object) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == object) return static_cast<int32_t>(i);
  return -1;
}

void TSysObjectList::IndexAdd(TCustomSysObject* object, int32_t id) {
  auto [it, added] = index_.try_emplace(id, IdEntry{object, 1});
  if (!added) ++it->second.count;
}

void TSysObjectList::IndexRemove(TCustomSysObject* object, int32_t id) {
  auto it = index_.find(id);
  if (it == index_.end()) return;
  if (--it->second.count == 0) {
    index_.erase(it);
  } else if (it->second.count == 1) {
    // Of two members with one ID the other is left.
    for (const auto& item : items_)
      if (item.get() != object && item->ID() == id) it->second.object = item.get();
  }
}

TCustomSysObject* TSysObjectList::Lookup(int32_t id) const {
  auto it = index_.find(id);
  if (it == index_.end()) return nullptr;
  if (it->second.count == 1) return it->second.object;
  for (const auto& item : items_)  // several members share the ID: the first one
    if (item->ID() == id) return item.get();
  return nullptr;
}

void TSysObjectList::Insert(int32_t index, std::unique_ptr<TCustomSysObject> object) {
  TCustomSysObject* raw = object.get();
  if (index < 0 || index > GetCount()) index = GetCount();
  items_.insert(items_.begin() + index, std::move(object));
  IndexAdd(raw, raw->ID());
  raw->list_ = this;
}

std::unique_ptr<TCustomSysObject> TSysObjectList::TakeAt(int32_t index) {
  std::unique_ptr<TCustomSysObject> object = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  IndexRemove(object.get(), object->ID());
  object->list_ = nullptr;
  return object;
}

int32_t TSysObjectList::Add(std::unique_ptr<TCustomSysObject>& object) {
  if (object == nullptr) throw EBugCheckError("Can not add nothing to list!");
  if (object->IsClone()) throw EBugCheckError("Can not add clone to list!");
  TCustomSysObject* raw = object.get();
  raw->Notify(olaBeforeAdd);
  ObjectNotify(raw, olaBeforeAdd);
  int32_t index;
  {
    TListLock hold(*this, kAdd);
    index = GetCount();
    Insert(index, std::move(object));
  }
  {
    plat::OnFailure undo("Undoing TSysObjectList::Add", [&] {
      TListLock hold(*this, kAddExcept);
      int32_t at = IndexOf(raw);
      if (at >= 0) object = TakeAt(at);
    });
    raw->Notify(olaAdded);
    ObjectNotify(raw, olaAdded);
  }
  return index;
}

int32_t TSysObjectList::Delete(TCustomSysObject* object) {
  if (object == nullptr) return -1;
  {
    TListLock hold(*this, kDelete);
    if (object->list_ != this || IndexOf(object) < 0) return -1;
  }
  object->Notify(olaBeforeDelete);
  ObjectNotify(object, olaBeforeDelete);
  std::unique_ptr<TCustomSysObject> taken;
  int32_t index;
  {
    TListLock hold(*this, kDelete);
    index = IndexOf(object);  // handlers may have moved it
    if (index < 0) return -1;
    taken = TakeAt(index);
  }
  {
    plat::OnFailure undo("Undoing TSysObjectList::Delete", [&] {
      TListLock hold(*this, kDeleteExcept);
      Insert(index, std::move(taken));
    });
    object->Notify(olaDeleted);
    ObjectNotify(object, olaDeleted);
  }
  taken.reset();
  return index;
}

std::unique_ptr<TCustomSysObject> TSysObjectList::Remove(TCustomSysObject* object) {
  TListLock hold(*this, kRemove);
  int32_t index = IndexOf(object);
  if (index < 0) return nullptr;
  return TakeAt(index);
}

void TSysObjectList::Detach(TCustomSysObject* object) {
  TListLock hold(*this, kDelete);
  int32_t index = IndexOf(object);
  if (index >= 0) TakeAt(index).release();  // already being destroyed
}

void TSysObjectList::Clear() {
  TListLock hold(*this, kClear);
  clearing_ = true;
  // Freed first to last, one at a time, so that a member whose destructor
  // frees others (a panel its zones) finds them still listed and they take
  // themselves out. Each destructor tells its own handlers; ours are off.
  std::reverse(items_.begin(), items_.end());
  while (!items_.empty()) TakeAt(GetCount() - 1).reset();
  clearing_ = false;
}

bool TSysObjectList::FindNextMatch(int32_t& index, TCustomSysObject*& object, const TPredicate& predicate) const {
  object = nullptr;
  if (index < 0) index = 0;
  while (index < GetCount()) {
    TCustomSysObject* item = items_[index++].get();
    if (predicate(item)) {
      object = item;
      return true;
    }
  }
  return false;
}

bool TSysObjectList::FindById(int32_t id, TCustomSysObject*& object) {
  TListLock hold(*this, kFindById);
  TCustomSysObject* found = Lookup(id);
  if (found == nullptr) return false;
  object = found;
  return true;
}

TCustomSysObject* TSysObjectList::FindById(int32_t id) {
  TListLock hold(*this, kFindById);
  return Lookup(id);
}

bool TSysObjectList::Find(const TPredicate& predicate, TCustomSysObject*& object) {
  TListLock hold(*this, kFind);
  for (const auto& item : items_)
    if (predicate(item.get())) {
      object = item.get();
      return true;
    }
  return false;
}

void TSysObjectList::Load() {
  TListLock hold(*this, kLoad);
  loading_list_ = true;
  {
    plat::OnFailure undo("Undoing TSysObjectList::Load", [&] { loading_list_ = false; });
    if (OnLoad) OnLoad();
  }
  loading_list_ = false;
  if (OnLoaded) OnLoaded();
}

void TSysObjectList::ObjectNotify(TCustomSysObject* object, TObjectAction action) {
  if (loading_list_ || clearing_ || object->Restoring()) return;
  switch (action) {
    case oaBeforeChange:
    case olaBeforeAdd:
    case olaBeforeDelete:
      if (OnBeforeAction) OnBeforeAction(object, action);
      return;
    default:
      if (OnAfterAction) OnAfterAction(object, action);
      return;
  }
}

void TSysObjectList::StatusChanging(TCustomSysObject* object) {
  if (loading_list_ || clearing_ || object->Restoring()) return;
  if (OnStatusChanging) OnStatusChanging(object);
}

void TSysObjectList::StatusChanged(TCustomSysObject* object) {
  if (loading_list_ || clearing_ || object->Restoring()) return;
  if (OnStatusChanged) OnStatusChanged(object);
}

void TSysObjectList::IdChanged(TCustomSysObject* object, int32_t oldId) {
  TListLock hold(*this, kFindById);
  if (IndexOf(object) < 0) return;
  IndexRemove(object, oldId);
  IndexAdd(object, object->ID());
}

void TSysObjectList::SaveAction(TCustomSysObject* object, TObjectAction action, TBufferProtocol& buffer) {
  buffer.WriteByte(action);
  if (action == oaChanged || action == olaAdded)
    object->SaveToBuffer(buffer);
  else if (action == olaDeleted)
    buffer.WriteInteger(object->ID());
}

void TSysObjectList::ObjectsSaveToBufferFilter(TBufferProtocol& buffer, const TPredicate& filter) {
  int32_t at = buffer.Position();
  buffer.WriteInteger(0);
  TListLock hold(*this, kSave);
  int32_t n = 0;
  for (const auto& item : items_) {
    if (filter && !filter(item.get())) continue;
    SaveAction(item.get(), olaAdded, buffer);
    ++n;
  }
  buffer.WriteIntegerAt(n, at);
}

namespace {

// Reads and checks an entry's action byte.
uint8_t ReadListAction(TBufferProtocol& buffer) {
  uint8_t action = buffer.ReadByte();
  if (action != oaChanged && action != olaAdded && action != olaDeleted)
    throw EBufferError("Invalid list action " + std::to_string(action));
  return action;
}

}  // namespace

int32_t TSysObjectList::CheckMulti(TBufferProtocol& buffer) {
  int32_t start = buffer.Position();
  {
    plat::OnFailure undo("Undoing TSysObjectList::CheckMulti", [&] { buffer.SetPosition(start); });
    int32_t n = buffer.ReadInteger();
    if (n < 0) throw EBufferError("Invalid object count " + std::to_string(n));
    // Each entry takes five bytes at least.
    if (n > buffer.Remaining() / 5)
      throw EBufferError("Object count " + std::to_string(n) + " runs past the stream");
    for (int32_t i = 0; i < n; ++i) {
      uint8_t action = ReadListAction(buffer);
      if (action == olaDeleted)
        buffer.ReadInteger();
      else
        TCustomSysObject::SkipRecord(buffer);
    }
    buffer.SetPosition(start);
    return n;
  }
}

void TSysObjectList::ObjectLoadMulti(TBufferProtocol& buffer, const void* data, bool clearFirst) {
  TListLock hold(*this, kLoadMulti);
  int32_t n = CheckMulti(buffer);
  if (clearFirst) Clear();
  buffer.ReadInteger();
  for (int32_t i = 0; i < n; ++i) ApplyEntry(buffer, data, false, 1);
}

void TSysObjectList::ApplyAction(TBufferProtocol& buffer, const void* data) { ApplyEntry(buffer, data, false, 0); }

void TSysObjectList::ApplyCommandAction(TBufferProtocol& buffer, const void* data) {
  ApplyEntry(buffer, data, true, 0);
}

TCustomSysObject* TSysObjectList::Acquire(int32_t id, const void* data, bool fromCommand, int heldLevels) {
  for (;;) {
    {
      TListLock hold(*this, kFindById);
      TCustomSysObject* object = Lookup(id);
      if (object == nullptr) return nullptr;
      if (object->Busy() == nullptr) {
        object->SetBusy(data);
        object->SetFromCommand(fromCommand);
        return object;
      }
    }
    // Another applier works on it: wait without holding the list, so that it
    // can finish even when its handlers need the list's lock.
    for (int i = 0; i < heldLevels; ++i) lock_.Leave(kLoadMulti);
    plat::Clock::SleepMs(kBusyPollMs);
    for (int i = 0; i < heldLevels; ++i) lock_.Enter(kLoadMulti);
  }
}

void TSysObjectList::ApplyEntry(TBufferProtocol& buffer, const void* data, bool fromCommand, int heldLevels) {
  int32_t entryStart = buffer.Position();
  uint8_t action;
  int32_t id;
  TSysObjectRecordFrame frame;
  {
    plat::OnFailure undo("Undoing TSysObjectList::ApplyEntry", [&] { buffer.SetPosition(entryStart); });
    action = ReadListAction(buffer);
    if (action == olaDeleted) {
      id = buffer.ReadInteger();
    } else {
      frame = TCustomSysObject::CheckRecord(buffer);
      id = frame.ID;
    }
  }

  TCustomSysObject* found = FindById(id);
  if (found == nullptr) {
    if (action == oaChanged) buffer.SetPosition(frame.end);
    if (action != olaAdded) return;
    std::unique_ptr<TCustomSysObject> created;
    if (OnCreateObject) created = OnCreateObject(buffer);
    // Whatever the callback consumed, the next entry follows the record.
    buffer.SetPosition(frame.end);
    if (created == nullptr) return;
    TCustomSysObject* raw = created.get();
    raw->SetFromCommand(fromCommand);
    raw->SetBusy(data);
    TBusyClaim claim(raw);  // given up before a refused object is freed with `created`
    Add(created);
    return;
  }

  TCustomSysObject* object = Acquire(id, data, fromCommand, heldLevels);
  if (object == nullptr) {
    if (action != olaDeleted) buffer.SetPosition(frame.end);
    return;
  }
  TBusyClaim claim(object);
  if (action == olaDeleted) {
    if (Delete(object) >= 0) claim.Forget();  // freed; else no longer a member and it lives on
    return;
  }
  object->LoadFromBuffer(buffer);
}
