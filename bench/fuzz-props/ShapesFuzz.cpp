// libFuzzer target for the shape controls: the input is the property lines
// of one control (or a whole document in either form, when it starts like
// one). It is loaded as a control of every shape class in turn; each
// control that loads is painted into a small image at two scales, hit
// tested, saved in both forms, and the saved document loaded again. Every
// input must load or end in one of the system's exceptions; a crash, a
// hang, a sanitizer report or a foreign exception is a fault.

#include <QGuiApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Exceptions.h"
#include "ShapeTestPanel.h"
#include "VektLinkedFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "shapes-fuzz";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  // Link names must not reach real files while fuzzing.
  SetVektLinkFolder("/nonexistent-fuzz-folder");
  return 0;
}

namespace {

const char* const kClasses[] = {"TVektBox",  "TVektEllipse", "TVektArc",           "TVektPicture",
                                "TVektText", "TVektCurve",   "TVektRegularPolygon"};

std::string Wrap(const std::string& cls, const std::string& lines) {
  return "document D\r\n  object Layer1: TVektLayer\r\n  end\r\n  object Scheme1: TVektScheme\r\n"
         "    object X: " + cls + "\r\n" + lines + "\r\n    end\r\n  end\r\nend\r\n";
}

void Exercise(TShapePanel& panel) {
  for (int32_t scale : {100, 37}) {
    panel.ScalePercent = scale;
    panel.Render(48, 32);
  }
  panel.ScalePercent = 100;
  TVektControl* scheme = panel.Schemes()->Count() ? panel.Schemes()->Children(0) : nullptr;
  if (scheme)
    for (int i = 0; i < scheme->Count(); ++i) {
      TVektControl* c = scheme->Children(i);
      c->IsPointInside(10, 10);
      c->GetRefreshRect(0, 0);
      for (int k = 0; k < c->GetDefaultLinkPointCount() && k < 64; ++k) c->GetDefaultLinkPoint(k);
    }
  const std::string text = panel.SaveDocument(false), binary = panel.SaveDocument(true);
  panel.LoadDocument(text);
  panel.LoadDocument(binary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  TShapePanel panel;
  if (input.rfind("document", 0) == 0 || input.rfind("vektbinary", 0) == 0) {
    try {
      panel.LoadDocument(input);
    } catch (const Exception&) {
      return 0;
    }
    Exercise(panel);
    return 0;
  }
  for (const char* cls : kClasses) {
    try {
      panel.LoadDocument(Wrap(cls, input));
    } catch (const Exception&) {
      continue;
    }
    Exercise(panel);
  }
  return 0;
}
