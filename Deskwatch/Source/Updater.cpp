#include "Updater.h"

#include <unistd.h>

#include <QProcess>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "AtomicFile.h"
#include "Clock.h"
#include "CmdLine.h"
#include "Debug.h"
#include "DesktopEntry.h"
#include "Exceptions.h"
#include "FileOps.h"
#include "SessionLock.h"
#include "UpgradeFile.h"
#include "VistaDialogs.h"

namespace {

bool AskRetry(const QString& instruction, const QString& content) {
  return ShowTaskDialog(nullptr, "Deskwatch update", instruction, content, kTaskIconError, tdbRetry | tdbCancel) ==
         mrRetry;
}

}  // namespace

TUpdaterTiming TUpdaterTiming::FromEnvironment() {
  TUpdaterTiming timing;
  if (const char* text = std::getenv("ZELKOR_UPDATER_ATTEMPTS"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    long attempts = std::strtol(text, &end, 10);
    if (*end == '\0' && attempts >= 1 && attempts <= 100000) timing.Attempts = static_cast<int>(attempts);
  }
  return timing;
}

TStartProgram DetachedStart() {
  return [](const std::string& exe, pid_t* pid) {
    qint64 id = 0;
    bool started = QProcess::startDetached(QString::fromStdString(exe), {}, QString::fromStdString(FolderOf(exe)), &id);
    if (pid != nullptr) *pid = static_cast<pid_t>(id);
    return started;
  };
}

bool ReplaceInstalledExe(const std::string& source, const std::string& target, const std::string& old_path,
                         std::string* why) {
  try {
    std::string image = ReadWholeFile(source, kMaxUpgradeFileSize);
    if (::unlink(old_path.c_str()) != 0 && errno != ENOENT)
      throw Exception("Cannot delete " + old_path + ": " + std::strerror(errno));
    if (FileExists(target) && ::link(target.c_str(), old_path.c_str()) != 0)
      throw Exception("Cannot keep " + target + " as " + old_path + ": " + std::strerror(errno));
    plat::WriteFileAtomic(target, image, 0755);
    return true;
  } catch (const std::exception& e) {
    if (why != nullptr) *why = e.what();
    return false;
  }
}

bool StartInstalled(const std::string& target, const std::string& old_path, const TStartProgram& start,
                    const TUpdaterTiming& timing) {
  pid_t pid = 0;
  bool running = start(target, &pid);
  if (running) {
    uint64_t end = plat::Clock::Milliseconds() + timing.ConfirmMs;
    while (FileExists(old_path)) {
      if (!ProcessAlive(pid)) {
        running = false;
        break;
      }
      // Still starting after the whole wait: it runs; the old file goes at its next start.
      if (plat::Clock::Milliseconds() >= end) break;
      plat::Clock::SleepMs(20);
    }
  }
  if (running) return true;
  DebugWriteFmt("%s did not start", target.c_str());
  if (!FileExists(old_path)) return false;
  if (::rename(old_path.c_str(), target.c_str()) != 0) {
    DebugWriteFmt("Cannot put back %s: %s", old_path.c_str(), std::strerror(errno));
    return false;
  }
  DebugWriteFmt("Previous %s put back", target.c_str());
  start(target, nullptr);
  return false;
}

bool WaitForInstanceToEnd(const std::string& lock_path, const TUpdaterTiming& timing) {
  plat::Clock::SleepMs(timing.FirstWaitMs);
  int counter = 0;
  bool logged = false;
  while (TSessionLock::IsHeld(lock_path)) {
    if (!logged) DebugWrite("Waiting for the running Deskwatch to end");
    logged = true;
    if (++counter > timing.Attempts) {
      if (!AskRetry("One or more instances of Deskwatch has failed to terminate",
                    "Please close Deskwatch and press \"Retry\" to try again"))
        return false;
      counter = 0;
    }
    plat::Clock::SleepMs(timing.StepMs);
  }
  return true;
}

bool RunUpdaterMode(const TDeskwatchPaths& paths, const TUpdaterTiming& timing, const TStartProgram& start) {
  std::string self = GetCmdLineArg(0);
  DeleteFileWithRetry(FolderOf(self) + kOldFileName);
  if (!SameFile(self, paths.UpdaterPath)) {
    DeleteFileWithRetry(paths.UpdaterPath);
    return false;
  }
  std::string target = GetCmdLineArg(1);
  if (target.empty() || target[0] != '/') {
    DebugWriteFmt("Updater started without the program to replace (\"%s\")", target.c_str());
    return true;
  }
  if (!WaitForInstanceToEnd(paths.SessionLockPath, timing)) return true;
  std::string old_path = FolderOf(target) + kOldFileName;
  int counter = 0;
  bool replaced = false;
  while (!replaced && counter <= timing.Attempts) {
    plat::Clock::SleepMs(timing.StepMs);
    if (++counter > timing.Attempts) {
      if (!AskRetry("Attempt to replace Deskwatch has failed",
                    QString("Please make sure %1 is unlocked and press \"Retry\" to try again")
                        .arg(QString::fromStdString(target))))
        break;
      counter = 0;
    }
    std::string why;
    // The image of this process, whatever happens to UpdaterPath meanwhile.
    replaced = ReplaceInstalledExe("/proc/self/exe", target, old_path, &why);
    if (!replaced) DebugWrite(why);
  }
  if (replaced) {
    CreateProgramsShortcut(paths.ShortcutPath, target, "Deskwatch");
    StartInstalled(target, old_path, start, timing);
  }
  return true;
}
