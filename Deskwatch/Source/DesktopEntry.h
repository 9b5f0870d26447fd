#pragma once
// Desktop Entry files: the programs shortcut and the autostart entry (the
// session's "Run" value) of the monitor.

#include <string>

// One argument of an Exec key, quoted by the Desktop Entry rules: inside
// double quotes, with '"', '`', '$' and '\' escaped by a backslash and '%'
// doubled; then the backslashes doubled again for the string value.
std::string DesktopExecArg(const std::string& arg);

// The text of an application entry that starts Exe (no arguments) in its folder.
std::string DesktopEntryText(const std::string& name, const std::string& exe);

// Writes the entry at Path atomically (mode 0644, folders created 0700).
// Throws plat::RegistryError with the reason.
void WriteDesktopEntry(const std::string& path, const std::string& name, const std::string& exe);

// The programs shortcut: written only when there is none yet; failures are
// logged, the start goes on.
void CreateProgramsShortcut(const std::string& link_path, const std::string& exe, const std::string& name);
