#pragma once
// The start from anywhere but the install target (a download folder, a
// share): the program installs itself for the user and starts the installed
// copy.

#include <string>

#include "DeskwatchPaths.h"
#include "Updater.h"

// Copies "erStationIdent" and "erServerAddress" from section "Settings" of
// the INI file at Path, each when there, into the stored settings (created
// when missing). Failures are logged; the install goes on.
void ImportIniSettings(const std::string& path, const std::string& settings_dir);

// False when this process runs from the install target (the same file, by
// device and inode, however it was started). Otherwise: imports the ".ini"
// beside the program, creates the install folder (0700), closes the
// session's running monitor (bounded wait, then Retry/Cancel), installs this
// program over the target, writes the programs shortcut, starts the
// installed copy and answers true: this process must end.
bool InstallAndRelaunch(const TDeskwatchPaths& paths, const TUpdaterTiming& timing = {},
                        const TStartProgram& start = DetachedStart());
