// The DS2480B driver on the simulated bus at the adapter's 9600 baud: one
// polling pass over ten DS18B20 (power query, conversion, scratchpad) as the
// controller runs it, against the bus limit, and a search of 100 devices.
//
// Wall time is the host's CPU cost (driver and simulator together); the
// counters give simulated line time: "pass_s" the pass as the driver runs
// it, "limit_s" the same bytes with each conversion taking exactly 750 ms
// and no poll beyond the one that sees it done, "ratio" pass_s / limit_s.

#include <benchmark/benchmark.h>

#include <memory>

#include "Ds2480bSim.h"
#include "OWNet.h"
#include "SimBus.h"
#include "SimDevices.h"
#include "SimLink.h"

namespace {

struct Rig {
  owsim::TSimBus bus;
  owsim::TDs2480bSim adapter{bus};
  owsim::TSimLink link{adapter};
  TOWNet net{&link.Clock()};
  Rig() {
    net.OnRead = [this](uint8_t* b, int32_t n) { return link.Read(b, n); };
    net.OnWrite = [this](const uint8_t* b, int32_t n) { return link.Write(b, n); };
    net.OnFlush = [this] { link.Flush(); };
    net.OnBreak = [this] { link.Break(); };
  }
};

constexpr int kNodes = 10;

// Reads every DS18B20 once as the polling pass does; simulated seconds.
double Pass(Rig& rig, int& good) {
  uint64_t start = rig.link.Clock().now_us;
  for (const auto& device : rig.bus.Devices()) {
    double value = 0;
    bool parasite = rig.net.ReadPowerSupply(device->Rom());
    if (rig.net.owReadTemperature(device->Rom(), true, parasite, value)) ++good;
  }
  return (rig.link.Clock().now_us - start) / 1e6;
}

void AddThermometers(Rig& rig, uint64_t conversion_us) {
  for (int i = 0; i < kNodes; ++i) {
    auto& t = rig.bus.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x1000 + i)));
    t.temperature = 20 + i * 0.0625;
    t.conversion_us = conversion_us;
  }
}

void BM_PassOverTenDs18b20(benchmark::State& state) {
  // The limit: the pass's own bytes (conversions done at once) plus 750 ms
  // per conversion, which the bus cannot overlap with one master.
  Rig quick;
  AddThermometers(quick, 0);
  quick.net.DS2480Detect();
  int unused = 0;
  double limit = Pass(quick, unused) + kNodes * 0.750;

  Rig rig;
  AddThermometers(rig, owsim::TSimThermometer::kConversionUs);
  rig.net.DS2480Detect();
  double pass = 0;
  int good = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    uint64_t before = rig.link.BytesWritten() + rig.link.BytesRead();
    pass = Pass(rig, good);
    bytes = rig.link.BytesWritten() + rig.link.BytesRead() - before;
  }
  if (good != kNodes * static_cast<int>(state.iterations())) state.SkipWithError("a reading failed");
  state.counters["pass_s"] = pass;
  state.counters["limit_s"] = limit;
  state.counters["ratio"] = pass / limit;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PassOverTenDs18b20)->Unit(benchmark::kMillisecond);

void BM_Search100(benchmark::State& state) {
  Rig rig;
  for (int i = 0; i < 100; ++i)
    rig.bus.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(i % 3 == 0 ? 0x10 : 0x28, 0x5A5A00 + i * 37)));
  rig.net.DS2480Detect();
  int found = 0;
  double line_s = 0;
  for (auto _ : state) {
    uint64_t start = rig.link.Clock().now_us;
    found = 0;
    for (bool more = rig.net.owFirst(true, false); more; more = rig.net.owNext(true, false)) ++found;
    line_s = (rig.link.Clock().now_us - start) / 1e6;
  }
  if (found != 100) state.SkipWithError("not every device found");
  state.counters["found"] = found;
  state.counters["line_s"] = line_s;
}
BENCHMARK(BM_Search100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
