// Load tool for the 1-Wire service's polling: two controllers, each with 25
// DS18B20 on its own simulated adapter (loopback TCP, password login), read
// by their polling threads as the service runs them. Prints the readings per
// second, the time of one pass against the bus limit, and how long stopping
// both threads takes while they are busy.
//
// Time runs Speed times faster (argument 1, default 10); figures are given
// on the service's clock. The simulated controllers answer at loopback
// speed, not at 9600 baud, so the bus limit of a pass here is its 25
// conversions of 750 ms, one after the other (the 9600 baud figure is the
// in-process benchmark's, bench/onewire).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Clock.h"
#include "OwServices.h"
#include "ServerController.h"
#include "ServerNode.h"
#include "SimDevices.h"
#include "SimServer.h"

namespace {

constexpr int kControllers = 2;
constexpr int kNodesEach = 25;

using owsim::RomText;

struct Bus {
  owsim::TSimBus bus;
  owsim::TDs2480bSim adapter{bus};
  std::unique_ptr<owsim::TSimTcpServer> server;
};

}  // namespace

int main(int argc, char** argv) {
  double speed = argc > 1 ? std::atof(argv[1]) : 10.0;
  plat::Clock::SetSpeed(speed);
  std::mutex mu;
  std::vector<uint64_t> stored_at;  // clock ms of every stored reading
  TOwServices services;
  services.StoreReading = [&](int32_t, double, const Variant&) {
    std::lock_guard<std::mutex> hold(mu);
    stored_at.push_back(plat::Clock::Milliseconds());
  };
  services.Gate.Set();

  std::vector<std::unique_ptr<Bus>> buses;
  std::vector<std::unique_ptr<TServerController>> controllers;
  for (int c = 0; c < kControllers; ++c) {
    auto bus = std::make_unique<Bus>();
    bus->server = std::make_unique<owsim::TSimTcpServer>(bus->adapter, "6dune");
    auto controller = TCustomSysObject::CreateOwned<TServerController>();
    controller->BindServices(services);
    controller->SetID(100 + c);
    controller->SetComType(1);
    controller->SetComAddress("127.0.0.1:" + std::to_string(bus->server->Port()));
    controller->SetEnabled(true);
    for (int n = 0; n < kNodesEach; ++n) {
      owsim::TRom rom = owsim::MakeRom(0x28, 0x1000 * (c + 1) + n);
      bus->bus.Add(std::make_unique<owsim::TSimDs18b20>(rom)).temperature = 20 + n * 0.25;
      TServerNode* node = TCustomSysObject::CreateOwned<TServerNode>().release();
      node->SetID(1000 + 100 * c + n);
      node->SetControllerID(controller->ID());
      node->SetRom(RomText(rom));
      node->SetPollingInterval(1);
    }
    buses.push_back(std::move(bus));
    controllers.push_back(std::move(controller));
  }
  uint64_t start = plat::Clock::Milliseconds();
  for (auto& c : controllers) c->StartReader();
  const size_t total = kControllers * kNodesEach;
  while (true) {
    {
      std::lock_guard<std::mutex> hold(mu);
      if (stored_at.size() >= total) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  uint64_t first_pass = stored_at[total - 1] - start;
  double limit_ms = kNodesEach * 750.0;
  std::printf("speed x%.0f: %zu readings of %d nodes on %d controllers in %llu ms (clock): %.2f readings/s\n", speed,
              total, kControllers * kNodesEach, kControllers, static_cast<unsigned long long>(first_pass),
              total * 1000.0 / first_pass);
  std::printf("first pass of a controller (connect and detect included): %llu ms; bus limit %.0f ms (25 x 750 ms): "
              "ratio %.3f\n",
              static_cast<unsigned long long>(first_pass), limit_ms, first_pass / limit_ms);

  // Stop while both threads are in the middle of their next pass.
  for (auto& c : controllers) {
    c->PauseReader();
    c->ForEachNode([](TOwNode* n) { static_cast<TServerNode*>(n)->LastPollTick -= 16777215u; });
    c->ResumeReader();
  }
  std::this_thread::sleep_for(plat::Clock::ToReal(3000));
  auto t0 = std::chrono::steady_clock::now();
  for (auto& c : controllers) c->StopReader(false);
  services.Gate.Set();
  for (auto& c : controllers) c->StopReader(true);
  auto stop_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  std::printf("stop of both polling threads mid-pass: %.1f ms real (%.1f ms clock)\n", stop_us / 1000.0,
              stop_us / 1000.0 * speed);
  controllers.clear();
  return 0;
}
