// The monitor's plan with 10,000 controls in a 100 x 100 grid filling a
// 1920 x 1080 view at 100 %: every tenth a zone linked to one of 1,000
// client zones in alarm, the rest boxes.
// - load: inflate the container, read the document, size the schemes, fit,
//   and the first paint; against the same scene as SVG through QSvgRenderer;
// - the same load step by step, each step's mean time a counter;
// - one blink step with the 1,000 zones blinking, and its repaint.
//   build/bin/plans_bench [--benchmark_repetitions=N]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Blinker.h"
#include "Clock.h"
#include "PlanContainer.h"
#include "PlanFit.h"
#include "PlanLoader.h"
#include "PlanTestKit.h"
#include "VektParadox.h"
#include "ZelkorVektPanel.h"

namespace {

constexpr int kControls = 10000, kZones = 1000, kPanels = 6, kWidth = 1920, kHeight = 1080;

struct TPlan {
  std::string Container, Svg, Clients;
};

const TPlan& Plan() {
  static const TPlan plan = [] {
    TPlan p;
    std::string doc =
        "document Document\r\n  Height = 0\r\n  ID = 1\r\n  Version = 170\r\n  Width = 0\r\n"
        "  object Layer1: TVektLayer\r\n    ID = 3\r\n  end\r\n"
        "  object Scheme1: TAreaScheme\r\n    Default = True\r\n    ID = 2\r\n    Link = 0\r\n";
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\">\n";
    for (int i = 0; i < kControls; ++i) {
      const int x = (i % 100) * 19000 + 1000, y = (i / 100) * 10000 + 1000, id = 10 + i;
      const std::string n = std::to_string(i);
      if (i % 10 == 0) {
        doc += "    object Zone" + n + ": TVektZone\r\n      Height = 8000\r\n      ID = " + std::to_string(id) +
               "\r\n      Layer = Layer1\r\n      Left = " + std::to_string(x) + "\r\n      Link = " +
               std::to_string(10000 + i / 10) + "\r\n      Top = " + std::to_string(y) +
               "\r\n      Width = 8000\r\n    end\r\n";
        svg += "<circle cx=\"" + std::to_string(x / 1000 + 4) + "\" cy=\"" + std::to_string(y / 1000 + 4) +
               "\" r=\"4\" fill=\"#ff0000\" stroke=\"#000\" stroke-width=\"1\"/>\n";
      } else {
        doc += "    object Box" + n + ": TVektBox\r\n      property Brush\r\n        Color = 16744448\r\n"
               "      end\r\n      Height = 8000\r\n      ID = " + std::to_string(id) +
               "\r\n      Layer = Layer1\r\n      Left = " + std::to_string(x) + "\r\n      Top = " +
               std::to_string(y) + "\r\n      Width = 16000\r\n    end\r\n";
        svg += "<rect x=\"" + std::to_string(x / 1000) + "\" y=\"" + std::to_string(y / 1000) +
               "\" width=\"16\" height=\"8\" fill=\"#0080ff\" stroke=\"#000\"/>\n";
      }
    }
    doc += "  end\r\nend\r\n";
    p.Container = MakePlanContainer(PlanBlock(0, doc));
    p.Svg = svg + "</svg>\n";

    plantest::ClientStream s(100);
    // A panel holds at most 192 zones.
    std::vector<std::unique_ptr<TParadoxPanel>> panels;
    for (int k = 0; k < kPanels; ++k) {
      panels.push_back(TCustomSysObject::Create<TParadoxPanel>());
      panels.back()->SetID(10 + k);
      panels.back()->SetFlag2(true);
      s.Add(*panels.back());
    }
    for (int z = 0; z < kZones; ++z) {
      auto zone = TCustomSysObject::Create<TParadoxZone>();
      zone->SetID(10000 + z);
      zone->SetName("Zone " + std::to_string(z));
      zone->SetPanelId(10 + z / 192);
      zone->SetZoneIndex(static_cast<int16_t>(z % 192 + 1));
      s.Add(*zone);
      zone.release();
    }
    p.Clients = s.Done();
    return p;
  }();
  return plan;
}

struct TSite {
  TClientList Clients;
  std::unique_ptr<TZelkorVektPanel> View;
  TSite() {
    Clients.Load(Plan().Clients);
    for (int k = 0; k < kPanels; ++k) Clients.ApplyObjectStatus(10 + k, plantest::PanelStatus(5));
    View = std::make_unique<TZelkorVektPanel>();
    View->resize(kWidth, kHeight);
    View->FindClientObject = [this](int32_t id) { return Clients.FindClientObject(id); };
    View->SetOnline(true);
  }
  // As the monitor loads a plan (the view's own preparation aside).
  void Load() {
    ReadPlanDocument(*View, Plan().Container, kPlanInflateCap);
    NormalizeSchemes(*View);
    FitToWindow(*View);
  }
  void Paint(QImage& image) {
    TVektCanvas canvas(image);
    View->PaintTo(canvas, Rect(0, 0, kWidth, kHeight), Point(0, 0), 100, nullptr, false, false, false, false, false,
                  false);
  }
};

void BM_PlanLoadAndFirstPaint(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    state.PauseTiming();
    auto site = std::make_unique<TSite>();
    state.ResumeTiming();
    site->Load();
    site->Paint(image);
    benchmark::DoNotOptimize(image.bits());
    state.PauseTiming();
    if (site->View->LinkRegistry().size() != static_cast<size_t>(kZones)) state.SkipWithError("zones not linked");
    site.reset();
    state.ResumeTiming();
  }
  state.counters["container_bytes"] = static_cast<double>(Plan().Container.size());
}
BENCHMARK(BM_PlanLoadAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_SvgLoadAndFirstPaint(benchmark::State& state) {
  QByteArray svg = QByteArray::fromStdString(Plan().Svg);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QSvgRenderer renderer(svg);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(image.bits());
  }
  state.counters["bytes"] = static_cast<double>(svg.size());
}
BENCHMARK(BM_SvgLoadAndFirstPaint)->Unit(benchmark::kMillisecond);

