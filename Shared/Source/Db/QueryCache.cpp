#include "QueryCache.h"

#include "Swallowed.h"

TQueryCache::~TQueryCache() {
  try {
    FreeQueries("");
  } catch (...) {
    plat::ReportSwallowed("Freeing the query cache");
  }
}

TDbQuery* TQueryCache::Find(const std::string& sql, const std::string& group, bool write) const {
  auto it = entries_.find(Key{group, sql, write});
  return it == entries_.end() ? nullptr : it->second.get();
}

void TQueryCache::Watch(plat::FbDatabase& db) {
  if (watched_.count(&db)) return;
  // Statements die with their attachment: drop every cached query when the
  // database disconnects.
  watched_[&db] = db.AddBeforeDisconnect([this] {
    try {
      FreeQueries("");
    } catch (...) {
      plat::ReportSwallowed("Freeing the query cache before a disconnect");
    }
  });
}

TDbQuery& TQueryCache::Get(plat::FbDatabase& db, const std::string& sql, const std::string& group, bool write,
                           plat::FbTransaction* transaction) {
  Key key{group, sql, write};
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    TDbQuery& q = *it->second;
    if (!q.Transaction()) {
      if (transaction) {
        q.SetTransaction(transaction);
      } else {
        q.OwnTransaction(std::make_unique<plat::FbTransaction>(
            q.Database(), write ? plat::FbTransactionKind::Write : plat::FbTransactionKind::Read));
      }
    }
    return q;
  }
  auto q = std::make_unique<TDbQuery>(transaction ? transaction->Database() : db, transaction);
  if (!transaction)
    q->OwnTransaction(std::make_unique<plat::FbTransaction>(
        db, write ? plat::FbTransactionKind::Write : plat::FbTransactionKind::Read));
  q->SetSQL(sql);
  q->Prepare();  // on failure the query and its own transaction go
  Watch(q->Database());
  TDbQuery& ref = *q;
  entries_.emplace(std::move(key), std::move(q));
  return ref;
}

void TQueryCache::FreeQueries(const std::string& group) {
  TCriticalSectionLock hold(lock_, "FreeQueries");
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (group.empty() || std::get<0>(it->first) == group) {
      std::unique_ptr<TDbQuery> q = std::move(it->second);
      it = entries_.erase(it);
      q.reset();
    } else {
      ++it;
    }
  }
  if (group.empty()) {
    for (auto& [db, key] : watched_) db->RemoveBeforeDisconnect(key);
    watched_.clear();
  }
}
