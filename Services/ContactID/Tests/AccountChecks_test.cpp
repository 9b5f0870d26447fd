#include "AccountChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerAccount.h"
#include "TestTickClock.h"

namespace {

constexpr double kMinute = 1.0 / (24 * 60);
constexpr double kDay0 = 46000;  // a midnight

// A day of the service: the check once a minute (a little late each time),
// test reports where a transmitter sends them, and what gets journaled.
TEST(AccountChecks, ADayOfTestReportsAndMaintenance) {
  TTestTickClock clock;
  TSysObjectList list;
  list.OnAfterAction = [](TCustomSysObject*, TObjectAction) {};
  auto add = [&](int32_t id, const char* testReport, bool maintenance, bool enabled = true) {
    auto account = TCustomSysObject::CreateOwned<TServerAccount>();
    account->Clock = &clock;
    account->SetID(id);
    account->SetEnabled(enabled);
    int h = 0, m = 0;
    if (std::sscanf(testReport, "%d:%d", &h, &m) == 2) account->SetTestReport(Variant::Date(h / 24.0 + m * kMinute));
    account->SetMaintenance(maintenance);
    TServerAccount* raw = account.get();
    list.Add(account);
    return raw;
  };
  TServerAccount* onTime = add(1, "08:00", false);
  TServerAccount* late = add(2, "08:00", false);
  add(3, "08:00", false);  // never reports
  add(4, "23:58", false);  // never reports; its deadline is 00:03 the next day
  add(5, "08:00", true);   // in maintenance
  add(6, "08:00", false, false);  // disabled
  TciMessage test;
  test.MsgType = 18;
  test.Qualifier = 1;
  test.EventCode = 0x602;

  std::vector<std::string> journal;
  // From 06:00 to 07:00 the next day.
  double now = kDay0 + 0.25;
  int passes = 0;
  for (; now < kDay0 + 1 + 7.0 / 24; ++passes) {
    if (now >= kDay0 + 8 * 60 * kMinute + 30.0 / 86400 && onTime->LastTestReport().IsEmpty())
      onTime->ProcessEvent(test, now);
    if (now >= kDay0 + (8 * 60 + 4) * kMinute && late->LastTestReport().IsEmpty()) late->ProcessEvent(test, now);
    cidchecks::CheckAccounts(list, now, 5, 30, [&](uint16_t code, int32_t id) {
      journal.push_back(std::to_string(code) + ":" + std::to_string(id));
    });
    now += 61.0 / 86400;  // passes run a little over a minute apart
    clock.Advance(61000);
  }
  // Accounts 3 and 4 once each (4 just after midnight); account 5 every
  // half hour.
  int missing3 = 0, missing4 = 0, reminders = 0;
  for (const std::string& e : journal) {
    if (e == "9304:3") ++missing3;
    else if (e == "9304:4") ++missing4;
    else if (e == "9307:5") ++reminders;
    else ADD_FAILURE() << "unexpected " << e;
  }
  EXPECT_EQ(missing3, 1);
  EXPECT_EQ(missing4, 1);
  // A reminder once more than 30 minutes passed: every 30th pass of 61 s.
  EXPECT_EQ(reminders, (passes - 1) / 30);
}

}  // namespace
