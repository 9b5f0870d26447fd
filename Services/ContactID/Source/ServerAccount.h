#pragma once
// The service's account: applies receiver reports to itself, its groups and
// zones, and checks its daily test report and its maintenance reminder.
//
// Used on the service worker thread with the object list locked.

#include <cstdint>

#include "CIDAccount.h"
#include "CIDMessage.h"
#include "ChannelClock.h"
#include "Variant.h"

class TServerGroup;
class TServerZone;

class TServerAccount : public TCIDAccount {
  ZK_SYS_OBJECT_CLASS(TServerAccount, "Account")

 public:
  // Account state bit.
  enum : uint8_t { kTestReportMissing = 1 };
  // Deadlines looked back on at most, so a clock that jumped cannot stall a pass.
  static constexpr int kMaxDeadlinesPerCheck = 400;

  // Tick source of the maintenance reminders; null: the shared clock.
  // REQUIRES: set before Maintenance changes.
  TChannelClock* Clock = nullptr;

  // Database server time of the last test report since the service started;
  // unassigned until one came.
  const Variant& LastTestReport() const { return last_test_report_; }

  // Applies one report of this (enabled) account; Now is the database
  // server's time. Any report clears the test-report-missing bit.
  void ProcessEvent(const TciMessage& message, double now);

  // The daily test-report check; Tolerance and Window in minutes, Now the
  // database server's time. Returns how many deadlines passed since the last
  // check without a test report (and sets the missing bit when any did). A
  // deadline is the test-report time of the day its period starts plus the
  // tolerance, so one past midnight counts too. The first check looks back
  // Window minutes; later ones look back to the previous check, so no
  // deadline is skipped when checks run late.
  int CheckTestReport(int tolerance, int window, double now);

  // True when the account is enabled, in maintenance and more than Interval
  // minutes passed since maintenance began or the last reminder.
  bool CheckMaintenance(int32_t interval);

  // Restarts the reminder interval on every change.
  void SetMaintenance(bool value) override;
  // Only the service's own zones and groups join (EBugCheckError otherwise).
  void AddZone(TCIDZone* zone) override;
  void AddGroup(TCIDGroup* group) override;

  TServerGroup* FindServerGroup(uint16_t groupIdx);
  TServerZone* FindServerZone(uint16_t zoneIdx);

 protected:
  TServerAccount() = default;
  bool AcceptsChild(const TCIDObject& child) const override;

 private:
  TChannelClock& clock() { return Clock != nullptr ? *Clock : TChannelClock::Shared(); }

  uint32_t maintenance_tick_ = 0;
  Variant last_test_report_;
  bool checked_ = false;
  double last_check_ = 0;
};
