#include "ServerAccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CIDEventCodes.h"
#include "ServerGroup.h"
#include "ServerZone.h"
#include "TestTickClock.h"

namespace {

constexpr double kMinute = 1.0 / (24 * 60);
constexpr double kDay0 = 46000;  // a midnight

TEST(CIDEventCodes, TablesHoldTheirCodes) {
  using namespace cidcodes;
  EXPECT_EQ(Alarm().size(), 49u);
  EXPECT_EQ(Trouble().size(), 77u);
  EXPECT_EQ(TestMode().size(), 13u);
  EXPECT_EQ(OpenClose().size(), 10u);
  EXPECT_EQ(cidcodes::Test().size(), 2u);
  EXPECT_TRUE(CodeInList(Alarm(), 0x130));
  EXPECT_TRUE(CodeInList(Alarm(), 0x147));
  EXPECT_FALSE(CodeInList(Alarm(), 0x148));
  EXPECT_FALSE(CodeInList(Alarm(), 0x160));
  EXPECT_TRUE(CodeInList(Trouble(), 0x626));
  EXPECT_FALSE(CodeInList(Trouble(), 0x625));
  EXPECT_TRUE(CodeInList(TestMode(), 0x602));
  EXPECT_TRUE(CodeInList(cidcodes::Test(), 0x608));
}

class Account : public ::testing::Test {
 protected:
  Account() {
    account = TCustomSysObject::CreateOwned<TServerAccount>();
    account->Clock = &clock;
    account->SetID(1);
    account->SetEnabled(true);
    group = TCustomSysObject::CreateOwned<TServerGroup>().release();  // the account owns it
    group->SetID(2);
    group->SetGroupIdx(1);
    group->SetAccountID(1);
    zone = TCustomSysObject::CreateOwned<TServerZone>().release();
    zone->SetID(3);
    zone->SetZoneIdx(3);
    zone->SetAccountID(1);
  }

  static TciMessage Report(char qualifier, uint16_t code, uint16_t group, uint32_t zone) {
    TciMessage m;
    m.Account = 0x1234;
    m.MsgType = 18;
    m.Qualifier = qualifier == 'E' ? 1 : qualifier == 'R' ? 3 : 6;
    m.EventCode = code;
    m.Group = group;
    m.Zone = zone;
    return m;
  }

  TTestTickClock clock;
  std::unique_ptr<TServerAccount> account;
  TServerGroup* group;
  TServerZone* zone;
};

TEST_F(Account, ReportsChangeGroupAndZoneStates) {
  struct Step {
    char qualifier;
    uint16_t code, group;
    uint32_t zone;
    uint8_t groupStatus;
    uint16_t zoneState;
  } steps[] = {
      {'E', 0x130, 1, 3, 8, 1},   // burglary: alarm in group and zone
      {'R', 0x130, 1, 3, 0, 0},   // restored
      {'R', 0x401, 1, 0, 1, 0},   // closing: armed
      {'E', 0x130, 1, 3, 9, 1},
      {'E', 0x401, 1, 0, 16, 1},  // opening: disarmed, the alarm goes with it
      {'E', 0x401, 1, 0, 16, 1},  // already disarmed: nothing
      {'E', 0x301, 1, 0, 18, 1},  // trouble
      {'R', 0x301, 1, 0, 16, 1},
      {'E', 0x607, 1, 0, 20, 1},  // test mode
      {'R', 0x130, 0, 3, 20, 0},  // zone only
      {'E', 0x130, 9, 0, 20, 0},  // no such group
      {'E', 0x130, 1, 0, 28, 0},  // group only
      {'R', 0x401, 1, 0, 13, 0},  // closing while in alarm: only the armed bit moves
      {'E', 0x999, 1, 3, 13, 0},  // not in any table
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.qualifier << std::hex << s.code << " g" << s.group << " z" << s.zone);
    account->ProcessEvent(Report(s.qualifier, s.code, s.group, s.zone), kDay0);
    EXPECT_EQ(group->Status(), s.groupStatus);
    EXPECT_EQ(zone->State(), s.zoneState);
  }
}

TEST_F(Account, AnyReportClearsTheMissingBitAndTestReportsAreNoted) {
  account->SetState(TServerAccount::kTestReportMissing);
  account->ProcessEvent(Report('E', 0x130, 0, 0), kDay0 + 0.1);
  EXPECT_EQ(account->State(), 0);
  EXPECT_TRUE(account->LastTestReport().IsEmpty());
  account->ProcessEvent(Report('E', 0x602, 0, 0), kDay0 + 0.2);
  EXPECT_DOUBLE_EQ(account->LastTestReport().AsDouble(), kDay0 + 0.2);
  EXPECT_EQ(group->Status(), 0);  // group 0: no test mode
}

