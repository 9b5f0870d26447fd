#pragma once
// The places of the desktop monitor, all per user and computed once at start
// from the XDG folders:
//   install target   $XDG_DATA_HOME/Deskwatch/Deskwatch (folder 0700)
//   left-over        <folder of an executable>/Deskwatch.old
//   updater          $XDG_CACHE_HOME/Deskwatch/DeskwatchUpdate (folder 0700)
//   settings         $XDG_CONFIG_HOME/Zelkor/Deskwatch.conf
//   shortcut         $XDG_DATA_HOME/applications/Deskwatch.desktop
//   autostart entry  $XDG_CONFIG_HOME/autostart/Deskwatch.desktop
//   session lock     <runtime folder>/ZKDeskwatch-<uid>-<session>.lock and .sock

#include <string>

struct TDeskwatchPaths {
  std::string InstallTarget;
  std::string UpdaterPath;
  std::string SettingsDir;
  std::string ShortcutPath;
  std::string AutostartPath;
  std::string SessionLockPath;
  std::string SessionSocketPath;

  // Reads the environment (QStandardPaths); needs no application object.
  static TDeskwatchPaths FromEnvironment();
};

// The settings key of the monitor and the name of its file.
inline constexpr const char* kSettingsKey = "Software\\Zelkor\\Deskwatch";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kOldFileName = "Deskwatch.old";

// $XDG_SESSION_ID, else the display ($WAYLAND_DISPLAY, $DISPLAY), else "0";
// characters that cannot stand in a file name become "_".
std::string OwnSessionId();

// The folder part of Path with a trailing "/".
std::string FolderOf(const std::string& path);
