#pragma once
// The process's prepared queries, kept by group and text and freed by group.
// A caller keeps no index into the cache: it asks again with the same group
// and text, so no entry ever writes into an object that is gone.
//
// REQUIRES: the context's database lock is held around every call and every
// use of a returned query (FreeQueries takes it by itself).

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "DbQuery.h"
#include "DebugCriticalSection.h"

class TQueryCache {
 public:
  explicit TQueryCache(TDebugCriticalSection& lock) : lock_(lock) {}
  ~TQueryCache();
  TQueryCache(const TQueryCache&) = delete;
  TQueryCache& operator=(const TQueryCache&) = delete;

  // The cached query of (Group, SQL, Write), prepared on first use: on
  // Transaction when given, else on a new read (write) transaction that the
  // query owns. A cached query whose transaction was freed gets Transaction
  // or a new one. The reference stays valid until its group is freed.
  // Preparation errors pass on; nothing is cached then.
  TDbQuery& Get(plat::FbDatabase& db, const std::string& sql, const std::string& group, bool write,
                plat::FbTransaction* transaction) REQUIRES(lock_);
  // The cached query, or null when there is none.
  TDbQuery* Find(const std::string& sql, const std::string& group, bool write) const REQUIRES(lock_);

  // Frees every query of Group (every query when Group is empty), rolling
  // back the transactions they own.
  void FreeQueries(const std::string& group);
  size_t Count() const REQUIRES(lock_) { return entries_.size(); }

 private:
  using Key = std::tuple<std::string, std::string, bool>;  // group, text, write
  void Watch(plat::FbDatabase& db) REQUIRES(lock_);

  TDebugCriticalSection& lock_;
  std::map<Key, std::unique_ptr<TDbQuery>> entries_ GUARDED_BY(lock_);
  // Databases whose closing frees the cache, with the key of the callback.
  std::map<plat::FbDatabase*, int> watched_ GUARDED_BY(lock_);
};
