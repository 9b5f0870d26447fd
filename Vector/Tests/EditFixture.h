#pragma once
// A shown panel in edit mode with the shape classes registered and the
// history on, with helpers to save the document and to drive the viewport.

#include <QBuffer>
#include <QTest>
#include <string>

#include "PanelFixture.h"
#include "VektFiler.h"
#include "VektHistory.h"
#include "VektPanelHistory.h"
#include "VektPanelTools.h"
#include "VektShapes.h"

class EditFixture : public testing::Test {
 protected:
  void SetUp() override {
    panel = MakePanel(800, 600);
    RegisterVektShapeClasses();
    panel->SetEditMode(true);
    panel->SetAutoNameNumbs(true);
    panel->History()->SetActive(true);
    tools = panel->Tools();
  }

  // The whole document in the text form.
  std::string Saved() const { return SavedOf(*panel); }
  static std::string SavedOf(TVektPanel& p) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    TVektFiler filer(&buffer);
    p.SaveToFiler(filer, 0);
    return data.toStdString();
  }
  // The caption of the last done action; empty with none.
  std::string LastCaption() const {
    THistory* h = panel->History();
    return h->Position() >= 0 ? h->GetAction(h->Position())->Caption : std::string();
  }
  TVektControl* Find(const std::string& name) const {
    return panel->ActiveScheme() ? panel->ActiveScheme()->FindChildByName(name) : nullptr;
  }
  // A document point in client pixels.
  QPoint Client(int32_t x, int32_t y) const {
    TPoint p{x, y};
    panel->DocToClient(p);
    return QPoint(p.X, p.Y);
  }
  void Press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mousePress(panel->viewport(), Qt::LeftButton, m, p);
  }
  void Release(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mouseRelease(panel->viewport(), Qt::LeftButton, m, p);
  }
  // A move with the left button held (QTest::mouseMove sends no buttons).
  void DragTo(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseMove, p, panel->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, m);
    QApplication::sendEvent(panel->viewport(), &e);
  }
  void Hover(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseMove, p, panel->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, m);
    QApplication::sendEvent(panel->viewport(), &e);
  }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Hover(from, m);
    Press(from, m);
    DragTo(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2), m);
    DragTo(to, m);
    Release(to, m);
  }

  std::unique_ptr<TVektPanel> panel;
  TVektPanelTools* tools = nullptr;
};
