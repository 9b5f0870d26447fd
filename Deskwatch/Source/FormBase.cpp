#include "FormBase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include "VistaDialogs.h"

TFormBase::TFormBase(QWidget* owner) : QWidget(owner, Qt::Window) {
  if (owner != nullptr) setFont(owner->font());
  // A changed monitor layout may leave the window off every screen.
  auto reclamp = [this] {
    if (isVisible()) SetBounds(geometry());
  };
  connect(qApp, &QGuiApplication::screenRemoved, this, reclamp);
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, reclamp);
}

void TFormBase::SetBounds(const QRect& r) {
  QRect clamped = ClampToMonitor(r);
  if (clamped != geometry()) setGeometry(clamped);
}

void TFormBase::CenterOverWindow(QWidget* reference) {
  QRect area;
  if (reference == nullptr || reference->isMaximized() || reference->isMinimized()) {
    QScreen* screen = reference != nullptr ? reference->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    area = screen->availableGeometry();
  } else {
    area = reference->frameGeometry();
  }
  QRect r(QPoint(0, 0), size());
  r.moveCenter(area.center());
  SetBounds(r);
}

void TFormBase::SetCloseEnabled(bool enabled) {
  Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  flags.setFlag(Qt::WindowCloseButtonHint, enabled);
  if (flags == windowFlags()) return;
  bool visible = isVisible();
  setWindowFlags(flags);
  if (visible) show();
}

QRect TFormBase::ClampToMonitor(const QRect& r, const QList<TMonitor>& monitors) {
  if (monitors.isEmpty()) return r;
  // Nearest: the largest overlap, else the smallest distance between centres.
  const TMonitor* nearest = nullptr;
  qint64 best_area = -1;
  qint64 best_distance = 0;
  for (const TMonitor& m : monitors) {
    QRect overlap = m.Geometry.intersected(r);
    qint64 area = overlap.isEmpty() ? 0 : qint64{overlap.width()} * overlap.height();
    QPoint d = m.Geometry.center() - r.center();
    qint64 distance = qint64{d.x()} * d.x() + qint64{d.y()} * d.y();
    if (area > best_area || (area == best_area && distance < best_distance)) {
      nearest = &m;
      best_area = area;
      best_distance = distance;
    }
  }
  bool on_some = false;
  for (const TMonitor& m : monitors) on_some = on_some || m.Geometry.contains(r.topLeft());
  const QRect& g = nearest->Geometry;
  if (on_some && r.left() <= g.x() + g.width() - 100 && r.top() <= g.y() + g.height() - 100) return r;
  const QRect& work = nearest->WorkArea;
  int w = std::min(r.width(), work.width());
  int h = std::min(r.height(), work.height());
  return QRect(work.left() + (work.width() - w) / 2, work.top() + (work.height() - h) / 2, w, h);
}

QRect TFormBase::ClampToMonitor(const QRect& r) {
  QList<TMonitor> monitors;
  for (QScreen* s : QGuiApplication::screens()) monitors.push_back({s->geometry(), s->availableGeometry()});
  return ClampToMonitor(r, monitors);
}

void TFormBase::closeEvent(QCloseEvent* event) {
  bool allow = false;
  RunGuarded([&] { allow = CloseQuery(); });
  if (allow)
    event->accept();
  else
    event->ignore();
}

QWidget* FindOwnerWindow() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
      return w;
  return nullptr;
}
