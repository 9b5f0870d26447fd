#include "OwServices.h"

void TPollGate::Set() {
  {
    std::lock_guard<std::mutex> hold(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

void TPollGate::Reset() {
  std::lock_guard<std::mutex> hold(mu_);
  set_ = false;
}

bool TPollGate::IsSet() {
  std::lock_guard<std::mutex> hold(mu_);
  return set_;
}

bool TPollGate::Wait(std::stop_token stop) {
  std::unique_lock<std::mutex> hold(mu_);
  return cv_.wait(hold, stop, [this] { return set_; });
}
