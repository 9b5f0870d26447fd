#include "DesktopBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

#include "Debug.h"

TDBusDesktop::TDBusDesktop() {
  QDBusConnection system = QDBusConnection::systemBus();
  if (!system.isConnected()) return;
  // This process's session under logind.
  QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         system);
  QDBusReply<QDBusObjectPath> session = manager.call("GetSessionByPID", static_cast<uint>(QCoreApplication::applicationPid()));
  if (!session.isValid()) {
    DebugWrite("No logind session: locking is not followed");
    return;
  }
  system.connect("org.freedesktop.login1", session.value().path(), "org.freedesktop.DBus.Properties",
                 "PropertiesChanged", this, SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
}

void TDBusDesktop::SimulateUserActivity() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.asyncCall(QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "SimulateUserActivity"));
}

void TDBusDesktop::PropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
  if (interface != "org.freedesktop.login1.Session" || !changed.contains("LockedHint")) return;
  bool locked = changed.value("LockedHint").toBool();
  if (locked == locked_) return;
  locked_ = locked;
  emit LockedChanged(locked);
}
