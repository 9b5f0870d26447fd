// Time and peak heap of writing and reading a plan of 10,000 controls in the
// text and the binary form, through the filer as the savers and loaders use it.
//   build/bin/vector_doc_bench [--benchmark_repetitions=N]
// Counters: bytes = document size, peak_mem = the largest growth of resident
// memory during one iteration (the written document included; the document
// being read is not).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

#include "VektFiler.h"
#include "VektValue.h"

namespace {

// Peak resident memory of one iteration: freed memory goes back to the
// system first, the high-water mark is reset, and the growth above the
// resident size at the start is what the iteration needed at its peak.
int64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  return 0;
}

int64_t StartPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS:");
}

int64_t PeakGrowthBytes(int64_t startKb) { return (StatusKb("VmHWM:") - startKb) * 1024; }

}  // namespace

namespace {

constexpr int kControls = 10000;

// One plan: a layer, a scheme and the controls, each with the properties a
// box of a site plan carries.
void WritePlan(TVektFiler& f) {
  f.WriteLine("document Site plan");
  f.WriteValue("  ", "Version", TVektValue(Variant(3)));
  f.WriteLine("  object Base: TVektLayer");
  f.WriteLine("  end");
  f.WriteLine("  object Ground floor: TVektScheme");
  f.WriteValue("    ", "Width", TVektValue(Variant(1189000)));
  f.WriteValue("    ", "Height", TVektValue(Variant(841000)));
  for (int i = 0; i < kControls; ++i) {
    std::string n = std::to_string(i + 1);
    f.WriteLine("    object Zone " + n + ": TVektBox");
    f.WriteValue("      ", "Angle", TVektValue(Variant(i * 0.5)));
    f.WriteValue("      ", "Height", TVektValue(Variant(20000)));
    f.WriteValue("      ", "Hint", TVektValue(Variant("Zone " + n + " of partition " + std::to_string(i % 16))));
    f.WriteValue("      ", "ID", TVektValue(Variant(i + 1)));
    f.WriteValue("      ", "Left", TVektValue(Variant((i % 100) * 11000)));
    f.WriteValue("      ", "Top", TVektValue(Variant((i / 100) * 8000)));
    f.WriteValue("      ", "Width", TVektValue(Variant(10000)));
    f.WriteValue("      ", "Visible", TVektValue(Variant(i % 7 != 0)));
    f.WriteLine("      property Brush");
    f.WriteValue("        ", "Color", TVektValue(Variant(0x00FF00 + i % 200)));
    f.WriteValue("        ", "Style", TVektValue(Variant("bsSolid")));
    f.WriteLine("      end");
    if (i % 10 == 0) f.WriteValue("      ", "Points", TVektValue::List({"0,0", "1000,0", "1000,1000", "0,1000"}));
    f.WriteLine("    end");
    f.SetSaveProgress(i + 1);
  }
  f.WriteLine("  end");
  f.WriteLine("end");
  f.SetBinary(false);
}

QByteArray MakePlan(bool binary) {
  QByteArray data;
  QBuffer out(&data);
  out.open(QIODevice::WriteOnly);
  TVektFiler f(&out);
  f.SetBinary(binary);
  WritePlan(f);
  return data;
}

// Peak memory is measured on one run before the timed ones: giving memory
// back to the system for the measurement would make every timed run pay
// for page faults again.
void Write(benchmark::State& state, bool binary) {
  int64_t start = StartPeak();
  int64_t bytes = MakePlan(binary).size();
  int64_t peak = PeakGrowthBytes(start);
  for (auto _ : state) {
    QByteArray data = MakePlan(binary);
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak_mem"] = static_cast<double>(peak);
  state.SetItemsProcessed(state.iterations() * kControls);
}

int64_t ReadAllLines(QByteArray& data) {
  QBuffer in(&data);
  in.open(QIODevice::ReadOnly);
  TVektFiler f(&in);
  std::string line;
  int64_t lines = 0;
  while (f.ReadLine(line)) ++lines;
  return lines;
}

void Read(benchmark::State& state, bool binary) {
  QByteArray data = MakePlan(binary);
  int64_t start = StartPeak();
  ReadAllLines(data);
  int64_t peak = PeakGrowthBytes(start);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAllLines(data));
  state.counters["bytes"] = static_cast<double>(data.size());
  state.counters["peak_mem"] = static_cast<double>(peak);
  state.SetItemsProcessed(state.iterations() * kControls);
}

void BM_WriteText(benchmark::State& s) { Write(s, false); }
void BM_WriteBinary(benchmark::State& s) { Write(s, true); }
void BM_ReadText(benchmark::State& s) { Read(s, false); }
void BM_ReadBinary(benchmark::State& s) { Read(s, true); }

}  // namespace

BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
