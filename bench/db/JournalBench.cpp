// Builds a fresh installation database in a temporary folder, then writes
// journal rows through the service library's cached PR_LOG_EVENT query.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "BuildDatabase.h"
#include "DbContext.h"
#include "FbEnvironment.h"

namespace fs = std::filesystem;

namespace {

const char* const kLogEvent =
    "EXECUTE PROCEDURE PR_LOG_EVENT(   :COMPONENT_ID,   :USER_ID,   :TARGET_USER_ID,   :LOG_TIME,   :PRIORITY,   "
    ":EVENT_CODE,   :OBJECT_ID,   :PARENT_OBJECT_ID,   :PARAM1,   :PARAM2,   :PARAM3,   :PARAM4,   :PARAM5,   "
    ":ALARMS)";

struct Env {
  std::string dir;
  plat::FbDatabase db;
  TDbContext ctx;

  Env() {
    char tmpl[] = "/tmp/zk-db-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    fs::create_directory(dir + "/firebird");
    for (const char* f : {"firebird.conf", "databases.conf"})
      fs::copy_file(fs::path(ZK_DATABASE_DIR) / "firebird" / f, fs::path(dir) / "firebird" / f);
    plat::FbEnvironment::Use(dir + "/firebird", dir + "/lock");
    BuildDatabase(dir + "/bench.fdb", std::string(ZK_DATABASE_DIR) + "/zelkor.sql", "SYSDBA", "");
    db.DatabaseName = dir + "/bench.fdb";
    db.Open();
    ctx.SetDefaultDatabase(&db);
  }
  ~Env() {
    ctx.FreeQueries("");
    db.Close();
    fs::remove_all(dir);
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void WriteRow(TDbQuery& q, int i) {
  q.SetParam(0, Variant::Byte(8));
  q.SetParam(1, Variant(int64_t{-1}));
  q.SetParam(2, Variant::Null());
  q.SetParam(3, Variant::Null());
  q.SetParam(4, Variant::Null());
  q.SetParam(5, Variant::Word(11));
  q.SetParam(6, Variant(i));
  q.SetParam(7, Variant::Null());
  q.SetParam(8, Variant(std::string("Light client \"Station 1\" changed")));
  for (int p = 9; p < 13; ++p) q.SetParam(p, Variant::Null());
  q.SetParam(13, Variant(true));
  q.ExecQuery();
}

void BM_JournalBatchOf1000(benchmark::State& state) {
  Env& env = TheEnv();
  std::lock_guard<TDebugCriticalSection> guard(env.ctx.DatabaseLock);
  for (auto _ : state) {
    TDbQuery& q = env.ctx.GetCachedWriteQuery(kLogEvent, "bench");
    for (int i = 0; i < 1000; ++i) WriteRow(q, i);
    q.CommitIfActive();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_JournalBatchOf1000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_JournalRowPerTransaction(benchmark::State& state) {
  Env& env = TheEnv();
  std::lock_guard<TDebugCriticalSection> guard(env.ctx.DatabaseLock);
  int i = 0;
  for (auto _ : state) {
    TDbQuery& q = env.ctx.GetCachedWriteQuery(kLogEvent, "bench");
    WriteRow(q, i++);
    q.CommitIfActive();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JournalRowPerTransaction)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
