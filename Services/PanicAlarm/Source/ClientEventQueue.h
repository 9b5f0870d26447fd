#pragma once
// The events waiting for one monitor connection, oldest first. Any thread
// queues; the connection's commands take them off in Poll. Every push calls
// the push hook (outside the queue's lock), so that a Poll waiting after its
// 200 ends as soon as something is queued, without a thread of its own.
//
// A status event (207) carries the object's whole status section, so a newer
// one of the same object makes an older one still queued worthless: it is
// dropped and the newer one goes to the back. A monitor that does not poll
// thus holds at most one status per object; every other event stays, in
// order.
//
// Lock order: the object list, then the server's connection list, then this
// queue's lock (held only inside these calls).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <memory>

#include "ClientEvent.h"
#include "StatusIndex.h"

class TClientEventQueue {
 public:
  TClientEventQueue() = default;
  TClientEventQueue(const TClientEventQueue&) = delete;
  TClientEventQueue& operator=(const TClientEventQueue&) = delete;

  // Appends a copy of Data. A kind that Poll cannot answer raises
  // EBugCheckError and queues nothing.
  void Push(uint8_t kind, const std::string& data = std::string());
  // Appends a status event (207) of the object and drops an older status
  // event of the same object that is still queued. The watchers of one
  // status change share its bytes.
  void PushObjectStatus(int32_t objectId, std::shared_ptr<const std::string> data);
  // Drops the queued events of that kind; returns how many.
  size_t RemoveKind(uint8_t kind);
  // Takes the oldest event; false when there is none.
  bool Pop(TClientEvent& event);
  bool NotEmpty() const { return not_empty_.load(); }
  size_t Size() const;
  // Called after every push, on the pushing thread; it must not block. Set
  // before the queue is shared with other threads.
  void SetOnPush(std::function<void()> hook) { on_push_ = std::move(hook); }

 private:
  struct Entry {
    TClientEvent event;  // Kind 0: dropped for a newer status of its object
    std::shared_ptr<const std::string> status;  // the data of a status event
    int32_t object_id = 0;                      // status events only
  };
  // REQUIRES: mu_.
  void Append(Entry entry);
  // Drops the dropped entries once they outnumber the live ones, so that a
  // monitor that never polls costs no more than its live events. REQUIRES: mu_.
  void CompactIfSparse();
  // The queued status of the object, or none. A short queue (a monitor that
  // polls) is searched; a long one keeps an index. REQUIRES: mu_.
  Entry* FindStatus(int32_t objectId);
  void Reindex();
  // Empties the queue of dropped entries and the index. REQUIRES: mu_.
  void Drained();

  mutable std::mutex mu_;
  std::deque<Entry> items_;                        // guarded by mu_
  size_t dropped_ = 0;                             // entries of Kind 0 in items_; guarded by mu_
  uint64_t front_seq_ = 0;                         // sequence number of items_.front(); guarded by mu_
  bool indexed_ = false;                           // guarded by mu_
  TStatusIndex index_;  // while indexed_: object ID -> low bits of its status's sequence number; guarded by mu_
  std::function<void()> on_push_;
  std::atomic<bool> not_empty_{false};
};
