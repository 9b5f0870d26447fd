#pragma once
// A query made by the context's helpers, freed with its scope: FreeQuery
// with its transaction rolled back when still active, whichever way the
// scope ends. A rollback that fails while an error passes is logged and the
// first error goes on; one that fails on a normal end is raised.
//
// Used under the context's database lock, like the query itself.

#include <exception>
#include <functional>
#include <memory>

#include "DbContext.h"
#include "DbQuery.h"

class TScopedQuery {
 public:
  TScopedQuery(TDbContext& db, std::unique_ptr<TDbQuery> query)
      : db_(db), query_(std::move(query)), unwinding_(std::uncaught_exceptions()) {}
  ~TScopedQuery() noexcept(false);
  TScopedQuery(const TScopedQuery&) = delete;
  TScopedQuery& operator=(const TScopedQuery&) = delete;

  TDbQuery& operator*() const { return *query_; }
  TDbQuery* operator->() const { return query_.get(); }

 private:
  TDbContext& db_;
  std::unique_ptr<TDbQuery> query_;
  int unwinding_;  // exceptions in flight when the scope began
};

// Runs one write statement on its own prepared query and transaction, bound
// by Bind, and commits it; the query is freed however it ends. Takes the
// context's database lock.
void ExecuteWrite(TDbContext& db, const char* sql, const std::function<void(TDbQuery&)>& bind);
