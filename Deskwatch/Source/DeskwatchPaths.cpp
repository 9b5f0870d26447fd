#include "DeskwatchPaths.h"

#include <unistd.h>

#include <QStandardPaths>
#include <cstdlib>

namespace {

std::string Location(QStandardPaths::StandardLocation where) {
  return QStandardPaths::writableLocation(where).toStdString();
}

}  // namespace

std::string OwnSessionId() {
  std::string id;
  for (const char* name : {"XDG_SESSION_ID", "WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      id = v;
      break;
    }
  }
  if (id.empty()) id = "0";
  for (char& c : id) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return id;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

TDeskwatchPaths TDeskwatchPaths::FromEnvironment() {
  TDeskwatchPaths p;
  std::string data = Location(QStandardPaths::GenericDataLocation);
  std::string config = Location(QStandardPaths::GenericConfigLocation);
  std::string cache = Location(QStandardPaths::GenericCacheLocation);
  std::string runtime = Location(QStandardPaths::RuntimeLocation);
  p.InstallTarget = data + "/Deskwatch/Deskwatch";
  p.UpdaterPath = cache + "/Deskwatch/DeskwatchUpdate";
  p.SettingsDir = config + "/Zelkor";
  p.ShortcutPath = data + "/applications/Deskwatch.desktop";
  p.AutostartPath = config + "/autostart/Deskwatch.desktop";
  std::string base = runtime + "/ZKDeskwatch-" + std::to_string(getuid()) + "-" + OwnSessionId();
  p.SessionLockPath = base + ".lock";
  p.SessionSocketPath = base + ".sock";
  return p;
}
