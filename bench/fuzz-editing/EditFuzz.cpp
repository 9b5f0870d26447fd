// libFuzzer target for editing: operations decoded from the input (select,
// move, resize, rotate, group, ungroup, delete, create, point edits, mouse
// drags, tool modes, undo and redo) run on a small plan with a linked
// connector; then everything is undone, which must give the plan's starting
// bytes. A crash, a sanitizer report, an undo that cannot run or bytes that
// differ are faults.

#include <QApplication>
#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Exceptions.h"
#include "VektBox.h"
#include "VektConnector.h"
#include "VektCurve.h"
#include "VektFiler.h"
#include "VektHistory.h"
#include "VektLinkProps.h"
#include "VektPanel.h"
#include "VektPanelTools.h"
#include "VektRegistry.h"
#include "VektSchemes.h"
#include "VektShapes.h"
#include "VektText.h"
#include "VektUtils.h"

namespace {

QApplication* app = nullptr;

struct TInput {
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
  bool More() const { return At < Size; }
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  int32_t Int16() {
    int16_t v = static_cast<int16_t>(Byte() | (Byte() << 8));
    return v;
  }
};

std::string Saved(TVektPanel& panel) {
  QByteArray data;
  QBuffer out(&data);
  out.open(QIODevice::WriteOnly);
  panel.SaveAsBinary = true;  // values with line breaks need the binary form
  panel.SaveToFiler(*panel.CreateFiler(&out, ppSave, true), 0);
  return data.toStdString();
}

// The document in the text form, for a report.
std::string AsText(TVektPanel& panel) {
  QByteArray data;
  QBuffer out(&data);
  out.open(QIODevice::WriteOnly);
  panel.SaveAsBinary = false;
  try {
    panel.SaveToFiler(*panel.CreateFiler(&out, ppSave, false), 0);
  } catch (const std::exception& e) {
    data += e.what();
  }
  return data.toStdString();
}

void MakePlan(TVektPanel& panel) {
  TVektPanelTools* t = panel.Tools();
  TVektControl* a = t->CreateControl(&TVektBox::Class, 20000, 20000, 40000, 30000);
  TVektControl* b = t->CreateControl(&TVektBox::Class, 150000, 80000, 40000, 30000);
  auto* text = static_cast<TVektText*>(t->CreateControl(&TVektText::Class, 20000, 120000, 60000, 20000));
  text->SetText("Zone 4");
  TVektControl* curve = t->CreateControl(&TVektCurve::Class, 90000, 150000, 40000, 30000);
  curve->SetPointsInfo({Point(0, 0), Point(10000, 30000), Point(30000, 30000), Point(40000, 0)},
                       {ptNode, ptControl, ptControl, ptEndNode});
  auto* conn = static_cast<TVektConnector*>(t->CreateControl(&TVektConnector::Class, 60000, 35000, 90000, 60000));
  conn->LinkA()->SetLinkedControl(a);
  conn->LinkA()->SetLinkPoint(Point(60000, 35000));
  conn->LinkB()->SetLinkedControl(b);
  conn->LinkB()->SetLinkPoint(Point(150000, 95000));
}

TVektControl* Child(TVektPanel& panel, uint8_t k) {
  TVektControl* s = panel.ActiveScheme();
  return s && s->Count() > 0 ? s->Children(k % s->Count()) : nullptr;
}

void Run(TVektPanel& panel, TInput& in) {
  TVektPanelTools* t = panel.Tools();
  const TVektControlClass* classes[] = {&TVektBox::Class, &TVektText::Class, &TVektCurve::Class, &TVektConnector::Class};
  switch (in.Byte() % 16) {
    case 0: t->SelectOnly(Child(panel, in.Byte())); break;
    case 1: {
      TVektControl* c = Child(panel, in.Byte());
      if (!t->Unselect(c)) t->Select(c);
      break;
    }
    case 2: t->MoveSelected(in.Int16() * 10, in.Int16() * 10); break;
    case 3: {
      int32_t dx = in.Int16() * 10, dy = in.Int16() * 10;
      uint8_t o = in.Byte();
      t->ResizeSelection(dx, dy, o & 1, 1 + (o >> 1) % 8, o & 0x40, o & 0x80);
      break;
    }
    case 4: {
      TVektTransformParams p;
      p.Angle = in.Int16();
      p.Mirror = in.Byte() & 1;
      p.Center = Point(in.Int16() * 10, in.Int16() * 10);
      t->RotateSelected(p);
      break;
    }
    case 5: t->GroupSelected(); break;
    case 6: t->UngroupSelected(); break;
    case 7: t->DeleteSelected(); break;
    case 8: {
      const TVektControlClass* c = classes[in.Byte() % 4];
      t->CreateControl(c, in.Int16() * 10, in.Int16() * 10, (in.Byte() + 1) * 500, (in.Byte() + 1) * 500);
      break;
    }
    case 9: {
      // Ctrl-click in point editing: insert, delete or close.
      t->SelectOnly(Child(panel, in.Byte()));
      t->SetToolMode(tmPointEdit);
      int x = in.Byte(), y = in.Byte();
      t->MouseMove(x, y, ssCtrl);
      t->MouseDown(x, y, ssCtrl);
      t->MouseUp(x, y, ssCtrl);
      break;
    }
    case 10: panel.History()->Undo(); break;
    case 11: panel.History()->Redo(); break;
    case 12: {
      uint8_t shift = in.Byte() & (ssShift | ssCtrl | ssAlt);
      int x = in.Byte(), y = in.Byte(), x2 = in.Byte() - 40, y2 = in.Byte() - 40;
      t->MouseMove(x, y, shift);
      t->MouseDown(x, y, shift);
      t->MouseMove((x + x2) / 2, (y + y2) / 2, shift | ssLeft);
      t->MouseMove(x2, y2, shift | ssLeft);
      t->MouseUp(x2, y2, shift);
      break;
    }
    case 13: t->SetToolMode(in.Byte() % 13); break;
    case 14: t->UnselectAll(); break;
    case 15: t->SetToolMode(tmResizeFonts); break;
  }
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
  TVektPanel panel;
  panel.resize(200, 200);
  panel.SetEditMode(true);
  MakePlan(panel);
  panel.History()->Depth = 1 << 30;
  panel.History()->SetActive(true);
  const std::string start = Saved(panel);
  if (getenv("EDIT_FUZZ_SHOW")) fprintf(stderr, "%s\n", AsText(panel).c_str());
  TInput in{data, size};
  for (int ops = 0; in.More() && ops < 200; ++ops) {
    try {
      Run(panel, in);
    } catch (const Exception&) {
      // The system's own refusals (a layer that takes no controls) are fine.
    }
  }
  panel.Tools()->SetToolMode(tmSelect);
  while (panel.History()->Position() >= 0)
    if (!panel.History()->Undo()) {
      fprintf(stderr, "undo stopped at %d\n", panel.History()->Position());
      abort();
    }
  if (Saved(panel) != start) {
    fprintf(stderr, "undo to the start did not give the starting bytes\n");
    if (getenv("EDIT_FUZZ_SHOW")) fprintf(stderr, "%s\n", AsText(panel).c_str());
    abort();
  }
  return 0;
}
