#include "ServerAccount.h"

#include <cmath>

#include "CIDEventCodes.h"
#include "Exceptions.h"
#include "ServerGroup.h"
#include "ServerZone.h"

namespace {
constexpr double kMinutesPerDay = 24 * 60;
}  // namespace

// The lists hold only the service's own classes, so these casts are safe.
TServerGroup* TServerAccount::FindServerGroup(uint16_t groupIdx) {
  return static_cast<TServerGroup*>(FindGroup(groupIdx));
}

TServerZone* TServerAccount::FindServerZone(uint16_t zoneIdx) { return static_cast<TServerZone*>(FindZone(zoneIdx)); }

bool TServerAccount::AcceptsChild(const TCIDObject& child) const {
  return dynamic_cast<const TServerZone*>(&child) != nullptr || dynamic_cast<const TServerGroup*>(&child) != nullptr;
}

void TServerAccount::AddZone(TCIDZone* zone) {
  if (!AcceptsChild(*zone)) throw EBugCheckError("Attempt to add a foreign zone to an account!");
  TCIDAccount::AddZone(zone);
}

void TServerAccount::AddGroup(TCIDGroup* group) {
  if (!AcceptsChild(*group)) throw EBugCheckError("Attempt to add a foreign group to an account!");
  TCIDAccount::AddGroup(group);
}

void TServerAccount::SetMaintenance(bool value) {
  if (Maintenance() == value) return;
  TCIDAccount::SetMaintenance(value);
  maintenance_tick_ = clock().TickCount();
}

bool TServerAccount::CheckMaintenance(int32_t interval) {
  if (!Enabled() || !Maintenance()) return false;
  uint32_t now = clock().TickCount();
  if (now - maintenance_tick_ <= static_cast<uint32_t>(interval) * 60000u) return false;
  maintenance_tick_ = now;
  return true;
}

void TServerAccount::ProcessEvent(const TciMessage& message, double now) {
  using namespace cidcodes;
  uint16_t code = message.EventCode;
  if (CodeInList(Test(), code)) last_test_report_ = Variant::Date(now);
  SetState(static_cast<uint8_t>(State() & ~kTestReportMissing));
  if (message.Group == 0 && message.Zone == 0) return;
  TServerGroup* group = message.Group > 0 ? FindServerGroup(message.Group) : nullptr;
  TServerZone* zone =
      message.Zone > 0 && message.Zone <= 0xFFFF ? FindServerZone(static_cast<uint16_t>(message.Zone)) : nullptr;
  bool raised = message.Qualifier == 1;
  auto setGroupBit = [&](uint8_t bit, bool on) {
    uint8_t status = on ? static_cast<uint8_t>(group->Status() | bit) : static_cast<uint8_t>(group->Status() & ~bit);
    group->SetGroupStatus(status, group->Status2());
  };
  if (CodeInList(Alarm(), code) && (group != nullptr || zone != nullptr)) {
    if (group != nullptr) setGroupBit(TServerGroup::kAlarm, raised);
    if (zone != nullptr) {
      uint16_t state = raised ? static_cast<uint16_t>(zone->State() | TServerZone::kInAlarm)
                              : static_cast<uint16_t>(zone->State() & ~TServerZone::kInAlarm);
      zone->SetZoneState(state);
    }
  }
  if (group == nullptr) return;
  // An opening disarms, a closing arms.
  if (CodeInList(OpenClose(), code)) setGroupBit(TServerGroup::kArmed, !raised);
  if (CodeInList(Trouble(), code)) setGroupBit(TServerGroup::kTrouble, raised);
  if (CodeInList(TestMode(), code)) setGroupBit(TServerGroup::kTestMode, raised);
}

int TServerAccount::CheckTestReport(int tolerance, int window, double now) {
  double since = checked_ ? last_check_ : now - window / kMinutesPerDay;
  checked_ = true;
  last_check_ = now;
  if (!Enabled() || Maintenance() || TestReport().IsClear()) return 0;
  double timeOfDay = TestReport().AsDouble();
  timeOfDay -= std::floor(timeOfDay);
  double tol = tolerance / kMinutesPerDay;
  // Deadlines day + timeOfDay + tol for whole days, in (since, now).
  double firstDay = std::floor(since - timeOfDay - tol);
  int missed = 0;
  for (int i = 0; i < kMaxDeadlinesPerCheck + 2; ++i) {
    double start = firstDay + i + timeOfDay;  // the test-report time of that day
    double deadline = start + tol;
    if (deadline <= since) continue;
    if (deadline >= now) break;
    const Variant& last = last_test_report_;
    if (last.IsClear() || last.AsDouble() < start - tol) ++missed;
  }
  if (missed > 0) SetState(static_cast<uint8_t>(State() | kTestReportMissing));
  return missed;
}