// Where a load's time goes: the mean milliseconds of each step.
void BM_PlanLoadSteps(benchmark::State& state) {
  using TClock = std::chrono::steady_clock;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  double inflate = 0, read = 0, normalize = 0, fit = 0, paint = 0;
  auto ms = [](TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto site = std::make_unique<TSite>();
    state.ResumeTiming();
    const TClock::time_point t0 = TClock::now();
    std::optional<std::string> doc = ExtractPlanDocument(Plan().Container);
    const TClock::time_point t1 = TClock::now();
    QByteArray bytes = QByteArray::fromRawData(doc->data(), static_cast<qsizetype>(doc->size()));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    site->View->LoadFromStream(&in, 0);
    const TClock::time_point t2 = TClock::now();
    NormalizeSchemes(*site->View);
    const TClock::time_point t3 = TClock::now();
    FitToWindow(*site->View);
    const TClock::time_point t4 = TClock::now();
    site->Paint(image);
    benchmark::DoNotOptimize(image.bits());
    const TClock::time_point t5 = TClock::now();
    inflate += ms(t0, t1);
    read += ms(t1, t2);
    normalize += ms(t2, t3);
    fit += ms(t3, t4);
    paint += ms(t4, t5);
    state.PauseTiming();
    site.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["inflate_ms"] = inflate / n;
  state.counters["read_ms"] = read / n;
  state.counters["normalize_ms"] = normalize / n;
  state.counters["fit_ms"] = fit / n;
  state.counters["paint_ms"] = paint / n;
}
BENCHMARK(BM_PlanLoadSteps)->Unit(benchmark::kMillisecond);

// All 1,000 zones in alarm: one step toggles every frame; then the repaint.
void BM_BlinkStep1000Zones(benchmark::State& state) {
  TSite site;
  site.Load();
  for (int z = 0; z < kZones; ++z) site.Clients.ApplyObjectStatus(10000 + z, plantest::ZoneStatus(0x40));
  if (TBlinker::Get().Count() != static_cast<size_t>(kZones)) state.SkipWithError("zones not blinking");
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  uint64_t now = plat::Clock::Milliseconds();
  for (auto _ : state) {
    now += 351;
    TBlinker::Get().RunDue(now);
    if (state.range(0) != 0) site.Paint(image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_BlinkStep1000Zones)->Arg(0)->Arg(1)->ArgName("with_paint")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
