// The panel with a plan of 10,000 controls, every shape class in turn, laid
// out in a 100 x 100 grid that fills a 1920 x 1080 view at 100 %:
// - load (LoadFromStream of the text form) and the first paint of the view,
//   against the same scene as SVG parsed and rendered by QSvgRenderer;
// - pasting all 10,000 into the same panel, every identifier colliding;
// - reading both document forms, through the filer alone and through the
//   panel.
//   build/bin/panel_bench [--benchmark_repetitions=N]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <memory>
#include <string>

#include "PictureFixtures.h"
#include "VektBox.h"
#include "VektConnector.h"
#include "VektCurve.h"
#include "VektEllipse.h"
#include "VektLinkProps.h"
#include "VektPanel.h"
#include "VektPictureControl.h"
#include "VektPicture.h"
#include "VektRegistry.h"
#include "VektRegularPolygon.h"
#include "VektSchemes.h"
#include "VektShapes.h"
#include "VektStyleProps.h"
#include "VektText.h"

namespace {

constexpr int kControls = 10000, kWidth = 1920, kHeight = 1080;

// Cell of control I in document units: 19 x 10 pixels, the control 16 x 8.
TRect Cell(int i) {
  int32_t x = (i % 100) * 19000, y = (i / 100) * 10000;
  return Rect(x + 1000, y + 1000, x + 17000, y + 9000);
}

std::unique_ptr<TVektPanel> NewPanel() {
  auto panel = std::make_unique<TVektPanel>();
  panel->resize(kWidth, kHeight);
  panel->SetDocWidth(kWidth * 1000);
  panel->SetDocHeight(kHeight * 1000);
  return panel;
}

// Builds the plan once; its text and binary documents and its SVG.
struct TPlan {
  std::string Text, Binary, Svg;
};

const TPlan& Plan() {
  static TPlan plan = [] {
    TPlan p;
    auto panel = NewPanel();
    TVektControl* scheme = panel->ActiveScheme();
    TVektLayer* layer = panel->ActiveLayer();
    std::string bmp = MakeBmp();
    QImage bmpImage = QImage::fromData(QByteArray(bmp.data(), static_cast<qsizetype>(bmp.size())), "BMP");
    QByteArray png;
    {
      QBuffer b(&png);
      b.open(QIODevice::WriteOnly);
      bmpImage.save(&b, "PNG");
    }
    const std::string pngUri = "data:image/png;base64," + png.toBase64().toStdString();
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
                      std::to_string(kWidth) + "' height='" + std::to_string(kHeight) + "'>\n";
    auto px = [](int32_t v) { return std::to_string(v / 1000); };
    std::vector<TVektControl*> made;
    for (int i = 0; i < kControls; ++i) {
      TRect r = Cell(i);
      std::string x = px(r.Left), y = px(r.Top), w = px(r.Width()), h = px(r.Height());
      switch (i % 8) {
        case 0: {
          auto* c = TVektControl::New<TVektBox>(panel.get(), scheme, layer);
          c->SetDocRect(r);
          c->BrushProp()->SetColor(clRed);
          svg += "<rect x='" + x + "' y='" + y + "' width='" + w + "' height='" + h + "' fill='red' stroke='black'/>\n";
          made.push_back(c);
          break;
        }
        case 1: {
          auto* c = TVektControl::New<TVektEllipse>(panel.get(), scheme, layer);
          c->SetDocRect(r);
          c->BrushProp()->SetColor(clLime);
          svg += "<ellipse cx='" + px(r.Left + r.Width() / 2) + "' cy='" + px(r.Top + r.Height() / 2) + "' rx='" +
                 px(r.Width() / 2) + "' ry='" + px(r.Height() / 2) + "' fill='lime' stroke='black'/>\n";
          made.push_back(c);
          break;
        }
        case 2: {
          auto* c = TVektControl::New<TVektArc>(panel.get(), scheme, layer);
          c->SetDocRect(r);
          c->SetBeginAngle(0);
          c->SetEndAngle(200000);
          svg += "<path d='M" + px(r.Right) + "," + px(r.Top + r.Height() / 2) + " A" + px(r.Width() / 2) + "," +
                 px(r.Height() / 2) + " 0 1 0 " + px(r.Left + 500) + "," + px(r.Top + r.Height() / 2 + 1400) +
                 "' fill='none' stroke='black'/>\n";
          made.push_back(c);
          break;
        }
        case 3: {
          auto* c = TVektControl::New<TVektPicture>(panel.get(), scheme, layer);
          c->SetDocRect(r);
          c->PictureProp()->SetData(PictureData("TBitmap", bmp));
          svg += "<image x='" + x + "' y='" + y + "' width='" + w + "' height='" + h +
                 "' preserveAspectRatio='none' xlink:href='" + pngUri + "'/>\n";
          made.push_back(c);
          break;
        }
        case 4: {
          auto* c = TVektControl::New<TVektText>(panel.get(), scheme, layer);
          c->SetDocRect(r);
          c->SetText("Z" + std::to_string(i % 100));
          c->FontProp()->SetHeight(-6000);
          svg += "<text x='" + x + "' y='" + px(r.Bottom) + "' font-family='Arial' font-size='6'>Z" +
                 std::to_string(i % 100) + "</text>\n";
          made.push_back(c);
          break;
        }
        case 5: {
          auto* c = TVektControl::New<TVektCurve>(panel.get(), scheme, layer);
          c->SetPointsInfo({{r.Left, r.Top}, {r.Left, r.Bottom}, {r.Right, r.Bottom}, {r.Right, r.Top}},
                           {ptNode, ptControl, ptControl, ptEndNode});
          svg += "<path d='M" + x + "," + y + " C" + x + "," + px(r.Bottom) + " " + px(r.Right) + "," + px(r.Bottom) +
                 " " + px(r.Right) + "," + y + "' fill='none' stroke='black'/>\n";
          made.push_back(c);
          break;
        }
        case 6: {
          auto* c = TVektControl::New<TVektRegularPolygon>(panel.get(), scheme, layer);
          c->SetSides(6);
          c->SetDocRect(r);
          c->BrushProp()->SetColor(clBlue);
          std::string pts;
          for (int k = 0; k < 6; ++k) {
            double a = k * 3.14159265358979 / 3;
            pts += std::to_string(r.Left / 1000.0 + r.Width() / 2000.0 * (1 + std::cos(a))) + "," +
                   std::to_string(r.Top / 1000.0 + r.Height() / 2000.0 * (1 + std::sin(a))) + " ";
          }
          svg += "<polygon points='" + pts + "' fill='blue' stroke='black'/>\n";
          made.push_back(c);
          break;
        }
        default: {
          // A connector from the box of this row of eight to the ellipse.
          auto* c = TVektControl::New<TVektConnector>(panel.get(), scheme, layer);
          TVektControl* a = made[made.size() - 7];
          TVektControl* b = made[made.size() - 6];
          TRect ra = a->GetDocRect(), rb = b->GetDocRect();
          c->LinkA()->SetLink(a, nullptr);
          c->LinkA()->SetLinkPoint(Point(ra.Right, (ra.Top + ra.Bottom) / 2));
          c->LinkB()->SetLink(b, nullptr);
          c->LinkB()->SetLinkPoint(Point(rb.Left, (rb.Top + rb.Bottom) / 2));
          TRect d = c->GetDocRect();
          svg += "<polyline points='";
          for (TPoint q : c->Points()) svg += px(d.Left + q.X) + "," + px(d.Top + q.Y) + " ";
          svg += "' fill='none' stroke='black'/>\n";
          made.push_back(c);
          break;
        }
      }
    }
    p.Svg = svg + "</svg>\n";
    for (bool binary : {false, true}) {
      QByteArray data;
      QBuffer out(&data);
      out.open(QIODevice::WriteOnly);
      panel->SaveAsBinary = binary;
      panel->SaveToFiler(*panel->CreateFiler(&out, ppSave, binary), 0);
      (binary ? p.Binary : p.Text).assign(data.constData(), static_cast<size_t>(data.size()));
    }
    return p;
  }();
  return plan;
}

void Load(TVektPanel& panel, const std::string& data) {
  QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  panel.LoadFromStream(&in, 0);
}

void PaintView(TVektPanel& panel, QImage& image) {
  TVektCanvas canvas(image);
  panel.PaintTo(canvas, Rect(0, 0, kWidth, kHeight), Point(0, 0), 100, nullptr, false, false, false, false, false,
                false);
}

void BM_LoadAndFirstPaint(benchmark::State& state) {
  const std::string& text = Plan().Text;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    auto panel = NewPanel();
    Load(*panel, text);
    PaintView(*panel, image);
    benchmark::DoNotOptimize(image.bits());
    state.PauseTiming();
    panel.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PaintOnly(benchmark::State& state) {
  auto panel = NewPanel();
  Load(*panel, Plan().Text);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    PaintView(*panel, image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond);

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

// Every pasted identifier is taken: each control is renumbered and every
// link of the pasted connectors translated.
void BM_PasteCollidingControls(benchmark::State& state) {
  auto panel = NewPanel();
  std::unique_ptr<QMimeData> mime;
  for (auto _ : state) {
    state.PauseTiming();
    Load(*panel, Plan().Text);
    if (!mime) {
      TVektControl* scheme = panel->ActiveScheme();
      for (int i = 0; i < scheme->Count(); ++i) scheme->Children(i)->SetSelected(true);
      mime = panel->CopySelection();
    }
    state.ResumeTiming();
    panel->PasteFromMimeData(mime.get(), true);
    benchmark::DoNotOptimize(panel->SelectedCount());
  }
  if (panel->ActiveScheme()->Count() != 2 * kControls) state.SkipWithError("paste incomplete");
}
BENCHMARK(BM_PasteCollidingControls)->Unit(benchmark::kMillisecond);

// Reading a form: every line through the filer, as the loaders see it.
void BM_ReadLines(benchmark::State& state) {
  const std::string& data = state.range(0) ? Plan().Binary : Plan().Text;
  QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
  size_t lines = 0;
  for (auto _ : state) {
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TVektFiler filer(&in);
    std::string line;
    lines = 0;
    while (filer.ReadLine(line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetLabel(state.range(0) ? "binary" : "text");
  state.counters["bytes"] = static_cast<double>(data.size());
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ReadLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadDocument(benchmark::State& state) {
  const std::string& data = state.range(0) ? Plan().Binary : Plan().Text;
  auto panel = NewPanel();
  for (auto _ : state) {
    Load(*panel, data);
    benchmark::DoNotOptimize(panel->ActiveScheme()->Count());
  }
  if (panel->ActiveScheme()->Count() != kControls) state.SkipWithError("plan did not load");
  state.SetLabel(state.range(0) ? "binary" : "text");
}
BENCHMARK(BM_LoadDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterVektBaseClasses();
  RegisterVektShapeClasses();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
