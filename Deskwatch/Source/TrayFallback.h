#pragma once
// Stands in for the notification-area icon when the desktop has no tray
// host: a small window that shows the state, the hint, the last balloon and
// the tray menu's items as buttons. Raised when an alarm comes. Main thread
// only.

#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QVBoxLayout;

class TTrayFallback : public QWidget {
  Q_OBJECT

 public:
  // Menu: the tray menu whose actions become buttons (not owned).
  explicit TTrayFallback(QMenu* menu);

  void SetState(const QString& state);
  void SetHint(const QString& hint);
  void SetBalloon(const QString& title, const QString& text);
  QString State() const;
  QString Hint() const;
  QString Balloon() const;

 signals:
  // The user asked for the main window.
  void Activated();

 private:
  QLabel* state_;
  QLabel* hint_;
  QLabel* balloon_;
};
