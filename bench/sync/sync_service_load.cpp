// Load tool: the real ZelSyncSvc with the stand-in core server and scripted
// clients on loopback.
//  1. Cycles that each add 1,000 departments: from the client's handshake to
//     the cycle's journal row 301 in the database, with every department's
//     audit row stored (rows/s = 1,000 / that time). The first cycle runs at
//     start, the others on "Perform".
//  2. The stop with 10 sync systems, 5 of whose clients go silent after the
//     handshake: from SIGTERM to the process's exit.
// Usage: sync_service_load [runs]   (default 3)

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Department.h"
#include "ScriptedSyncClient.h"
#include "StandInProcess.h"
#include "SyncProcess.h"
#include "SyncSystem.h"
#include "SysObjectList.h"
#include "TestEngine.h"

namespace {

using P = TSyncPeer;
using Clock = std::chrono::steady_clock;
constexpr const char* kCorePassword = "load-core";

std::string Departments(int count, int firstId) {
  TBufferProtocol b(32);
  for (int i = 0; i < count; ++i) {
    auto d = TCustomSysObject::Create<TDepartment>();
    d->SetID(firstId + i);
    d->SetName("Department " + std::to_string(firstId + i));
    TSysObjectList::SaveAction(d.get(), olaAdded, b);
  }
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}

struct TSite {
  std::string db_path;
  std::unique_ptr<TSyncTestDatabase> db;
  std::unique_ptr<StandInProcess> core;
  std::unique_ptr<TSyncServiceProcess> svc;

  TSite(const std::string& name, const std::vector<std::pair<int, uint16_t>>& systems) {
    db_path = TestEngine::Get().FreshDatabase(name);
    db = std::make_unique<TSyncTestDatabase>(db_path);
    std::string fixture = TestEngine::Get().dir + "/" + name + ".txt";
    std::ofstream f(fixture);
    f << "object id=3 owner=3 type=Service name=\"Sync service\"\n";
    for (auto [id, port] : systems) {
      db->Exec("INSERT INTO SYNC_SYSTEMS (ID, NAME, ENABLED, HOST, PORT, PASSWD, INTERVAL) VALUES (" +
               std::to_string(id) + ", 'S" + std::to_string(id) + "', 1, '127.0.0.1', " + std::to_string(port) +
               ", 'pw', 60)");
      f << "object id=" << id << " owner=3 type=System name=\"S" << id << "\"\n";
    }
    f.close();
    core = std::make_unique<StandInProcess>(fixture, kCorePassword);
    svc = std::make_unique<TSyncServiceProcess>(core->port, kCorePassword, db_path);
    svc->Start();
    if (core->Control("WAIT 3 registered 30000") != "OK") throw std::runtime_error("the service did not come up");
  }
  size_t Count(const std::string& where) {
    return static_cast<size_t>(std::stoul(db->Rows("SELECT COUNT(*) FROM LOG WHERE " + where).at(0)));
  }
};

void DepartmentCycles(int runs) {
  std::vector<Clock::time_point> handshakes;
  std::mutex mu;
  TScriptedSyncClient client([&](TSyncPeer& peer, int n) {
    std::string changes = Departments(1000, 10000 + 1000 * (n - 1));
    std::string pw;
    peer.Send(P::Word(1) + P::Word(0) + P::Word(0));
    pw = peer.ReadStr();
    {
      std::lock_guard<std::mutex> lock(mu);
      handshakes.push_back(Clock::now());
    }
    peer.Send(std::string(1, '\1'));
    peer.ReadInt();
    P::TCommand c = peer.ReadCommand();
    peer.Send(P::ReplyData(c.Sequence, P::SyncData(0, "")));
    c = peer.ReadCommand();
    peer.Send(P::ReplyData(c.Sequence, P::ChangeInfo(false, "", changes)));
    peer.AnswerQuit();
  });
  TSite site("load_departments", {{500, client.Port()}});
  for (int round = 1; round <= runs; ++round) {
    if (round > 1) site.core->Control("RELAY 3 7 Perform F4010000 30000");
    size_t want = static_cast<size_t>(round);
    if (!WaitFor([&] { return site.Count("EVENT_CODE = 301") >= want; }, 120000)) {
      std::printf("run %d: no journal row 301\n%s\n", round, site.svc->Console().c_str());
      return;
    }
    Clock::time_point done = Clock::now();
    size_t audits = site.Count("EVENT_CODE = 11 AND USER_ID = -1");
    Clock::time_point start;
    {
      std::lock_guard<std::mutex> lock(mu);
      start = handshakes.back();
    }
    double ms = std::chrono::duration<double, std::milli>(done - start).count();
    std::printf("cycle %d: 1,000 departments in %.0f ms (%.0f rows/s), %zu audit rows so far, %s\n", round, ms,
                1000.0 / (ms / 1000.0), audits, site.core->Control("OBJECT 10000").substr(0, 2).c_str());
  }
  site.svc->Terminate();
}

void StopWithSilentClients(int runs) {
  for (int run = 1; run <= runs; ++run) {
    TScriptedSyncClient silent([&](TSyncPeer& peer, int) {
      std::string pw;
      peer.Handshake(pw);
      peer.ReadCommand();
      peer.AwaitClose();
    });
    TScriptedSyncClient good([&](TSyncPeer& peer, int) {
      std::string pw;
      peer.Handshake(pw);
      P::TCommand c = peer.ReadCommand();
      peer.Send(P::ReplyData(c.Sequence, P::SyncData(0, "")));
      c = peer.ReadCommand();
      peer.Send(P::ReplyData(c.Sequence, P::ChangeInfo(false, "", "")));
      peer.AnswerQuit();
    });
    std::vector<std::pair<int, uint16_t>> systems;
    for (int i = 0; i < 10; ++i) systems.push_back({600 + i, i % 2 ? silent.Port() : good.Port()});
    TSite site("load_stop_" + std::to_string(run), systems);
    WaitFor([&] { return silent.Connections() >= 5 && site.Count("EVENT_CODE = 301") >= 5; }, 60000);
    Clock::time_point t0 = Clock::now();
    int status = site.svc->Terminate(120000);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("stop %d: 10 systems, %d silent in a cycle: exit %d after %.0f ms\n", run, silent.Connections(),
                status, ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  DepartmentCycles(runs);
  StopWithSilentClients(runs);
  return 0;
}
