#pragma once
// The database side of a process's shared state: the global database lock,
// the default database and the cache of named queries, with the helpers
// every service's database work goes through. One per hosted service, so a
// test process can host two.
//
// Locking: callers hold DatabaseLock around every call and every use of a
// returned query; the lock is re-entrant. Order: object list, then this lock.

#include <cstdint>
#include <memory>
#include <string>

#include "DbQuery.h"
#include "DebugCriticalSection.h"
#include "FbDatabase.h"
#include "QueryCache.h"
#include "Variant.h"

class TDbContext {
 public:
  TDbContext() : cache_(DatabaseLock) {}
  TDbContext(const TDbContext&) = delete;
  TDbContext& operator=(const TDbContext&) = delete;

  // The global database lock.
  TDebugCriticalSection DatabaseLock;

  // The database used when a helper is given none; set by the data module.
  // REQUIRES: it outlives every query made through this context.
  void SetDefaultDatabase(plat::FbDatabase* db) { default_database_ = db; }
  plat::FbDatabase* DefaultDatabase() const { return default_database_; }

  // A new read (write) transaction on Db or the default database; without
  // either EBugCheckError "NewTransaction: DefaultDatabase not assigned!".
  std::unique_ptr<plat::FbTransaction> NewTransaction(plat::FbDatabase* db = nullptr);
  std::unique_ptr<plat::FbTransaction> NewWriteTransaction(plat::FbDatabase* db = nullptr);

  // A query on Transaction, or on a new read transaction that it owns.
  std::unique_ptr<TDbQuery> NewQuery(plat::FbTransaction* transaction = nullptr, plat::FbDatabase* db = nullptr);
  // The same with SQL set and prepared; on failure everything made here is
  // freed and the database error passes on.
  std::unique_ptr<TDbQuery> NewPreparedQuery(const std::string& sql, plat::FbTransaction* transaction = nullptr,
                                             plat::FbDatabase* db = nullptr);
  // On a new write transaction that the query owns.
  std::unique_ptr<TDbQuery> NewWriteQuery(plat::FbDatabase* db = nullptr);
  std::unique_ptr<TDbQuery> NewPreparedWriteQuery(const std::string& sql, plat::FbDatabase* db = nullptr);
  // Frees Query (nothing for none). With FreeTransaction its transaction is
  // rolled back when still active (and freed when the query owns it).
  void FreeQuery(std::unique_ptr<TDbQuery>& query, bool free_transaction);

  // Cached, prepared queries by group and text (see TQueryCache). These and
  // FinishProperties reach the cache under DatabaseLock, which is the cache's
  // lock; the analysis cannot see the two are one, so their bodies go unchecked.
  TDbQuery& GetCachedQuery(const std::string& sql, const std::string& group,
                           plat::FbTransaction* transaction = nullptr) NO_THREAD_SAFETY_ANALYSIS;
  TDbQuery& GetCachedWriteQuery(const std::string& sql, const std::string& group,
                                plat::FbTransaction* transaction = nullptr) NO_THREAD_SAFETY_ANALYSIS;
  void FreeQueries(const std::string& group);
  TQueryCache& Cache() { return cache_; }

  // Next value of generator Name after adding Step ("select gen_id(...)").
  // Name must be an identifier (letters, digits, "_", "$", starting with a
  // letter, at most 63 characters): anything else raises EBugCheckError and
  // never reaches the SQL text.
  int64_t GenID(const std::string& name, int32_t step, plat::FbTransaction* transaction = nullptr,
                plat::FbDatabase* db = nullptr);

  // Settings in SYS_PROPERTIES by (component, name). A missing row or a Null
  // value gives Default. Reads commit at once; the value is copied first.
  bool ReadPropertyBool(uint8_t component, const std::string& name, bool default_value);
  int32_t ReadPropertyInt(uint8_t component, const std::string& name, int32_t default_value);
  double ReadPropertyDate(uint8_t component, const std::string& name, double default_value);
  // Writes stay in one open write transaction until FinishProperties(true).
  void WritePropertyBool(uint8_t component, const std::string& name, bool value);
  void WritePropertyInt(uint8_t component, const std::string& name, int32_t value);
  void WritePropertyDate(uint8_t component, const std::string& name, double value);
  // Commits the pending writes when Commit (else they are rolled back), then
  // frees the group "db_settings".
  void FinishProperties(bool commit) NO_THREAD_SAFETY_ANALYSIS;

  static const char* const kSettingsGroup;  // "db_settings"

 private:
  plat::FbDatabase& DatabaseOf(plat::FbDatabase* db, const char* who) const;
  Variant ReadProperty(uint8_t component, const std::string& name, const char* column);
  void WriteProperty(uint8_t component, const std::string& name, const char* column, const Variant& value);

  plat::FbDatabase* default_database_ = nullptr;
  TQueryCache cache_;
};
