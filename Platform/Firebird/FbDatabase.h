#pragma once
// One attachment to a Firebird database. An empty server address opens the
// database name (a path or an alias of databases.conf) with the embedded
// engine; otherwise the name is "host/port:name" on a Firebird server.
//
// Not thread-safe: callers serialize every use (the service library holds
// its global database lock around each).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Mutex.h"
#include "FbError.h"

namespace Firebird {
class IAttachment;
}

namespace plat {

class FbTransaction;
class FbStatement;

class FbDatabase {
 public:
  FbDatabase() = default;
  // Closes the attachment; errors are ignored.
  ~FbDatabase();
  FbDatabase(const FbDatabase&) = delete;
  FbDatabase& operator=(const FbDatabase&) = delete;

  // "host/port:name", "host:name" without a port, or name alone when host is empty.
  static std::string ConnectString(const std::string& host, uint16_t port, const std::string& name);

  std::string DatabaseName;
  std::string UserName = "SYSDBA";
  std::string Password;
  std::string Role;
  int SQLDialect = 3;
  // Texts pass as 8-bit bytes.
  std::string CharSet = "NONE";

  // Attaches; raises EFbError. Does nothing when connected.
  void Open();
  // Runs a CREATE DATABASE statement and keeps the new attachment. The
  // statement carries the name and options (USER, PASSWORD, PAGE_SIZE, ...).
  void CreateFromStatement(const std::string& create_sql);
  // Drops the attached database; the object is then closed.
  void Drop();
  // Rolls back every active transaction, frees every statement, then
  // detaches. After a lost connection the handles are released without
  // talking to the server. Raises only when a live detach fails.
  void Close();
  bool Connected() const { return attachment_ != nullptr; }
  // Asks the server whether the attachment still works; raises EFbError
  // (and reports a lost connection) when it does not.
  void Ping();
  // The connection was found lost; cleared by Open.
  bool Lost() const { return lost_; }

  // Runs on the thread whose call failed because the connection is gone,
  // before the error reaches the caller. May call Close.
  std::function<void(const EFbError&)> OnLostConnect;

  // Runs (in order of registration) at the start of Close, while the
  // attachment still exists; used by the query cache. Returns a key for
  // RemoveBeforeDisconnect.
  int AddBeforeDisconnect(std::function<void()> callback);
  void RemoveBeforeDisconnect(int key);

  // Database information counters (isc_info_* items): reads, writes,
  // fetches, buffers, current memory; for the per-table items the sum over
  // all tables.
  int64_t InfoCounter(uint8_t item);

  // Layer internals.
  Firebird::IAttachment* Handle() const { return attachment_; }
  // Records a lost connection and fires OnLostConnect when err says so, then
  // raises err.
  [[noreturn]] void Raise(const EFbError& err);
  void Register(FbTransaction* t);
  void Unregister(FbTransaction* t);
  void Register(FbStatement* q);
  void Unregister(FbStatement* q);

 private:
  std::string ParameterBlockUser() const;
  void ReleaseChildren();

  Firebird::IAttachment* attachment_ = nullptr;
  bool lost_ = false;
  bool closing_ = false;
  TMutex registry_mutex_;  // children may be destroyed on another thread
  std::set<FbTransaction*> transactions_ GUARDED_BY(registry_mutex_);
  std::set<FbStatement*> queries_ GUARDED_BY(registry_mutex_);
  std::map<int, std::function<void()>> before_disconnect_;
  int next_key_ = 1;
};

}  // namespace plat
