#include "ScopedQuery.h"

#include <mutex>

#include "Debug.h"
#include "DebugCriticalSection.h"
#include "ExceptionClass.h"

TScopedQuery::~TScopedQuery() noexcept(false) {
  if (std::uncaught_exceptions() <= unwinding_) {
    db_.FreeQuery(query_, true);
    return;
  }
  try {
    db_.FreeQuery(query_, true);
  } catch (const std::exception& e) {
    DebugWrite("Query not freed cleanly while an error passed: " + ExceptionMessage(e));
  }
}

void ExecuteWrite(TDbContext& db, const char* sql, const std::function<void(TDbQuery&)>& bind) {
  TCriticalSectionLock lock(db.DatabaseLock);
  TScopedQuery q(db, db.NewPreparedWriteQuery(sql));
  bind(*q);
  q->ExecQuery();
  q->CommitIfActive();
}
