#pragma once
// The banner across the top of the main window: a tiled state text on the
// banner colour and the caption in the middle. Colours are kept as the
// system's colour numbers (0x00BBGGRR: 0xFFFF yellow, 0x8000 green, 128
// maroon). Main thread only.

#include <QString>
#include <QWidget>
#include <cstdint>

class TBanner : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 53;

  explicit TBanner(QWidget* parent);

  void SetColor(uint32_t color);
  uint32_t Color() const { return color_; }
  void SetText(const QString& text);
  QString Text() const { return text_; }
  // What the tiles say and how the caption is drawn.
  void SetState(bool alarm, bool online);
  QString StateText() const;

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  uint32_t color_ = 0xFFFF;
  QString text_ = "Offline";
  bool alarm_ = false;
  bool online_ = false;
};
