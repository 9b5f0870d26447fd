// Load tool: the real ZelCIDSvc with the stand-in core server on a fresh
// embedded database, one TCP receiver channel, and a scripted receiver that
// sends one report at a time and waits for its acknowledgement, as a
// receiver does. Each report is a frame in, a PR_CID_EVENT row committed and
// an ACK out. For comparison the same procedure call is then committed
// directly, one transaction per row, on a second attachment.
//
//   cid_report_load [reports]     (default 500)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CIDServiceProcess.h"
#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"
#include "ReceiverWire.h"
#include "ScriptedReceiver.h"
#include "StandInProcess.h"
#include "TestEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms, double seconds) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
  std::printf("%-34s n=%zu  %.0f/s  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", what, ms.size(), ms.size() / seconds,
              at(0.50), at(0.99), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 500;
  const char* password = "cid-load";
  std::string path = TestEngine::Get().FreshDatabase("cid_load");
  TTcpReceiver receiver;
  {
    TestDatabase db(path);
    db.Exec("INSERT INTO CID_CHANNELS (ID, NAME, ENABLED, ACK_EVENTS, COM_TYPE, COM_ADDRESS, RECEIVER_TIMEOUT) "
            "VALUES (10, 'Rx', 1, 1, 1, '" + receiver.Address() + "', 30)");
    db.Exec("INSERT INTO CID_ACCOUNTS (ID, NAME, ENABLED, ACCOUNT_IDX) VALUES (20, 'Shop', 1, 4660)");
    db.Exec("INSERT INTO CID_ACCOUNT_GROUPS (ID, NAME, ENABLED, ACCOUNT_ID, GROUP_IDX) VALUES (30, 'G', 1, 20, 1)");
    db.Exec("INSERT INTO CID_ACCOUNT_ZONES (ID, NAME, ENABLED, ACCOUNT_ID, ZONE_IDX) VALUES (31, 'Z', 1, 20, 21)");
  }
  std::string fixture = TestEngine::Get().dir + "/cid-load-objects.txt";
  std::ofstream(fixture) << "object id=5 owner=5 type=Service name=\"ContactID\"\n"
                            "object id=10 owner=5 type=Channel name=\"Rx\"\n"
                            "object id=20 owner=5 type=Account name=\"Shop\"\n"
                            "object id=30 owner=5 type=Group name=\"G\"\n"
                            "object id=31 owner=5 type=Zone name=\"Z\"\n";
  StandInProcess core(fixture, password);
  ServiceProcess service(core.port, password, path, "");
  if (core.Control("WAIT 5 registered 30000") != "OK") {
    std::fprintf(stderr, "ZelCIDSvc did not register\n%s", service.Console().c_str());
    return 1;
  }
  // Warm-up: the connection, the cached statements.
  size_t acks = 0;
  for (int i = 0; i < 20; ++i) {
    receiver.Send(cidwire::Report(0x1234, i % 2 ? 'R' : 'E', 0x130, 1, 0x15));
    if (!receiver.WaitForReceived(++acks, 30000)) {
      std::fprintf(stderr, "no acknowledgement\n%s", service.Console().c_str());
      return 1;
    }
  }

  std::vector<double> latency;
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    receiver.Send(cidwire::Report(0x1234, i % 2 ? 'R' : 'E', 0x130, 1, 0x15));
    if (!receiver.WaitForReceived(++acks, 30000)) {
      std::fprintf(stderr, "no acknowledgement for report %d\n", i);
      return 1;
    }
    latency.push_back(Ms(Clock::now() - t0));
  }
  double total = Ms(Clock::now() - start) / 1000;
  Report("report -> row committed -> ACK", latency, total);

  // The same row, committed directly.
  plat::FbDatabase db;
  db.DatabaseName = path;
  db.Open();
  // One prepared statement, one transaction per row, as the service does.
  plat::FbTransaction t(db, plat::FbTransactionKind::Write);
  plat::FbQuery q(db, &t);
  q.SetSQL("EXECUTE PROCEDURE PR_CID_EVENT(:ACCOUNT_ID, :OBJECT_ID, :EVENT_CODE, :ACCOUNT_IDX, :GROUP_IDX, "
           ":ZONE_IDX, :ENABLE_ALARMS)");
  std::vector<double> commit;
  start = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    q.SetParam("ACCOUNT_ID", Variant(20));
    q.SetParam("OBJECT_ID", Variant(30));
    q.SetParam("EVENT_CODE", Variant(1304));
    q.SetParam("ACCOUNT_IDX", Variant(4660));
    q.SetParam("GROUP_IDX", Variant(1));
    q.SetParam("ZONE_IDX", Variant(21));
    q.SetParam("ENABLE_ALARMS", Variant(true));
    q.ExecQuery();
    t.Commit();
    commit.push_back(Ms(Clock::now() - t0));
  }
  total = Ms(Clock::now() - start) / 1000;
  Report("bare PR_CID_EVENT + commit", commit, total);
  return 0;
}
