#pragma once
// What a synchronization cycle needs from the service around it, as hooks, so
// that the cycle runs the same on the data module and in tests.
//
// Threads: every hook may be called from a cycle thread; ApplyChanges is
// called with the object list's lock held.

#include <cstdint>
#include <functional>
#include <string>

#include "BufferProtocol.h"
#include "SysObjectList.h"
#include "Variant.h"

class TServerSyncSystem;

struct TSyncServices {
  // The service's object list (none while it is not loaded).
  std::function<TSysObjectList*()> ObjectList;
  // A journal row of the service for the sync system: code, object, first text.
  std::function<void(uint16_t code, int32_t objectId, const std::string& text)> LogObjectEvent;
  // Writes the queued journal rows and waits until they are stored.
  std::function<void()> FlushJournal;
  // Applies the client's change block to the object list (REQUIRES: the
  // list's lock); raises to fail the cycle.
  std::function<void(TServerSyncSystem& system, TBufferProtocol& changes)> ApplyChanges;
  // Passes the client's log records on to the core server.
  std::function<void(bool flag, const TBufferProtocol& records)> SendLogRecords;
};
