#pragma once
// Holds an object list's lock for a scope, under a label for the lock's
// debug output.

#include <string>

#include "SysObjectList.h"

class TListLock {
 public:
  TListLock(TSysObjectList& list, const char* label) : list_(list), label_(label) { list_.Lock(label_); }
  ~TListLock() { list_.Unlock(label_); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TSysObjectList& list_;
  std::string label_;
};
