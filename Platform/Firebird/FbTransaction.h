#pragma once
// A transaction on one attachment with one of the two parameter sets of the
// service library. Starting, committing and rolling back follow the caller;
// a transaction still active when destroyed is rolled back.

#include <set>

#include "FbError.h"

namespace Firebird {
class ITransaction;
}

namespace plat {

class FbDatabase;
class FbStatement;

enum class FbTransactionKind {
  Read,   // read, nowait, rec_version, read_committed
  Write,  // write, nowait, read_committed, rec_version
  // Snapshot with wait: the script runner's DDL and statement transactions.
  Concurrency,
};

class FbTransaction {
 public:
  // REQUIRES: db outlives this object.
  explicit FbTransaction(FbDatabase& db, FbTransactionKind kind = FbTransactionKind::Read);
  ~FbTransaction();
  FbTransaction(const FbTransaction&) = delete;
  FbTransaction& operator=(const FbTransaction&) = delete;

  FbDatabase& Database() const { return db_; }
  FbTransactionKind Kind() const { return kind_; }
  bool Active() const { return handle_ != nullptr; }

  // Raises EFbError; starting an active transaction does nothing.
  void Start();
  // Open cursors of queries on this transaction are closed first.
  void Commit();
  void Rollback();
  // Commits and keeps the transaction context (cursors stay usable).
  void CommitRetaining();

  // Layer internals.
  Firebird::ITransaction* Handle() const { return handle_; }
  void Register(FbStatement* q) { queries_.insert(q); }
  void Unregister(FbStatement* q) { queries_.erase(q); }
  // Called by the database when it closes: rolls back without raising.
  void Abandon();

 private:
  void CloseCursors();

  FbDatabase& db_;
  FbTransactionKind kind_;
  Firebird::ITransaction* handle_ = nullptr;
  std::set<FbStatement*> queries_;
};

}  // namespace plat
