/*
 * Runs a service client against a test core port and database on its own thread, recording the
 * client's log texts and any exception Run ends with. Each recorded list and the run error sit
 * behind one mutex, so other threads read them through copies. OnWork runs an optional extra_work
 * hook and, when poll_db is set, runs a trivial query at most every 100 ms. The free functions
 * each open their own connection to read the LOG table, run statements, or fetch one value.
 */
#include "ClientHarness.h"

#include "Clock.h"
#include "FbQuery.h"
#include "FbTransaction.h"

ClientHarness::ClientHarness(uint16_t corePort, const std::string& dbPath, uint8_t serviceId) {
  db.DatabaseName = dbPath;
  // kVersionDate is given to the update object, and the client is pointed at that object through
  // SetDBUpdateDate.
  update.SetLastKnownDBVersion(kVersionDate);
  client.Database = &db;
  client.ServiceID = serviceId;
  client.CorePort = corePort;
  client.CorePassword = "secret";
  client.SetDBUpdateDate(&update);
}

void ClientHarness::OnSvcLogInfo(const std::string& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  infos_.push_back(t);
}

void ClientHarness::OnSvcLogWarning(const std::string& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  warnings_.push_back(t);
}

void ClientHarness::OnSvcLogError(const std::string& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  errors_.push_back(t);
}

void ClientHarness::OnWork() {
  if (extra_work) extra_work();
  // The poll is skipped when fewer than 100 ms have passed since last_poll_.
  if (!poll_db || plat::Clock::Milliseconds() - last_poll_ < 100) return;
  last_poll_ = plat::Clock::Milliseconds();
  // The client's DatabaseLock is held so that this query does not run while the client is using
  // the same context.
  TCriticalSectionLock lock(client.DbContext().DatabaseLock);
  std::unique_ptr<TDbQuery> q = client.DbContext().NewPreparedQuery("select 1 from rdb$database");
  q->ExecQuery();
  client.DbContext().FreeQuery(q, true);
}

ClientHarness::~ClientHarness() { StopAndJoin(); }

void ClientHarness::Start() {
  thread_ = std::thread([this] {
    // Run's exception text is kept for RunError, and finished_ is set whether Run returned or
    // threw.
    try {
      client.Run();
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      run_error_ = e.what();
    }
    finished_ = true;
  });
}

void ClientHarness::StopAndJoin() {
  // The joinable check lets this run again from the destructor after an explicit call, or when
  // Start was never called.
  client.Stop();
  if (thread_.joinable()) thread_.join();
}

std::string ClientHarness::RunError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return run_error_;
}

std::vector<std::string> ClientHarness::Infos() {
  std::lock_guard<std::mutex> lock(mutex_);
  return infos_;
}

std::vector<std::string> ClientHarness::Warnings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return warnings_;
}

std::vector<std::string> ClientHarness::Errors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

// Counts entries that contain part at least once, not the number of times it occurs.
int ClientHarness::Count(const std::vector<std::string>& texts, const std::string& part) {
  int n = 0;
  for (const std::string& t : texts) n += t.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Waits in real time on the steady clock, checking every 10 ms. pred is checked at least once, and
// true is returned as soon as it holds.
bool WaitUntil(const std::function<bool()>& pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<LogRow> ReadLog(const std::string& dbPath) {
  plat::FbDatabase db;
  db.DatabaseName = dbPath;
  db.Open();
  std::vector<LogRow> rows;
  {
    plat::FbTransaction t(db);
    plat::FbQuery q(db, &t);
    q.SetSQL("SELECT ID, EVENT_CODE, PRIORITY, USER_ID, PARAM1, PARAM2, PARAM3 FROM LOG ORDER BY ID");
    // Rows come in ID order. PRIORITY and the three PARAM columns stay as Variants, so a NULL in
    // them survives.
    for (q.ExecQuery(); !q.Eof(); q.Next())
      rows.push_back(LogRow{q.Field(0).AsInt64(), q.Field(1).AsInteger(), q.Field(2), q.Field(3).AsInt64(), q.Field(4),
                            q.Field(5), q.Field(6)});
    t.Commit();
  }
  db.Close();
  return rows;
}

void ExecSQL(const std::string& dbPath, const std::vector<std::string>& statements) {
  plat::FbDatabase db;
  db.DatabaseName = dbPath;
  db.Open();
  {
    // Every statement runs in one concurrency transaction, committed only after the last one, so
    // an exception leaves none of them committed.
    plat::FbTransaction t(db, plat::FbTransactionKind::Concurrency);
    for (const std::string& sql : statements) {
      plat::FbQuery q(db, &t);
      q.ParamCheck = false;
      q.SetSQL(sql);
      q.ExecQuery();
    }
    t.Commit();
  }
  db.Close();
}

Variant QueryValue(const std::string& dbPath, const std::string& sql) {
  plat::FbDatabase db;
  db.DatabaseName = dbPath;
  db.Open();
  Variant v;
  {
    plat::FbTransaction t(db);
    plat::FbQuery q(db, &t);
    q.SetSQL(sql);
    q.ExecQuery();
    // The first column of the first row; when the query returns no rows, an empty Variant is
    // returned.
    if (!q.Eof()) v = q.Field(0);
    t.Commit();
  }
  db.Close();
  return v;
}
