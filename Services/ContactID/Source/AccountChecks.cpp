#include "AccountChecks.h"

#include "ServerAccount.h"

namespace cidchecks {

void CheckAccounts(TSysObjectList& list, double now, int tolerance, int32_t interval, const TJournal& journal) {
  int32_t index = 0;
  TServerAccount* account = nullptr;
  while (list.FindNext(index, false, account)) {
    if (!account->Enabled()) continue;
    // The check is made once a minute.
    for (int missed = account->CheckTestReport(tolerance, 1, now); missed > 0; --missed)
      journal(kTestReportMissing, account->ID());
    if (account->CheckMaintenance(interval)) journal(kMaintenanceReminder, account->ID());
  }
}

}  // namespace cidchecks
