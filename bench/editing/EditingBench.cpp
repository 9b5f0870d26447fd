// Time and peak memory of deleting 10,000 selected controls as one command,
// of undoing it (every control read back from its saved block) and of
// redoing it, on a shown panel of the offscreen platform.
//   build/bin/editing_bench [--benchmark_repetitions=N]
// Counters: peak_mem = the largest growth of resident memory during one
// iteration.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

#include "VektBox.h"
#include "VektHistory.h"
#include "VektPanel.h"
#include "VektPanelTools.h"
#include "VektRegistry.h"
#include "VektSchemes.h"
#include "VektShapes.h"

namespace {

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

constexpr int kControls = 10000;

std::unique_ptr<TVektPanel> MakePlan() {
  auto panel = std::make_unique<TVektPanel>();
  panel->resize(800, 600);
  panel->SetEditMode(true);
  TVektPanelTools* tools = panel->Tools();
  for (int i = 0; i < kControls; ++i) {
    int32_t x = (i % 100) * 3000, y = (i / 100) * 3000;
    TVektControl* c = TVektControl::New<TVektBox>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
    c->SetDocRect(Rect(x, y, x + 2000, y + 2000));
  }
  panel->History()->SetActive(true);
  tools->BeginSelectionUpdate(false, nullptr);
  for (int i = 0; i < panel->ActiveScheme()->Count(); ++i) tools->Select(panel->ActiveScheme()->Children(i));
  tools->EndSelectionUpdate(false, nullptr);
  return panel;
}

enum TPhase { phDelete, phUndo, phRedo };

void BM_Edit(benchmark::State& state) {
  const TPhase phase = static_cast<TPhase>(state.range(0));
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TVektPanel> panel = MakePlan();
    if (phase != phDelete) panel->Tools()->DeleteSelected();
    if (phase == phRedo) panel->History()->Undo();
    int64_t start = StartPeak();
    state.ResumeTiming();
    switch (phase) {
      case phDelete: panel->Tools()->DeleteSelected(); break;
      case phUndo: panel->History()->Undo(); break;
      case phRedo: panel->History()->Redo(); break;
    }
    state.PauseTiming();
    peak = std::max(peak, PeakGrowthBytes(start));
    if (panel->ActiveScheme()->Count() != (phase == phUndo ? kControls : 0)) state.SkipWithError("wrong result");
    panel.reset();
    state.ResumeTiming();
  }
  state.counters["peak_mem"] = static_cast<double>(peak);
}
BENCHMARK(BM_Edit)->Arg(phDelete)->Arg(phUndo)->Arg(phRedo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  RegisterVektBaseClasses();
  RegisterVektShapeClasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
