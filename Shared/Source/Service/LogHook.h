#pragma once
// A text callback that may be bound and unbound while other threads call it.

#include <functional>
#include <mutex>
#include <string>

#include "Mutex.h"

class TLogHook {
 public:
  using Target = std::function<void(const std::string& text)>;

  TLogHook() = default;
  TLogHook(const TLogHook&) = delete;
  TLogHook& operator=(const TLogHook&) = delete;

  void Bind(Target target);
  void Unbind() { Bind(nullptr); }
  explicit operator bool() const;
  // Calls the target; nothing while unbound. Any thread.
  void operator()(const std::string& text) const;

 private:
  mutable TMutex mutex_;
  Target target_ GUARDED_BY(mutex_);
};
