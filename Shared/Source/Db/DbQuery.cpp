#include "DbQuery.h"

TDbQuery::~TDbQuery() {
  ReleaseStatement();
  if (owned_) {
    SetTransaction(nullptr);
    owned_.reset();  // rolls back when still active
  }
}

void TDbQuery::OwnTransaction(std::unique_ptr<plat::FbTransaction> transaction) {
  SetTransaction(transaction.get());
  owned_ = std::move(transaction);
}

void TDbQuery::CommitIfActive() { ::CommitIfActive(Transaction()); }

void CommitIfActive(plat::FbTransaction* transaction) {
  if (transaction && transaction->Active()) transaction->Commit();
}
