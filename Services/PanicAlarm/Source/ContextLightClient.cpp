/*
 * Hands each monitor connection a process-wide serial and keeps the department and alarm texts,
 * which other threads change, under the context's own lock.
 */
#include "ContextLightClient.h"

#include <climits>

#include "Ticks.h"

namespace {
std::atomic<int32_t> next_serial{1};
}  // namespace

int32_t TContextLightClient::NextSerial() {
  int32_t value = next_serial.load();
  // On failure compare_exchange_weak reloads Value and the loop retries; INT_MAX is handed out and
  // 1 stored next, so serials stay positive.
  while (!next_serial.compare_exchange_weak(value, value == INT_MAX ? 1 : value + 1)) {
  }
  return value;
}

void TContextLightClient::SetNextSerial(int32_t value) { next_serial.store(value < 1 ? 1 : value); }

TContextLightClient::TContextLightClient(plat::EventConnection& connection)
    : connection_(connection), serial_(NextSerial()) {
  // Every push to this queue wakes the connection, which ends a waiting Poll.
  queue_.SetOnPush([&connection] { connection.Wake(); });
  LastPollTick = GetTickCount();
  PeerAddress = connection.PeerAddress();
}

Variant TContextLightClient::DepartmentId() const {
  TMutexLock hold(mu_);
  return department_id_;
}

void TContextLightClient::SetDepartmentId(const Variant& value) {
  {
    TMutexLock hold(mu_);
    // An equal value returns without queuing 204, so the monitor refetches its plan only on a real
    // change.
    if (department_id_ == value) return;
    department_id_ = value;
  }
  queue_.Push(ceBackgroundChanged);
}

void TContextLightClient::InitDepartmentId(const Variant& value) {
  TMutexLock hold(mu_);
  department_id_ = value;
}

std::string TContextLightClient::AlarmText() const {
  TMutexLock hold(mu_);
  return alarm_text_;
}

void TContextLightClient::SetAlarmText(const std::string& value) {
  TMutexLock hold(mu_);
  alarm_text_ = value;
}
