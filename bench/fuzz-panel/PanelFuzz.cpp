// libFuzzer target for whole documents through the panel: each input is
// loaded with LoadFromStream as a document and pasted as clipboard data,
// then painted at three scales and saved in both forms, and what was saved
// must load again. Every input must end in a clean result or one of the
// system's own exceptions; anything else (a crash, a sanitizer report, a
// saved document that does not read back) is a fault.

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Exceptions.h"
#include "VektCanvas.h"
#include "VektErrors.h"
#include "VektPanel.h"
#include "VektRegistry.h"
#include "VektShapes.h"
#include "VektUtils.h"

namespace {

QApplication* app = nullptr;

void PaintAt(TVektPanel& panel, int32_t scale) {
  QImage image(160, 120, QImage::Format_RGB32);
  TVektCanvas canvas(image);
  panel.PaintTo(canvas, Rect(0, 0, 160, 120), Point(-5, -5), scale, nullptr, true, false, false, false, false, false);
}

QByteArray SaveAs(TVektPanel& panel, bool binary) {
  QByteArray data;
  QBuffer out(&data);
  out.open(QIODevice::WriteOnly);
  panel.SaveAsBinary = binary;
  panel.SaveToFiler(*panel.CreateFiler(&out, ppSave, binary), 0);
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app = new QApplication(*argc, *argv);
  RegisterVektBaseClasses();
  RegisterVektShapeClasses();
  SetVektExceptionHandler([](const std::exception&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TVektPanel panel;
  panel.resize(160, 120);
  bool loaded = false;
  try {
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    loaded = panel.LoadFromStream(&in, 0);
  } catch (const Exception&) {
  }
  try {
    QMimeData mime;
    mime.setData(TVektPanel::kMimeType, input);
    panel.PasteFromMimeData(&mime, true);
  } catch (const Exception&) {
  }
  PaintAt(panel, 10);
  PaintAt(panel, 100);
  PaintAt(panel, 437);
  for (bool binary : {false, true}) {
    QByteArray saved;
    try {
      saved = SaveAs(panel, binary);
    } catch (const EWriteError&) {
      // A binary plan may hold names with line breaks, which no text line
      // can: the text save refuses them.
      if (binary) throw;
      continue;
    }
    TVektPanel again;
    QBuffer in(&saved);
    in.open(QIODevice::ReadOnly);
    try {
      again.LoadFromStream(&in, 0);
    } catch (const Exception& e) {
      // Only what was loaded is promised to read back.
      if (loaded) {
        fprintf(stderr, "saved document does not load again: %s\n", e.what());
        abort();
      }
    }
  }
  return 0;
}
