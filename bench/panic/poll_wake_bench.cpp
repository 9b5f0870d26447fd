// Time from queuing one event for every monitor to the moment the last of N
// monitors, each waiting in Poll, has read its "208 New event".

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "MonitorProtocol.h"
#include "MonitorServer.h"
#include "TestLineClient.h"

namespace {

void BM_PollWake(benchmark::State& state) {
  TMonitorServer server;
  server.BindAddress = "127.0.0.1";
  server.Port = 0;
  server.Dynamic = true;
  server.MonitorExecutable = "/nonexistent/Deskwatch";
  server.Start();
  std::vector<std::unique_ptr<TTestLineClient>> clients;
  for (int i = 0; i < state.range(0); ++i) {
    clients.push_back(std::make_unique<TTestLineClient>(server.BoundPort()));
    if (clients.back()->Login("E" + std::to_string(i), "bench").code != monitor::kReplyOk)
      throw std::runtime_error("login");
  }
  for (auto _ : state) {
    for (auto& c : clients) {
      c->Send(monitor::kCommandPoll);
      if (c->ReadReply().code != monitor::kReplyOk) throw std::runtime_error("poll");
    }
    auto start = std::chrono::steady_clock::now();
    server.QueueToClients(ceMessage, "x");
    for (auto& c : clients)
      if (c->ReadReply().code != monitor::kReplyNewEvent) throw std::runtime_error("208");
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    for (auto& c : clients) {
      c->Send(monitor::kCommandPoll);
      if (c->ReadReply().code != monitor::kReplyMessage) throw std::runtime_error("206");
    }
  }
  server.Stop();
}

BENCHMARK(BM_PollWake)->Arg(1)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
