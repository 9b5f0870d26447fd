// A plan of N boxes, each with a connector linked to it and to the next box
// and a clone of it: loaded from the text form, every link resolved after
// the load. Time per control should stay flat as N grows.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "ControlTestPanel.h"

namespace {

std::string Plan(int n) {
  std::string s = "document Bench\r\n  object Base: TVektLayer\r\n    ID = 2\r\n  end\r\n  object Page: TVektScheme\r\n";
  s += "    Default = True\r\n    ID = 3\r\n";
  const int first = 10;
  for (int i = 0; i < n; ++i) {
    int box = first + 3 * i, conn = box + 1, clone = box + 2, next = first + 3 * ((i + 1) % n);
    std::string b = std::to_string(box);
    s += "    object Box" + b + ": TTestBox\r\n      Height = 5000\r\n      ID = " + b + "\r\n      Layer = Base\r\n      Left = " +
         std::to_string((i % 100) * 10000) + "\r\n      Top = " + std::to_string((i / 100) * 10000) + "\r\n      Width = 5000\r\n    end\r\n";
    s += "    object Conn" + std::to_string(conn) + ": TTestConnector\r\n      ID = " + std::to_string(conn) +
         "\r\n      Layer = Base\r\n      LinkA = \\" + b + ":Box" + b + "\r\n      LinkB = \\" + std::to_string(next) +
         ":Box" + std::to_string(next) + "\r\n    end\r\n";
    s += "    object Clone" + std::to_string(clone) + ": TVektClone\r\n      ID = " + std::to_string(clone) +
         "\r\n      Layer = Base\r\n      Source = \\" + b + ":Box" + b + "\r\n    end\r\n";
  }
  return s + "  end\r\nend\r\n";
}

void BM_LoadLinkedPlan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string plan = Plan(n);
  TTestPanel panel;
  for (auto _ : state) {
    panel.LoadDocument(plan);
    benchmark::DoNotOptimize(panel.Schemes()->GetScheme(0)->Count());
  }
  if (panel.Schemes()->GetScheme(0)->Count() != 3 * n) state.SkipWithError("plan did not load");
  state.SetItemsProcessed(state.iterations() * 3 * n);
}
BENCHMARK(BM_LoadLinkedPlan)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
