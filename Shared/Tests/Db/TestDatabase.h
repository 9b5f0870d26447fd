#pragma once
// For tests that run a service as a child process: a bounded real-time wait
// and a second attachment of the service's database.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"

// Waits (real time, bounded) until Pred holds.
template <class Pred>
inline bool WaitReal(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Statements and queries on a second attachment of the service's database.
class TTestDatabase {
 public:
  explicit TTestDatabase(const std::string& path) {
    db_.DatabaseName = path;
    db_.Open();
  }
  void Exec(const std::string& sql) {
    plat::FbTransaction t(db_, plat::FbTransactionKind::Write);
    plat::FbQuery q(db_, &t);
    q.SetSQL(sql);
    q.ExecQuery();
    t.Commit();
  }
  // Every row, its columns as text joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    plat::FbTransaction t(db_);
    plat::FbQuery q(db_, &t);
    q.SetSQL(sql);
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        Variant v = q.Field(i);
        row += (i ? "|" : "") + (v.IsNull() ? std::string("null") : v.AsString());
      }
      rows.push_back(row);
    }
    t.Commit();
    return rows;
  }

 private:
  plat::FbDatabase db_;
};
