#pragma once
// std::mutex and std::recursive_mutex as capabilities the thread-safety
// analysis knows, with scope locks to match. The standard library's own
// mutexes carry no annotations, so guarded members use these.

#include <condition_variable>
#include <mutex>

#include "ThreadAnnotations.h"

class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // For std::lock_guard and std::scoped_lock.
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // The mutex itself, for a condition variable's std::unique_lock.
  std::mutex& Native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds a TMutex for a scope. Unlock and Lock let go and take it again
// inside the scope; Unique serves condition variables, which let go and
// take the mutex again while they wait (the analysis sees the lock held
// throughout, as it is whenever the waiting code runs).
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : lock_(mutex.Native()) {}
  ~TMutexLock() RELEASE() {}
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  void Unlock() RELEASE() { lock_.unlock(); }
  void Lock() ACQUIRE() { lock_.lock(); }
  std::unique_lock<std::mutex>& Unique() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

class CAPABILITY("mutex") TRecursiveMutex {
 public:
  TRecursiveMutex() = default;
  TRecursiveMutex(const TRecursiveMutex&) = delete;
  TRecursiveMutex& operator=(const TRecursiveMutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

class SCOPED_CAPABILITY TRecursiveMutexLock {
 public:
  explicit TRecursiveMutexLock(TRecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~TRecursiveMutexLock() RELEASE() { mutex_.unlock(); }
  TRecursiveMutexLock(const TRecursiveMutexLock&) = delete;
  TRecursiveMutexLock& operator=(const TRecursiveMutexLock&) = delete;

 private:
  TRecursiveMutex& mutex_;
};
