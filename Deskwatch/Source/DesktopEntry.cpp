#include "DesktopEntry.h"

#include "Debug.h"
#include "DeskwatchPaths.h"
#include "AtomicFile.h"
#include "FileOps.h"

std::string DesktopExecArg(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string DesktopEntryText(const std::string& name, const std::string& exe) {
  std::string folder = FolderOf(exe);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + name + "\n"
         "Exec=" + DesktopExecArg(exe) + "\n"
         "Path=" + folder + "\n"
         "Terminal=false\n";
}

void WriteDesktopEntry(const std::string& path, const std::string& name, const std::string& exe) {
  std::string folder = FolderOf(path);
  plat::MakeFolders(folder.substr(0, folder.size() - 1));
  plat::WriteFileAtomic(path, DesktopEntryText(name, exe), 0644);
}

void CreateProgramsShortcut(const std::string& link_path, const std::string& exe, const std::string& name) {
  if (FileExists(link_path)) return;
  try {
    WriteDesktopEntry(link_path, name, exe);
  } catch (const std::exception& e) {
    DebugWriteFmt("Shortcut not written: %s", e.what());
  }
}
