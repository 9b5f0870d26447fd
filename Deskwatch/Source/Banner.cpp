#include "Banner.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {
QColor FromColorNumber(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

TBanner::TBanner(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setFont(QFont("Tahoma"));
}

void TBanner::SetColor(uint32_t color) {
  if (color_ == color) return;
  color_ = color;
  update();
}

void TBanner::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  update();
}

void TBanner::SetState(bool alarm, bool online) {
  alarm_ = alarm;
  online_ = online;
  update();
}

QString TBanner::StateText() const {
  if (alarm_) return online_ ? "ALARM! ALARM! ALARM!" : "ALARM! OFFLINE!";
  return online_ ? "Online" : "Offline";
}

void TBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), FromColorNumber(color_));
  QFont small = font();
  small.setPointSize(8);
  p.setFont(small);
  p.setPen(online_ ? QColor(153, 85, 85) : QColor(85, 153, 153));
  QFontMetrics fm(small);
  QString state = StateText();
  int step = std::max(1, fm.horizontalAdvance(state + " "));
  int h = std::max(1, fm.height());
  for (int y = 0; y < height(); y += h)
    for (int x = y == 0 ? 2 : -2 * y; x < width(); x += step) p.drawText(x, y + fm.ascent(), state);
  QFont big = font();
  big.setPointSize(18);
  big.setBold(true);
  p.setFont(big);
  p.setPen(alarm_ && online_ ? Qt::white : Qt::black);
  QFontMetrics bm(big);
  int x = width() / 2 - bm.horizontalAdvance(text_) / 2 - 4;
  int y = height() / 2 - bm.height() / 2 - 4;
  p.drawText(x, y + bm.ascent(), text_);
}

void TBanner::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Clicked();
}
