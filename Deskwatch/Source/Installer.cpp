#include "Installer.h"

#include "CmdLine.h"
#include "Debug.h"
#include "DesktopEntry.h"
#include "FileOps.h"
#include "IniFile.h"
#include "Registry.h"
#include "RegistryError.h"
#include "SessionLock.h"
#include "VistaDialogs.h"

namespace {

// Path with the extension of its file name changed to Ext (added when none).
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace

void ImportIniSettings(const std::string& path, const std::string& settings_dir) {
  try {
    plat::IniFile ini = plat::IniFile::Load(path);
    if (!ini.HasSection(kSettingsSection)) return;
    plat::Registry reg(kSettingsKey, settings_dir);
    reg.Load();
    reg.CreateSubKey(kSettingsSection);
    for (const char* name : {"erStationIdent", "erServerAddress"})
      if (const std::string* value = ini.Find(kSettingsSection, name)) reg.WriteString(kSettingsSection, name, *value);
    reg.Save();
    DebugWriteFmt("Settings imported from %s", path.c_str());
  } catch (const plat::RegistryError& e) {
    DebugWriteFmt("Settings not imported: %s", e.what());
  }
}

bool InstallAndRelaunch(const TDeskwatchPaths& paths, const TUpdaterTiming& timing, const TStartProgram& start) {
  const std::string& target = paths.InstallTarget;
  std::string self = GetCmdLineArg(0);
  if (SameFile(self, target)) return false;
  std::string ini = ChangeFileExt(self, ".ini");
  if (FileExists(ini)) ImportIniSettings(ini, paths.SettingsDir);
  std::string folder = FolderOf(target);
  try {
    MakePrivateFolder(folder.substr(0, folder.size() - 1));
  } catch (const std::exception& e) {
    ShowException(e);
    return true;
  }
  if (TSessionLock::IsHeld(paths.SessionLockPath)) {
    DebugWrite("Closing the running Deskwatch");
    for (int attempt = 0; attempt < 2 && TSessionLock::IsHeld(paths.SessionLockPath); ++attempt)
      if (TSessionLock::Send(paths.SessionSocketPath, "close", 3000)) break;
    if (!WaitForInstanceToEnd(paths.SessionLockPath, timing)) return true;
  }
  std::string old_path = folder + kOldFileName;
  std::string why;
  if (!ReplaceInstalledExe("/proc/self/exe", target, old_path, &why)) DebugWrite(why);
  CreateProgramsShortcut(paths.ShortcutPath, target, "Deskwatch");
  if (FileExists(target)) StartInstalled(target, old_path, start, timing);
  return true;
}
