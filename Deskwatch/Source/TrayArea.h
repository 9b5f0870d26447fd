#pragma once
// The monitor's place in the notification area: QSystemTrayIcon while the
// desktop has a tray host, else the fallback window. Four icons: 0 offline,
// 1 online, 2 and 3 alarm (cycled every 250 ms). Main thread only.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <array>
#include <memory>

class QMenu;
class TTrayFallback;

class TTrayArea : public QObject {
  Q_OBJECT

 public:
  // Menu: the popup menu (not owned). ForceFallback: use the window even
  // when a tray host is there.
  TTrayArea(QMenu* menu, bool force_fallback = false);
  ~TTrayArea() override;

  bool UsesFallback() const { return fallback_ != nullptr; }
  TTrayFallback* Fallback() const { return fallback_.get(); }
  QSystemTrayIcon* Icon() const { return icon_.get(); }

  void SetIconIndex(int index);
  int IconIndex() const { return index_; }
  void SetHint(const QString& hint);
  QString Hint() const { return hint_; }
  // Ms: how long it stays (the tray host may shorten it).
  void ShowBalloon(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int ms);
  // Takes the balloon down (Qt's own; a notification service's stays).
  void HideBalloon();
  QString BalloonText() const { return balloon_; }
  void StartCycling();
  void StopCycling();
  bool Cycling() const { return cycle_.isActive(); }
  // The fallback window comes to the front (an alarm); nothing for the tray.
  void RaiseFallback();

 signals:
  // The icon, its balloon or the fallback window was clicked; the balloon
  // is down by then.
  void Activated();

 private:
  void Activate();

  std::array<QIcon, 4> icons_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<TTrayFallback> fallback_;
  QTimer cycle_;
  int index_ = 0;
  QString hint_;
  QString balloon_;
};
