#pragma once
// A query that may own its transaction: the helpers hand these out, and
// freeing one frees the transaction it made.

#include <memory>

#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"

class TDbQuery : public plat::FbQuery {
 public:
  // Uses Transaction; REQUIRES: it outlives the query, unless ownership is
  // handed over with OwnTransaction.
  TDbQuery(plat::FbDatabase& db, plat::FbTransaction* transaction) : plat::FbQuery(db, transaction) {}
  ~TDbQuery();

  // The query frees Transaction with itself (rolled back when still active).
  void OwnTransaction(std::unique_ptr<plat::FbTransaction> transaction);
  bool OwnsTransaction() const { return owned_ != nullptr; }

  // Commits the query's transaction when it is active.
  void CommitIfActive();

 private:
  std::unique_ptr<plat::FbTransaction> owned_;
};

// Commits Transaction when it is active; nothing for none.
void CommitIfActive(plat::FbTransaction* transaction);
