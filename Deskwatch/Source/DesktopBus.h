#pragma once
// What the monitor asks of the desktop session over D-Bus: keep the screen
// saver from starting (org.freedesktop.ScreenSaver SimulateUserActivity) and
// learn of the session being locked and unlocked (logind's LockedHint).
// Nothing happens where the services are absent. Main thread only.

#include <QObject>

class TDesktopBus : public QObject {
  Q_OBJECT

 public:
  virtual void SimulateUserActivity() = 0;

 signals:
  // The session was locked (true) or unlocked (false).
  void LockedChanged(bool locked);
};

// The session and system buses of this desktop.
class TDBusDesktop : public TDesktopBus {
  Q_OBJECT

 public:
  TDBusDesktop();
  void SimulateUserActivity() override;

 private slots:
  void PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  bool locked_ = false;
};
