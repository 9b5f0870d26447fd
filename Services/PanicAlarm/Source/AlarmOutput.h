#pragma once
// The alarm output: switches the alarm panel's PGM output on and off with
// "PGMOverride" (Int32 PGM ID, Byte 2 on / 1 off) on a thread of its own, so
// that a slow or silent alarm panel delays no alarm and holds no lock that
// the worker or the connection threads need. Requests are sent in order;
// a request equal to the one before it is dropped. A failure or time-out is
// logged and journaled (kEventAlarmOutputFailed) with its cause ("no reply
// within 5000 ms", the panel's error text) and the next request goes on.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "Mutex.h"
#include "PanicServices.h"

class TAlarmOutput {
 public:
  static constexpr uint32_t kReplyTimeout = 5000;  // ms for the alarm panel's reply

  // Starts the sending thread.
  explicit TAlarmOutput(const TPanicServices& services);
  // Drops what is not sent yet and ends the thread (after at most one reply wait).
  ~TAlarmOutput();
  TAlarmOutput(const TAlarmOutput&) = delete;
  TAlarmOutput& operator=(const TAlarmOutput&) = delete;

  // "Alarm PGM ID": -1 = no output, nothing is sent.
  std::atomic<int32_t> PgmId{-1};

  // Queues the output state; never blocks. Any thread.
  void Set(bool on);
  // Waits until every queued request has been handled; false after Timeout ms.
  bool WaitIdle(uint32_t timeout);

 private:
  void Run();
  void Send(bool on);

  const TPanicServices& services_;
  TMutex mu_;
  std::condition_variable cv_;
  std::deque<bool> pending_ GUARDED_BY(mu_);
  bool busy_ GUARDED_BY(mu_) = false;
  bool stop_ GUARDED_BY(mu_) = false;
  std::thread thread_;
};
