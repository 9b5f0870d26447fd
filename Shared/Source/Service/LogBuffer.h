#pragma once
// The event journal's buffer: records queued from any thread and written in
// batches on the owning thread, by default 1000 ms after the first record of
// a batch, each batch in one transaction of the writer's.
//
// A record leaves the queue only once its batch is committed, or when the
// writer refused it alone (it is reported with its values). While the buffer
// is offline, or when a batch is abandoned because the database is gone, the
// records stay queued and are written later in their order. The queue has a
// cap for long outages; records over it are counted and reported.
//
// Threads: Add, SetOnline, FlushAndWait, Clear, Count from any thread; the
// writer's handlers run on the owning thread only, inside ProcessMessages.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Mutex.h"
#include "Exceptions.h"
#include "MessageQueue.h"
#include "Variant.h"

namespace plat {
class FbQuery;
}

// Writes a record of the service's own through the journal's statement
// (PR_LOG_EVENT); on the writer's thread, database lock held.
using TLogRecordWriter = std::function<void(const std::vector<Variant>& values, plat::FbQuery& logEvent)>;

// One journal record: kind 0 is a row of the event log, other kinds belong
// to the service. A record with a Writer is written by it alone.
struct TLogBufferRecord {
  int32_t Kind = 0;
  std::vector<Variant> Values;
  TLogRecordWriter Writer;
};

// Raised by a writer handler when the batch cannot go on (the database is
// gone): the batch is rolled back and every record stays queued.
class ELogBufferAbort : public Exception {
 public:
  using Exception::Exception;
};

class TLogBuffer {
 public:
  // Window-message codes of the buffer's queue.
  static constexpr uint32_t kMsgAdded = 1025;  // WParam 1: the buffer went online
  static constexpr uint32_t kMsgClear = 1026;
  static constexpr uint32_t kMsgFlush = 1027;  // WParam 1: go offline afterwards
  static constexpr uintptr_t kBatchTimer = 1;

  // The calling thread owns the buffer and writes its batches.
  TLogBuffer();
  // Queued records are freed unwritten; the owner reports them first (see
  // TakeUnwritten).
  ~TLogBuffer();
  TLogBuffer(const TLogBuffer&) = delete;
  TLogBuffer& operator=(const TLogBuffer&) = delete;

  // Delay from a batch's first record to its writing; 0 writes at once.
  std::atomic<uint32_t> BatchTimeout{1000};
  // Records kept at most while they cannot be written; more are dropped.
  std::atomic<size_t> MaxQueued{100000};
  // Records written at most in one batch; the rest follow in the next.
  size_t MaxBatchRecords = 10000;

  // Before a batch; raising abandons the batch quietly (records stay).
  std::function<void()> OnStartWrite;
  // Writes one record. ELogBufferAbort stops the batch and keeps every
  // record; any other exception refuses this record alone.
  std::function<void(const TLogBufferRecord& record)> OnWrite;
  // After every batch whose start succeeded, failures included: Commit says
  // whether the batch is to be committed (true) or rolled back. Raising
  // means the commit failed: the records stay queued.
  std::function<void(bool commit)> OnFinishWrite;
  // Refused records, failed commits and dropped records, as text.
  std::function<void(const std::string& message)> OnWriteError;

  // Copies the values into a new record at the end of the queue; any thread.
  // The record is written within BatchTimeout of the batch's first record,
  // or kept while the buffer is offline. Returns False when the queue is full
  // and the record was dropped (counted and reported on the owning thread).
  bool Add(int32_t kind, std::vector<Variant> values, TLogRecordWriter writer = nullptr);

  bool Online() const { return online_.load(); }
  // Going online schedules a batch for what was queued meanwhile; going
  // offline only stops writing.
  void SetOnline(bool online);

  // Writes everything queued (also while offline) on the owning thread and
  // waits until that is done or TimeoutMs clock milliseconds have passed;
  // with GoOffline the buffer is offline afterwards. On the owning thread it
  // writes at once. Returns True when the flush ran.
  bool FlushAndWait(bool goOffline, uint32_t timeoutMs = 30000);
  // Frees every queued record without writing.
  void Clear() { queue_.Post(kMsgClear); }

  // Owning thread: handles queued messages and due batches.
  void ProcessMessages() { queue_.Pump(); }
  // Makes the calling thread the owner (the buffer is made on one thread
  // and run on the service thread).
  void BindToCurrentThread() { queue_.BindToCurrentThread(); }

  size_t Count() const;
  // Records dropped over the cap since the buffer was made.
  uint64_t DroppedCount() const { return dropped_.load(); }
  // Takes every queued record out (for a last report at shutdown).
  std::vector<TLogBufferRecord> TakeUnwritten();

  // "Log record data:\r\n" and one line "  value\r\n" per value.
  static std::string RecordText(const TLogBufferRecord& record);

 private:
  void HandleMessage(const TQueuedMessage& message);
  // Writes one batch; returns True when it removed records from the queue.
  bool WriteBatch();
  void StartTimer();
  void ReportDrops(bool force);
  void ReportError(const std::string& text);

  mutable TMutex mutex_;
  std::deque<TLogBufferRecord> records_ GUARDED_BY(mutex_);
  std::atomic<bool> online_{false};
  std::atomic<bool> added_posted_{false};  // a kMsgAdded waits in the queue
  std::atomic<uint64_t> dropped_{0};
  uint64_t dropped_reported_ = 0;  // owning thread
  uint64_t last_drop_report_ = 0;  // clock ms; owning thread

  TMutex flush_mutex_;
  std::condition_variable flush_cv_;
  uint64_t flush_requests_ GUARDED_BY(flush_mutex_) = 0;
  uint64_t flush_done_ GUARDED_BY(flush_mutex_) = 0;

  TMessageQueue queue_;
};
