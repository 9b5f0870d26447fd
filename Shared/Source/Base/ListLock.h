#pragma once
// Holds an object list's lock for a scope, under a label for the lock's
// debug output.

#include <string>

#include "SysObjectList.h"

class SCOPED_CAPABILITY TListLock {
 public:
  // REQUIRES: Label outlives the scope (the list's own label constants).
  TListLock(TSysObjectList& list, const std::string& label) ACQUIRE(list.CriticalSection()) : list_(list), label_(label) { list_.Lock(label_); }
  // A label of the caller's, kept for the scope.
  TListLock(TSysObjectList& list, const char* label) ACQUIRE(list.CriticalSection()) : list_(list), owned_(label), label_(owned_) {
    list_.Lock(label_);
  }
  ~TListLock() RELEASE() { list_.Unlock(label_); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TSysObjectList& list_;
  std::string owned_;
  const std::string& label_;
};