TEST_F(Account, ForeignZonesAndGroupsAreRefused) {
  auto plain = TCustomSysObject::Create<TCIDZone>();
  plain->SetAccountID(5);
  account->SetID(5);  // a rebuild passes it over too
  EXPECT_EQ(account->ZoneCount(), 0u);
  EXPECT_EQ(plain->Account(), nullptr);
  auto stranger = TCustomSysObject::Create<TCIDGroup>();
  stranger->SetGroupIdx(4);
  EXPECT_THROW(stranger->SetAccountID(5), EBugCheckError);
  EXPECT_EQ(stranger->Account(), nullptr);
  account->SetID(1);
  EXPECT_EQ(account->ZoneCount(), 1u);
}

// Runs the check every Step minutes from From to To (days) and counts the
// deadlines it reports.
int RunChecks(TServerAccount& account, double from, double to, double stepMinutes, int tolerance = 5) {
  int missed = 0;
  for (double now = from; now < to; now += stepMinutes * kMinute) missed += account.CheckTestReport(tolerance, 1, now);
  return missed;
}

TEST_F(Account, TestReportChecksThroughADay) {
  account->SetTestReport(Variant::Date(8.0 / 24));  // 08:00, deadline 08:05
  struct Case {
    const char* name;
    double reportAt;  // minutes after midnight; < 0: none
    double step;      // minutes between checks
    int missed;
  } cases[] = {
      {"on time", 8 * 60 + 1, 61.0 / 60, 0},
      {"late within the tolerance", 8 * 60 + 4.5, 61.0 / 60, 0},
      {"early beyond the tolerance", 7 * 60 + 50, 61.0 / 60, 1},
      {"missing", -1, 61.0 / 60, 1},
      {"missing, checks 80 s apart", -1, 80.0 / 60, 1},
      {"missing, checks 7 min apart", -1, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = TCustomSysObject::CreateOwned<TServerAccount>();
    a->SetEnabled(true);
    a->SetTestReport(account->TestReport());
    int missed = 0;
    double reportAt = c.reportAt < 0 ? 1e9 : kDay0 + c.reportAt * kMinute;
    for (double now = kDay0; now < kDay0 + 1; now += c.step * kMinute) {
      if (now >= reportAt) {
        a->ProcessEvent(Report('E', 0x602, 0, 0), reportAt);
        reportAt = 1e9;
      }
      missed += a->CheckTestReport(5, 1, now);
    }
    EXPECT_EQ(missed, c.missed);
    EXPECT_EQ(a->State(), c.missed > 0 ? TServerAccount::kTestReportMissing : 0);
  }
}

TEST_F(Account, DeadlineJustAfterMidnightFires) {
  account->SetTestReport(Variant::Date(23.0 / 24 + 58 * kMinute));  // 23:58, deadline 00:03
  EXPECT_EQ(RunChecks(*account, kDay0 + 0.5, kDay0 + 1.5, 61.0 / 60), 1);
  // Each day once.
  EXPECT_EQ(RunChecks(*account, kDay0 + 1.5, kDay0 + 4.5, 61.0 / 60), 3);
}

TEST_F(Account, NoTestReportCheckWhenNotExpected) {
  account->SetTestReport(Variant::Date(8.0 / 24));
  account->SetMaintenance(true);
  EXPECT_EQ(RunChecks(*account, kDay0, kDay0 + 1, 1), 0);
  account->SetMaintenance(false);
  account->SetEnabled(false);
  EXPECT_EQ(RunChecks(*account, kDay0 + 1, kDay0 + 2, 1), 0);
  account->SetEnabled(true);
  account->SetTestReport(Variant::Null());
  EXPECT_EQ(RunChecks(*account, kDay0 + 2, kDay0 + 3.5, 1), 0);
  // Deadlines passed while none was expected are not reported later.
  account->SetTestReport(Variant::Date(8.0 / 24));
  EXPECT_EQ(RunChecks(*account, kDay0 + 3.5, kDay0 + 3.6, 1), 0);
}

TEST_F(Account, MaintenanceReminderEveryInterval) {
  EXPECT_FALSE(account->CheckMaintenance(30));
  account->SetMaintenance(true);
  clock.Advance(30 * 60000);
  EXPECT_FALSE(account->CheckMaintenance(30));
  clock.Advance(1);
  EXPECT_TRUE(account->CheckMaintenance(30));
  EXPECT_FALSE(account->CheckMaintenance(30));
  clock.Advance(30 * 60000 + 1);
  EXPECT_TRUE(account->CheckMaintenance(30));
  account->SetEnabled(false);
  clock.Advance(30 * 60000 + 1);
  EXPECT_FALSE(account->CheckMaintenance(30));
}

}  // namespace
