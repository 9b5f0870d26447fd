#pragma once
// The daily test-report and maintenance checks over every enabled account of
// the object list, each finding turned into a journal entry.

#include <cstdint>
#include <functional>

#include "SysObjectList.h"

namespace cidchecks {

constexpr uint16_t kTestReportMissing = 9304;
constexpr uint16_t kMaintenanceReminder = 9307;

// Code and the account's object ID.
using TJournal = std::function<void(uint16_t code, int32_t accountId)>;

// One 9304 per test-report deadline passed without a report since the last
// check, one 9307 per due maintenance reminder. Now is the database server's
// time; Tolerance and Interval in minutes.
// REQUIRES: the object list's lock is held.
void CheckAccounts(TSysObjectList& list, double now, int tolerance, int32_t interval, const TJournal& journal)
    REQUIRES(list.CriticalSection());

}  // namespace cidchecks
