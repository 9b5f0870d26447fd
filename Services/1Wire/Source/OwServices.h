#pragma once
// What the controllers and nodes of the 1-Wire service need from the data
// module: the journal, the store of readings and the polling gate. The data
// module owns one, fills it at creation and binds every controller and node
// it makes to it; tests bind theirs. Every function may be called from any
// thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "Mutex.h"
#include "Variant.h"

// A manual-reset gate the polling threads wait on at the start of every
// pass: open while the database is connected.
class TPollGate {
 public:
  void Set();
  void Reset();
  bool IsSet();
  // Waits until the gate is open; false when Stop was requested first.
  bool Wait(std::stop_token stop);

 private:
  TMutex mu_;
  std::condition_variable_any cv_;
  bool set_ GUARDED_BY(mu_) = false;
};

struct TOwServices {
  // Journal entry: code, object, parent object.
  std::function<void(int32_t parent_id, uint16_t code, int32_t object_id)> SendEvent;
  // One reading through pr_ow_read (Flag Null for a plain reading).
  std::function<void(int32_t node_id, double value, const Variant& flag)> StoreReading;
  // A warning for the service's log.
  std::function<void(const std::string& text)> LogWarning;
  TPollGate Gate;
};
