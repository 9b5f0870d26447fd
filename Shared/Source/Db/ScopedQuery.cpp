#include "ScopedQuery.h"

#include "Debug.h"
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
