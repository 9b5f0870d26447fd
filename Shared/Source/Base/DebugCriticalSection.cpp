#include "DebugCriticalSection.h"

#include "Ticks.h"

void TDebugCriticalSection::Enter(const std::string& name) {
  if (!OnDebug) {
    mutex_.lock();
    return;
  }
  int32_t waiting = ++waiting_;
  OnDebug(0, name, 0, waiting);
  uint32_t wait_start = GetTickCount();
  mutex_.lock();
  acquired_tick_ = GetTickCount();
  waiting = --waiting_;
  OnDebug(1, name, wait_start, waiting);
}

void TDebugCriticalSection::Leave(const std::string& name) {
  if (OnDebug) OnDebug(2, name, acquired_tick_, waiting_.load());
  mutex_.unlock();
}
