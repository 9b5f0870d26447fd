#include "LogHook.h"

void TLogHook::Bind(Target target) {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = std::move(target);
}

TLogHook::operator bool() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(target_);
}

void TLogHook::operator()(const std::string& text) const {
  Target target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target = target_;
  }
  if (target) target(text);
}
