#include "Startup.h"

#include <QApplication>

#include "Browser.h"
#include "CmdLine.h"
#include "Debug.h"
#include "DesktopBus.h"
#include "DeskwatchPaths.h"
#include "Installer.h"
#include "Main.h"
#include "SessionLock.h"
#include "Settings.h"
#include "SoundOutput.h"
#include "Updater.h"
#include "UpgradeFile.h"
#include "VistaDialogs.h"

void StartMonitor(TSettings& settings, const std::function<void()>& start_connection) {
  if (settings.LoadSettings())
    RunGuarded([&] { settings.ApplySettings(); });
  else
    settings.Execute(nullptr);
  start_connection();
}

int RunDeskwatch(int& argc, char** argv) {
  // The page window's web engine draws through contexts shared with ours.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Deskwatch");
  // The program lives in the notification area: closing a window ends nothing.
  QApplication::setQuitOnLastWindowClosed(false);
  DebugEnable();
  InitCmdLine(argc, argv);
  try {
    TDeskwatchPaths paths = TDeskwatchPaths::FromEnvironment();
    if (RunUpdaterMode(paths, TUpdaterTiming::FromEnvironment())) return 0;
    if (InstallAndRelaunch(paths)) return 0;
    TSessionLock lock(paths.SessionLockPath, paths.SessionSocketPath);
    if (CheckSingleInstance(lock)) return 0;
    DebugWriteFmt("Deskwatch %s running", OwnFileVersion().ToString().c_str());

    TQtSoundOutput sounds;
    sounds.Load(TSoundSlot::Ding, DefaultSound(TSoundSlot::Ding), DefaultSoundName(TSoundSlot::Ding));
    TSettings settings({paths.SettingsDir, paths.AutostartPath, GetCmdLineArg(0)}, sounds);
    TDBusDesktop desktop;
    TMain::TParts parts;
    parts.Settings = &settings;
    parts.Sounds = &sounds;
    parts.Desktop = &desktop;
    TMain main(paths.UpdaterPath, parts);
    bool closed = false;
    QObject::connect(&lock, &TSessionLock::MessageReceived, &main, &TMain::AppMessageHook);
    QObject::connect(&main, &TMain::Closed, &app, [&closed] {
      closed = true;
      QCoreApplication::quit();
    });
    settings.OnApplyToMain = [&main](bool prevent_exit) { main.SetPreventExit(prevent_exit); };
    StartMonitor(settings, [&main] { main.StartConnection(false); });
    int rc = closed ? 0 : app.exec();
    TBrowser::Free();
    main.StopConnection();
    settings.FreeSounds();
    DebugWrite("Deskwatch ended");
    return rc;
  } catch (const std::exception& e) {
    ShowException(e);
    return 1;
  }
}
