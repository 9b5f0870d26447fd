#pragma once
// What a synchronization client's change block may do to the service's
// object list: add, change and delete departments. Any entry that names
// another kind of object (a sync system, the service object, anything else
// in the list) is skipped and reported; a malformed entry raises
// EBufferError, so that the cycle fails.
//
// REQUIRES: the list's lock is held by the caller.

#include <functional>
#include <string>

#include "BufferProtocol.h"
#include "SysObjectList.h"

class TSyncSystem;

// Applies every entry of Changes from its position (with the command flag, so
// that the service's save and audit handlers run) and empties it, also when
// it raises. Refused gets the text of each refused entry.
void ApplySyncChanges(TSysObjectList& list, const TSyncSystem& from, TBufferProtocol& changes, const void* applier,
                      const std::function<void(const std::string& text)>& refused);
