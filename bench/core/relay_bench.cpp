// Load tool: two services (8 and 9) log into a stand-in core server on
// loopback; service 8 sends "FFCommand"s to 9, which answers each with
// "ReturnCommand". Prints the round-trip time (p50, p99, max) and the
// commands per second, for one sender and for several threads sharing the link.
//
//   core_relay_bench [round trips per run, default 5000]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "CoreCommands.h"
#include "CoreConnection.h"
#include "CoreLogin.h"
#include "ObjectStore.h"
#include "StandInServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Service {
  TZelKorTCPClient client;
  TCoreConnection link{client};
  std::atomic<bool> stop{false};
  std::thread dispatcher;

  Service(uint16_t port, uint8_t id) {
    link.Port = port;
    link.OnLogin = [id](TConnectionProtocol& p) { return CoreLogin(p, id, "bench"); };
    link.RegisterCommand("Echo", [](TZelCommand& c) { c.Result.WriteInteger(c.Params.ReadInteger()); });
    link.Start();
    // The service thread: dispatches relayed commands as soon as they are queued.
    dispatcher = std::thread([this] {
      while (!stop) {
        link.ProcessMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  }
  ~Service() {
    stop = true;
    dispatcher.join();
    link.Stop();
  }
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void Run(Service& from, int threads, int total) {
  std::vector<std::vector<double>> times(static_cast<size_t>(threads));
  TServiceCommander to9(&from.link, 9);
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < total / threads; ++i) {
        auto t0 = Clock::now();
        TServiceCommandPtr c = StartCommand(to9, "Echo");
        c->WriteInteger(i);
        if (ExecuteCommand(*c).ReadInteger() != i) std::abort();
        FreeCommand(std::move(c));
        times[static_cast<size_t>(t)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  }
  for (auto& w : workers) w.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
  std::printf("threads=%d round trips=%zu  p50=%.3f ms  p99=%.3f ms  max=%.3f ms  %.0f commands/s\n", threads,
              all.size(), Percentile(all, 0.5), Percentile(all, 0.99), Percentile(all, 1.0),
              static_cast<double>(all.size()) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int total = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (total <= 0) total = 5000;
  ObjectStore store;
  StandInServer core(store);
  core.SetPassword("bench");
  core.Start("127.0.0.1", 0);
  Service s8(core.Port(), 8), s9(core.Port(), 9);
  for (int i = 0; i < 500 && !(s8.link.IsConnected() && s9.link.IsConnected()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!s8.link.IsConnected() || !s9.link.IsConnected()) {
    std::fprintf(stderr, "services did not connect\n");
    return 1;
  }
  Run(s8, 1, total / 5);  // warm-up
  Run(s8, 1, total);
  Run(s8, 4, total);
  return 0;
}
