#include "FbTransaction.h"

#include <vector>

#include "FbApi.h"
#include "FbDatabase.h"
#include "FbStatement.h"

namespace plat {

using fb::Call;

FbTransaction::FbTransaction(FbDatabase& db, FbTransactionKind kind) : db_(db), kind_(kind) { db_.Register(this); }

FbTransaction::~FbTransaction() {
  for (FbStatement* q : std::set<FbStatement*>(queries_)) q->SetTransaction(nullptr);
  Abandon();
  db_.Unregister(this);
}

void FbTransaction::Start() {
  if (handle_) return;
  if (!db_.Connected()) throw EFbError("Database not open");
  std::vector<unsigned char> tpb{isc_tpb_version3};
  switch (kind_) {
    case FbTransactionKind::Read:
      tpb.insert(tpb.end(), {isc_tpb_read, isc_tpb_nowait, isc_tpb_rec_version, isc_tpb_read_committed});
      break;
    case FbTransactionKind::Write:
      tpb.insert(tpb.end(), {isc_tpb_write, isc_tpb_nowait, isc_tpb_read_committed, isc_tpb_rec_version});
      break;
    case FbTransactionKind::Concurrency:
      tpb.insert(tpb.end(), {isc_tpb_write, isc_tpb_wait, isc_tpb_concurrency});
      break;
  }
  try {
    handle_ = Call([&](Firebird::ThrowStatusWrapper* st) {
      return db_.Handle()->startTransaction(st, static_cast<unsigned>(tpb.size()), tpb.data());
    });
  } catch (const EFbError& e) {
    db_.Raise(e);
  }
}

void FbTransaction::CloseCursors() {
  for (FbStatement* q : std::set<FbStatement*>(queries_)) q->ReleaseCursor();
}

void FbTransaction::Commit() {
  if (!handle_) throw EFbError("Transaction is not active");
  CloseCursors();
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { handle_->commit(st); });
    handle_ = nullptr;
  } catch (const EFbError& e) {
    // A failed commit leaves the transaction active on a live connection;
    // on a lost one the handle is of no further use.
    if (e.IsConnectionLost()) {
      handle_->release();
      handle_ = nullptr;
    }
    db_.Raise(e);
  }
}

void FbTransaction::CommitRetaining() {
  if (!handle_) throw EFbError("Transaction is not active");
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { handle_->commitRetaining(st); });
  } catch (const EFbError& e) {
    db_.Raise(e);
  }
}

void FbTransaction::Rollback() {
  if (!handle_) throw EFbError("Transaction is not active");
  CloseCursors();
  Firebird::ITransaction* h = handle_;
  handle_ = nullptr;
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { h->rollback(st); });
  } catch (const EFbError& e) {
    h->release();
    db_.Raise(e);
  }
}

void FbTransaction::Abandon() {
  if (!handle_) return;
  CloseCursors();
  Firebird::ITransaction* h = handle_;
  handle_ = nullptr;
  if (db_.Lost()) {
    h->release();
    return;
  }
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { h->rollback(st); });
  } catch (const EFbError&) {
    h->release();
  }
}

}  // namespace plat
