#pragma once
// Event codes of the journal rows the panic alarm service writes, and its
// component identifier in them.

#include <cstdint>

#include "ServiceIds.h"

constexpr int32_t kPanicComponentId = kPanicServiceId;
constexpr uint16_t kEventAlarmRaised = 9700;
constexpr uint16_t kEventAlarmCleared = 9701;
constexpr uint16_t kEventMessage = 9702;
// The alarm output was not switched. Never scanned for triggers: a trigger
// on it would raise an alarm whose output fails again, without end.
constexpr uint16_t kEventAlarmOutputFailed = 9703;
constexpr uint16_t kEventPartitionDisarmed = 11;
