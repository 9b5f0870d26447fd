#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "DatagramReceiver.h"
#include "Debug.h"
#include "MemoryStream.h"
#include "Utils.h"

namespace {

const std::string kLine = "Connect retry count = 3, interval = 10000";

void BM_DebugWriteDisabled(benchmark::State& state) {
  TDebugPipe pipe;
  for (auto _ : state) pipe.Write(kLine);
}
BENCHMARK(BM_DebugWriteDisabled);

// Enabled, nobody listens: one connect attempt per message.
void BM_DebugWriteNoViewer(benchmark::State& state) {
  TDebugPipe pipe;
  pipe.SetEnabled(true);
  unlink(TDebugPipe::SocketPath(ExecutableName()).c_str());
  for (auto _ : state) pipe.Write(kLine);
}
BENCHMARK(BM_DebugWriteNoViewer);

// Enabled with a viewer that drains the socket on its own thread.
void BM_DebugWriteWithViewer(benchmark::State& state) {
  plat::DatagramReceiver socket;
  if (!socket.Bind(TDebugPipe::SocketPath(ExecutableName()))) {
    state.SkipWithError("cannot bind the viewer socket");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread viewer([&] {
    while (!stop) socket.Receive(50);
  });
  TDebugPipe pipe;
  pipe.SetEnabled(true);
  for (auto _ : state) pipe.Write(kLine);
  stop = true;
  viewer.join();
}
BENCHMARK(BM_DebugWriteWithViewer);

void BM_MemoryStreamGrow(benchmark::State& state) {
  std::string chunk(100, 'x');
  for (auto _ : state) {
    TZelkorMemoryStream s;
    for (int64_t i = 0; i < state.range(0) / 100; ++i) s.WriteBuffer(chunk.data(), chunk.size());
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemoryStreamGrow)->Arg(64 << 10)->Arg(4 << 20);

void BM_InflateRest(benchmark::State& state) {
  std::string plain;
  for (int i = 0; plain.size() < (4u << 20); ++i) plain += "zone " + std::to_string(i % 977) + " partition ";
  uLongf len = compressBound(plain.size());
  std::string packed(len, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  packed.resize(len);
  TZelkorMemoryStream src;
  src.WriteBuffer(packed.data(), packed.size());
  for (auto _ : state) {
    src.SetPosition(0);
    TZelkorMemoryStream dest;
    InflateRest(src, dest);
    benchmark::DoNotOptimize(dest.Memory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.size()));
}
BENCHMARK(BM_InflateRest);

}  // namespace

BENCHMARK_MAIN();
