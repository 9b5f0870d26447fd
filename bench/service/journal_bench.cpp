// Load tool: a service client (service 8) on an embedded database and an
// in-process stand-in core server; producer threads queue journal rows
// through LogEvent. Prints the rows per second committed and the delay from
// queueing a row to the commit of its batch (p50, p99, max).
//
//   service_journal_bench [seconds per run, default 5]
//
// Runs: a steady 1000 rows/s from three threads with the default 1000 ms
// batch, and as many rows as the writer takes (producers held at most 20000
// rows ahead) with the default batch and with no batch delay.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "BuildDatabase.h"
#include "DBUpdateDate.h"
#include "FbDatabase.h"
#include "FbEnvironment.h"
#include "ObjectStore.h"
#include "ServiceClient.h"
#include "StandInServer.h"

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxRows = 4000000;
constexpr size_t kAhead = 20000;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count();
}

struct Run {
  const char* name;
  uint32_t batch_timeout;
  int rate;  // rows per second over all producers; 0 = as fast as taken
};

void RunOne(const Run& run, const std::string& dbPath, uint16_t corePort, int seconds) {
  plat::FbDatabase db;
  db.DatabaseName = dbPath;
  TDBUpdateDate update;
  update.SetLastKnownDBVersion(42777);
  struct TQuiet : TServiceClientHandler {
    void OnSvcLogError(const std::string& t) override { std::fprintf(stderr, "error: %s\n", t.c_str()); }
    void OnWork() override {}
  } quiet;
  TServiceClient client(quiet);
  client.Database = &db;
  client.ServiceID = 8;
  client.CorePort = corePort;
  client.CorePassword = "bench";
  client.SetDBUpdateDate(&update);
  client.LogBuffer().BatchTimeout = run.batch_timeout;

  // Queue times by sequence number; rows are committed in queue order.
  std::vector<double> queued(kMaxRows);
  std::atomic<size_t> next{0};
  std::vector<double> delays;
  delays.reserve(kMaxRows);
  size_t committed = 0, in_batch = 0;
  std::atomic<size_t> committed_seen{0};
  TLogBuffer& buffer = client.LogBuffer();
  auto write = buffer.OnWrite;
  buffer.OnWrite = [&, write](const TLogBufferRecord& r) {
    write(r);
    ++in_batch;
  };
  auto finish = buffer.OnFinishWrite;
  buffer.OnFinishWrite = [&, finish](bool commit) {
    size_t n = in_batch;
    in_batch = 0;
    finish(commit);
    if (!commit) return;
    double now = NowMs();
    for (size_t i = committed; i < committed + n; ++i) delays.push_back(now - queued[i]);
    committed += n;
    committed_seen = committed;
  };

  std::thread loop([&] { client.Run(); });
  while (!client.ServiceOnline()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::mutex add_mutex;  // numbers and queues a row as one step
  auto produce = [&](int threads, int t) {
    auto start = SteadyClock::now();
    auto end = start + std::chrono::seconds(seconds);
    long sent = 0;
    while (SteadyClock::now() < end) {
      if (run.rate > 0) {
        double due = std::chrono::duration<double>(SteadyClock::now() - start).count() * run.rate / threads;
        if (sent >= static_cast<long>(due)) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
      } else if (next.load() - committed_seen.load() > kAhead) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      std::lock_guard<std::mutex> lock(add_mutex);
      size_t seq = next.load();
      if (seq >= kMaxRows) return;
      queued[seq] = NowMs();
      client.LogEvent(1, "bench row", -1, std::to_string(t), std::to_string(seq));
      next = seq + 1;
      ++sent;
    }
  };
  auto start = SteadyClock::now();
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) producers.emplace_back(produce, 3, t);
  for (auto& p : producers) p.join();
  double produce_s = std::chrono::duration<double>(SteadyClock::now() - start).count();
  size_t total = next.load();
  while (committed_seen.load() < total) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double all_s = std::chrono::duration<double>(SteadyClock::now() - start).count();
  client.Stop();
  loop.join();

  std::printf("%-34s rows %8zu  queued/s %9.0f  committed/s %9.0f  delay ms p50 %7.1f p99 %7.1f max %7.1f\n",
              run.name, total, static_cast<double>(total) / produce_s, static_cast<double>(total) / all_s,
              Percentile(delays, 0.5), Percentile(delays, 0.99), Percentile(delays, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (seconds <= 0) seconds = 5;
  char tmpl[] = "/tmp/zk-journal-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  fs::create_directory(dir / "firebird");
  for (const char* f : {"firebird.conf", "databases.conf"})
    fs::copy_file(fs::path(ZK_DATABASE_DIR) / "firebird" / f, dir / "firebird" / f);
  plat::FbEnvironment::Use((dir / "firebird").string(), (dir / "lock").string());
  std::string db_path = (dir / "bench.fdb").string();
  BuildDatabase(db_path, std::string(ZK_DATABASE_DIR) + "/zelkor.sql", "SYSDBA", "");

  ObjectStore store;
  store.LoadFixtureText("object id=8 owner=8 type=Service name=\"ZelMon\"\n");
  StandInServer core(store);
  core.SetPassword("bench");
  core.Start("127.0.0.1", 0);

  const Run runs[] = {
      {"steady 1000 rows/s, batch 1000 ms", 1000, 1000},
      {"flat out, batch 1000 ms", 1000, 0},
      {"flat out, batch 0 ms", 0, 0},
  };
  for (const Run& r : runs) RunOne(r, db_path, core.Port(), seconds);
  core.Stop();
  fs::remove_all(dir);
  return 0;
}
