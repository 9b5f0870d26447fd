#pragma once
// The monitor's main window. Hidden at start (the program lives in the
// notification area); another start in the session asks it to "show", an
// installer to "close". Main thread only.

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "FormBase.h"
#include "UpgradeFile.h"

class TMain : public TFormBase {
  Q_OBJECT

 public:
  // UpdaterPath: where a verified newer program waits for the hand-over.
  explicit TMain(std::string updater_path);

  // A message from another process of the session: "show" brings the window
  // up, "close" hands over to a waiting updater and ends the program. Other
  // texts are logged and ignored.
  void AppMessageHook(const QString& message);

  // Restores the window from the tray and brings it to the front.
  void ShowFromTray();
  // The offer whose program was verified into UpdaterPath; the hand-over
  // starts nothing without it.
  void SetUpgradeOffer(TUpgradeOffer offer) { offer_ = offer; }
  // Starts the updater with this program's path when a verified file for
  // the offer is there, checked again now; answers whether it started.
  bool HandOverToUpdater();
  // "Prevent exit application": greys the close button, refuses closing.
  void SetPreventExit(bool prevent);

  // Close without asking (session end, installer, upgrade).
  bool AllowClose = false;
  // How the updater is started: detached, no shell, in the program's folder.
  std::function<bool(const std::string& updater, const std::string& program)> StartUpdater;

 signals:
  // The window closed for good: the program ends.
  void Closed();

 protected:
  bool CloseQuery() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string updater_path_;
  std::optional<TUpgradeOffer> offer_;
  bool prevent_exit_ = false;
};
