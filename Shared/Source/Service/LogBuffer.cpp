#include "LogBuffer.h"

#include "Clock.h"
#include "ExceptionClass.h"
#include "ScopeGuard.h"

namespace {

// A full queue is reported at once, then at most this often.
constexpr uint64_t kDropReportInterval = 60000;
// Retry of records left by a failed batch when there is no batch delay.
constexpr uint32_t kRetryDelay = 1000;

std::string ValueText(const Variant& v) {
  try {
    return v.AsString();
  } catch (const std::exception&) {
    return "(" + Variant::TypeName(v.Type()) + ")";
  }
}

}  // namespace

TLogBuffer::TLogBuffer() : queue_([this](const TQueuedMessage& m) { HandleMessage(m); }) {}

TLogBuffer::~TLogBuffer() { BatchTimeout = 0; }

bool TLogBuffer::Add(int32_t kind, std::vector<Variant> values, TLogRecordWriter writer) {
  bool kept = true;
  {
    TMutexLock lock(mutex_);
    if (records_.size() >= MaxQueued.load()) {
      kept = false;
      ++dropped_;
    } else {
      records_.push_back(TLogBufferRecord{kind, std::move(values), std::move(writer)});
    }
  }
  // One notice in the queue is enough for any number of records.
  if (!added_posted_.exchange(true)) queue_.Post(kMsgAdded, 0);
  return kept;
}

void TLogBuffer::SetOnline(bool online) {
  online_ = online;
  if (online) queue_.Post(kMsgAdded, 1);
}

bool TLogBuffer::FlushAndWait(bool goOffline, uint32_t timeoutMs) {
  uint64_t ticket;
  {
    TMutexLock lock(flush_mutex_);
    ticket = ++flush_requests_;
  }
  queue_.Post(kMsgFlush, goOffline ? 1 : 0);
  if (queue_.IsOwnerThread()) queue_.Pump();
  TMutexLock lock(flush_mutex_);
  return plat::Clock::WaitFor(flush_cv_, lock, timeoutMs, [&]() REQUIRES(flush_mutex_) { return flush_done_ >= ticket; });
}

size_t TLogBuffer::Count() const {
  TMutexLock lock(mutex_);
  return records_.size();
}

std::vector<TLogBufferRecord> TLogBuffer::TakeUnwritten() {
  TMutexLock lock(mutex_);
  std::vector<TLogBufferRecord> out(std::make_move_iterator(records_.begin()),
                                    std::make_move_iterator(records_.end()));
  records_.clear();
  return out;
}

std::string TLogBuffer::RecordText(const TLogBufferRecord& record) {
  std::string text = "Log record data:\r\n";
  for (const Variant& v : record.Values) text += "  " + ValueText(v) + "\r\n";
  return text;
}

void TLogBuffer::HandleMessage(const TQueuedMessage& message) {
  switch (message.Msg) {
    case kMsgAdded:
      if (message.WParam == 0) added_posted_ = false;
      ReportDrops(false);
      // The batch time counts from the first record, not from going online.
      if (!Online() || Count() == 0) return;
      if (BatchTimeout.load() != 0) {
        StartTimer();
      } else if (!queue_.TimerRunning(kBatchTimer)) {
        // At once, unless a failed batch waits for its retry.
        WriteBatch();
        if (Count() > 0) StartTimer();
      }
      return;
    case kMsgTimer:
      if (message.WParam != kBatchTimer || !Online()) return;
      if (WriteBatch() && Count() >= MaxBatchRecords) {
        // A backlog (after an outage): the next batch follows on the next
        // pass, without waiting for more rows to gather.
        queue_.SetTimer(kBatchTimer, 0);
      } else if (Online() && Count() > 0) {
        // Left over by an abandoned batch: try again later.
        StartTimer();
      }
      return;
    case kMsgClear: {
      TMutexLock lock(mutex_);
      records_.clear();
      return;
    }
    case kMsgFlush: {
      uint64_t done;
      {
        TMutexLock lock(flush_mutex_);
        done = flush_requests_;
      }
      {
        plat::OnFailure undo("Undoing TLogBuffer::HandleMessage", [&] {
          TMutexLock lock(flush_mutex_);
          flush_done_ = done;
          flush_cv_.notify_all();
        });
        // Everything, not only one batch's worth; stops when nothing moves.
        while (Count() > 0 && WriteBatch()) {
        }
        ReportDrops(true);
      }
      if (message.WParam == 1) online_ = false;
      TMutexLock lock(flush_mutex_);
      flush_done_ = done;
      flush_cv_.notify_all();
      return;
    }
    default:
      return;
  }
}

void TLogBuffer::StartTimer() {
  uint32_t ms = BatchTimeout.load();
  // Without a batch delay, records left by a failed batch still wait a
  // while: the database is not retried on every pass.
  if (ms == 0) ms = kRetryDelay;
  if (!queue_.TimerRunning(kBatchTimer)) queue_.SetTimer(kBatchTimer, ms);
}

bool TLogBuffer::WriteBatch() {
  if (!OnWrite) throw EBugCheckError("TLogBuffer.DoWrite: OnWrite not assigned");
  if (Count() == 0) return false;
  if (OnStartWrite) {
    try {
      OnStartWrite();
    } catch (const std::exception&) {
      return false;  // the database is not there: the records wait
    }
  }
  // Records are read in place: only this thread removes them, and other
  // threads only append.
  size_t done = 0;
  std::vector<size_t> refused;
  bool aborted = false;
  for (;;) {
    TLogBufferRecord record;
    {
      TMutexLock lock(mutex_);
      if (done >= records_.size() || done >= MaxBatchRecords) break;
      record = records_[done];
    }
    try {
      OnWrite(record);
    } catch (const ELogBufferAbort&) {
      aborted = true;
      break;
    } catch (const std::exception& e) {
      refused.push_back(done);
      ReportError("Log buffer failed to write a record: \r\n  Exception class: " + ExceptionClassName(e) + "\r\n" +
                  "  Exception message: " + e.what() + "\r\n" + "\r\n" + RecordText(record));
    } catch (...) {
      // Unknown: keep everything, but still let the writer finish (and
      // release what it holds).
      aborted = true;
      break;
    }
    ++done;
  }
  bool committed = !aborted;
  if (OnFinishWrite) {
    try {
      OnFinishWrite(!aborted);
    } catch (const std::exception& e) {
      committed = false;
      if (!aborted)
        ReportError("Log buffer failed to commit " + std::to_string(done) + " records (kept for the next batch): " +
                  ExceptionClassName(e) + ": " + e.what());
    }
  }
  TMutexLock lock(mutex_);
  if (committed) {
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(done));
    return done > 0;
  }
  // Refused records go even so: writing them again would fail again.
  for (auto it = refused.rbegin(); it != refused.rend(); ++it)
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(*it));
  return !refused.empty();
}

void TLogBuffer::ReportDrops(bool force) {
  uint64_t dropped = dropped_.load();
  if (dropped == dropped_reported_) return;
  uint64_t now = plat::Clock::Milliseconds();
  if (!force && dropped_reported_ != 0 && now - last_drop_report_ < kDropReportInterval) return;
  ReportError("Log buffer full (" + std::to_string(MaxQueued.load()) + " records): " +
              std::to_string(dropped - dropped_reported_) + " journal records dropped");
  dropped_reported_ = dropped;
  last_drop_report_ = now;
}

void TLogBuffer::ReportError(const std::string& text) {
  if (!OnWriteError) return;
  try {
    OnWriteError(text);
  } catch (const std::exception&) {
    // A failing error log must not stop the journal.
  }
}
