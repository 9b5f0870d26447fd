#include "LogHook.h"

void TLogHook::Bind(Target target) {
  TMutexLock lock(mutex_);
  target_ = std::move(target);
}

TLogHook::operator bool() const {
  TMutexLock lock(mutex_);
  return static_cast<bool>(target_);
}

void TLogHook::operator()(const std::string& text) const {
  Target target;
  {
    TMutexLock lock(mutex_);
    target = target_;
  }
  if (target) target(text);
}
