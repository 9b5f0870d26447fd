#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProcess>

#include "CmdLine.h"
#include "Debug.h"
#include "DeskwatchPaths.h"
#include "VistaDialogs.h"

TMain::TMain(std::string updater_path) : updater_path_(std::move(updater_path)) {
  StartUpdater = [](const std::string& updater, const std::string& program) {
    return QProcess::startDetached(QString::fromStdString(updater), {QString::fromStdString(program)},
                                   QString::fromStdString(FolderOf(program)));
  };
  // Ending the desktop session closes the monitor even when exit is prevented.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { AllowClose = true; });
  setWindowTitle("Deskwatch");
  setMinimumSize(600, 450);
  resize(600, 450);
}

void TMain::AppMessageHook(const QString& message) {
  RunGuarded([&] {
    if (message == "show") {
      ShowFromTray();
    } else if (message == "close") {
      DebugWrite("Asked to close by another start");
      HandOverToUpdater();
      AllowClose = true;
      close();
    } else {
      DebugWriteFmt("Unknown session message ignored: %s", message.left(64).toUtf8().constData());
    }
  });
}

void TMain::ShowFromTray() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  DebugWrite("Main window shown");
}

bool TMain::HandOverToUpdater() {
  if (!offer_) return false;
  std::string why;
  if (!VerifyUpgradeFile(updater_path_, *offer_, OwnFileVersion(), &why)) {
    DebugWrite(why);
    return false;
  }
  bool started = StartUpdater(updater_path_, GetCmdLineArg(0));
  DebugWriteFmt("Updater %s", started ? "started" : "did not start");
  return started;
}

void TMain::SetPreventExit(bool prevent) {
  prevent_exit_ = prevent;
  SetCloseEnabled(!prevent);
}

bool TMain::CloseQuery() {
  if (AllowClose) return true;
  if (prevent_exit_) return false;
  return ShowTaskDialog(this, "Confirmation", "You are about to close Deskwatch", "Are you sure?", kTaskIconQuestion,
                        tdbYes | tdbNo) == mrYes;
}

void TMain::closeEvent(QCloseEvent* event) {
  TFormBase::closeEvent(event);
  if (event->isAccepted()) emit Closed();
}
