#pragma once
// The newest status (207 data) of every watched object, each stamped with
// the number of its last change, and for every monitor connection the change
// up to which it has been served. A connection's pending statuses are the
// objects changed after its mark that it may see: each goes out once, built
// from the object's newest status when it is taken, oldest change first. An
// object that changes again before it is taken is still sent once.
//
// So the statuses cost memory per object, not per object and monitor: after
// a restart every station's login changes its status while every monitor
// is connected, and a copy per monitor would grow with their product.
//
// A connection that has taken everything waits (its Poll is parked); the
// next change it may see wakes it.
//
// Lock order: the object list, then this board's lock, then a connection's
// own lock (Wake). The Sees callbacks run under the board's lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Mutex.h"
#include "StatusIndex.h"

class TContextLightClient;

class TStatusBoard {
 public:
  // True when the connection may see the object.
  using TSees = std::function<bool(TContextLightClient&, int32_t objectId)>;

  TStatusBoard() = default;
  TStatusBoard(const TStatusBoard&) = delete;
  TStatusBoard& operator=(const TStatusBoard&) = delete;

  // The connection is served the changes from now on.
  void Join(TContextLightClient& context);
  // The connection ends: it waits no more. Needed before it is destroyed.
  void Leave(TContextLightClient& context);

  // The object's newest status; wakes the waiting connections that see it.
  void Set(int32_t objectId, std::shared_ptr<const std::string> event, const TSees& sees);
  // The object is gone: its status is sent no more.
  void Forget(int32_t objectId);

  // The oldest change the connection has not been sent and sees, or none.
  // Changes it does not see are passed over for good.
  std::shared_ptr<const std::string> Take(TContextLightClient& context, const TSees& sees);
  // Nothing to take: the connection waits for the next change it sees
  // (true). False when it has something to take after all (a change came
  // meanwhile); then it does not wait.
  bool Wait(TContextLightClient& context, const TSees& sees);

 private:
  struct TEntry {
    int32_t id = 0;
    uint64_t change = 0;  // 0: a free slot
    std::shared_ptr<const std::string> event;
  };
  void StopWaiting(TContextLightClient& context) REQUIRES(mu_);

  TMutex mu_;
  uint64_t last_change_ GUARDED_BY(mu_) = 0;
  std::vector<TEntry> entries_ GUARDED_BY(mu_);
  std::vector<uint32_t> free_ GUARDED_BY(mu_);  // slots of entries_ to reuse
  TStatusIndex index_ GUARDED_BY(mu_);  // object ID -> slot
  std::map<uint64_t, uint32_t> changes_ GUARDED_BY(mu_);  // change number -> slot, oldest first
  std::vector<TContextLightClient*> waiting_ GUARDED_BY(mu_);
};
