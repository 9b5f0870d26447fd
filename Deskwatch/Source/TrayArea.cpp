#include "TrayArea.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "TrayFallback.h"

namespace {
// A round lamp: grey offline, green online, red and dark red alarm.
QIcon Lamp(QColor color) {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawEllipse(3, 3, 26, 26);
  return QIcon(p);
}
const char* const kStateNames[] = {"Offline", "Online", "ALARM", "ALARM"};

// Where the desktop has no notification service, Qt draws the balloon itself
// as this window; an empty message takes it down. A notification service's
// balloon cannot be recalled and goes after its time.
bool QtBalloonShown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0) return true;
  return false;
}
}  // namespace

TTrayArea::TTrayArea(QMenu* menu, bool force_fallback) {
  icons_ = {Lamp(QColor(160, 160, 160)), Lamp(QColor(0, 160, 0)), Lamp(QColor(220, 0, 0)), Lamp(QColor(110, 0, 0))};
  if (!force_fallback && QSystemTrayIcon::isSystemTrayAvailable()) {
    icon_ = std::make_unique<QSystemTrayIcon>(icons_[0]);
    icon_->setContextMenu(menu);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason != QSystemTrayIcon::Context) Activate();
    });
    connect(icon_.get(), &QSystemTrayIcon::messageClicked, this, &TTrayArea::Activate);
    icon_->show();
  } else {
    fallback_ = std::make_unique<TTrayFallback>(menu);
    connect(fallback_.get(), &TTrayFallback::Activated, this, &TTrayArea::Activate);
    fallback_->SetState(kStateNames[0]);
    fallback_->show();
  }
  cycle_.setInterval(250);
  connect(&cycle_, &QTimer::timeout, this, [this] { SetIconIndex(index_ == 2 ? 3 : 2); });
}

TTrayArea::~TTrayArea() = default;

void TTrayArea::SetIconIndex(int index) {
  index_ = index < 0 || index > 3 ? 0 : index;
  if (icon_) icon_->setIcon(icons_[static_cast<size_t>(index_)]);
  if (fallback_) {
    fallback_->SetState(kStateNames[index_]);
    fallback_->setWindowIcon(icons_[static_cast<size_t>(index_)]);
  }
}

void TTrayArea::SetHint(const QString& hint) {
  hint_ = hint;
  if (icon_) icon_->setToolTip(hint);
  if (fallback_) fallback_->SetHint(hint);
}

void TTrayArea::ShowBalloon(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int ms) {
  balloon_ = text;
  if (icon_) icon_->showMessage(title, text, icon, ms);
  if (fallback_) fallback_->SetBalloon(title, text);
}

void TTrayArea::HideBalloon() {
  balloon_.clear();
  if (icon_ && QtBalloonShown()) icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
  if (fallback_) fallback_->SetBalloon("", "");
}

void TTrayArea::Activate() {
  HideBalloon();
  emit Activated();
}

void TTrayArea::StartCycling() {
  if (!cycle_.isActive()) cycle_.start();
}

void TTrayArea::StopCycling() { cycle_.stop(); }

void TTrayArea::RaiseFallback() {
  if (!fallback_) return;
  fallback_->show();
  fallback_->raise();
}
