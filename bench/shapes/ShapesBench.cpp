// Painting 10,000 shapes of one class (or all classes mixed) into a
// 1000 x 1000 view: at 100 % every shape is in view (a 100 x 100 grid of
// 8 x 8 pixel shapes), at 400 % a sixteenth is and the rest is culled by
// its refresh rectangle.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <functional>

#include "PictureFixtures.h"
#include "ShapeTestPanel.h"
#include "VektBox.h"
#include "VektCurve.h"
#include "VektEllipse.h"
#include "VektPicture.h"
#include "VektPictureControl.h"
#include "VektRegularPolygon.h"
#include "VektStyleProps.h"
#include "VektText.h"

namespace {

void EnsureApp() {
  if (QGuiApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "shapes-bench";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

using TMake = std::function<void(TShapePanel&, const TRect&, int)>;

const TMake kMakers[] = {
    [](TShapePanel& p, const TRect& r, int) {
      auto* b = p.Add<TVektBox>("", r);
      b->BrushProp()->SetColor(clRed);
      b->SetRoundness(3000);
    },
    [](TShapePanel& p, const TRect& r, int) { p.Add<TVektEllipse>("", r)->BrushProp()->SetColor(clLime); },
    [](TShapePanel& p, const TRect& r, int i) {
      auto* a = p.Add<TVektArc>("", r);
      a->SetBeginAngle(i % 360 * 1000);
      a->SetEndAngle((i % 360 + 200) % 360 * 1000);
    },
    [](TShapePanel& p, const TRect& r, int) {
      p.Add<TVektPicture>("", r)->PictureProp()->SetData(PictureData("TBitmap", MakeBmp()));
    },
    [](TShapePanel& p, const TRect& r, int) {
      auto* t = p.Add<TVektText>("", r);
      t->SetText("Z1");
      t->FontProp()->SetHeight(-6000);
    },
    [](TShapePanel& p, const TRect& r, int) {
      auto* c = TVektControl::New<TVektCurve>(&p, p.ActiveScheme(), p.ActiveLayer());
      c->SetPointsInfo({{r.Left, r.Top}, {r.Left, r.Bottom}, {r.Right, r.Bottom}, {r.Right, r.Top}},
                       {ptNode, ptControl, ptControl, ptEndNode});
      c->EndCapProp()->SetCapStyle(-1);
    },
    [](TShapePanel& p, const TRect& r, int i) {
      auto* g = p.Add<TVektRegularPolygon>("", r);
      g->SetSides(3 + i % 6);
      g->SetDocRect(r);
      g->BrushProp()->SetColor(clBlue);
    },
};
const char* const kNames[] = {"box", "ellipse", "arc", "picture", "text", "curve", "polygon", "mixed"};

// Class index 7: every class in turn.
void BM_PaintShapes(benchmark::State& state) {
  EnsureApp();
  const int cls = static_cast<int>(state.range(0));
  const int32_t scale = static_cast<int32_t>(state.range(1));
  TShapePanel panel;
  for (int i = 0; i < 10000; ++i) {
    const int32_t x = (i % 100) * 10000, y = (i / 100) * 10000;
    kMakers[cls == 7 ? i % 7 : cls](panel, Rect(x + 1000, y + 1000, x + 9000, y + 9000), i);
  }
  panel.ScalePercent = scale;
  QImage image(1000, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    panel.PaintScheme(image, Rect(0, 0, 1000, 1000));
    benchmark::DoNotOptimize(image.bits());
  }
  state.SetLabel(std::string(kNames[cls]) + " at " + std::to_string(scale) + " %");
  state.counters["shapes/s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PaintShapes)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {100, 400}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
