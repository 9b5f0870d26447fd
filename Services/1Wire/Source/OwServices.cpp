#include "OwServices.h"

void TPollGate::Set() {
  {
    TMutexLock hold(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

void TPollGate::Reset() {
  TMutexLock hold(mu_);
  set_ = false;
}

bool TPollGate::IsSet() {
  TMutexLock hold(mu_);
  return set_;
}

bool TPollGate::Wait(std::stop_token stop) {
  TMutexLock hold(mu_);
  return cv_.wait(hold.Unique(), stop, [this]() REQUIRES(mu_) { return set_; });
}
