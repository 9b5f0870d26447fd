#pragma once
// Replacing the installed program: the updater mode of the executable, and
// the replace-start-confirm step that the installer shares with it.
//
// The installed file is never seen half written: the new image goes to a
// temporary file beside it, is synced and renamed over it. The previous file
// stays as "Deskwatch.old" beside it until the new copy has started (its
// first act is to delete that file); a copy that cannot start is replaced by
// the old file again, which is started instead.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "DeskwatchPaths.h"

struct TUpdaterTiming {
  uint32_t FirstWaitMs = 500;   // before the first look at the session lock
  uint32_t StepMs = 1500;       // between attempts
  int Attempts = 10;            // then the user is asked: Retry or Cancel
  uint32_t ConfirmMs = 30000;   // for a started copy to delete "Deskwatch.old"

  // The defaults; tests that run the updater on a busy machine move the
  // question out of their way with ZELKOR_UPDATER_ATTEMPTS (1 to 100000).
  static TUpdaterTiming FromEnvironment();
};

// Starts a program detached in its folder, without a shell; false when it
// could not be executed. *Pid gets its process id.
using TStartProgram = std::function<bool(const std::string& exe, pid_t* pid)>;
TStartProgram DetachedStart();

// Writes the program image at Source over Target as described above;
// Target's previous file becomes OldPath (a link, so Target stays whole).
// False with *why on failure; Target is then unchanged.
bool ReplaceInstalledExe(const std::string& source, const std::string& target, const std::string& old_path,
                         std::string* why);

// Starts Target and waits (bounded) until it has deleted OldPath. When it
// could not start, or ended before that, OldPath is renamed back over Target
// and started; false then.
bool StartInstalled(const std::string& target, const std::string& old_path, const TStartProgram& start,
                    const TUpdaterTiming& timing);

// Waits until no process holds the session lock at LockPath: after
// FirstWaitMs, then every StepMs; after Attempts the user is asked to close
// Deskwatch (Retry waits again). False when the user cancelled.
bool WaitForInstanceToEnd(const std::string& lock_path, const TUpdaterTiming& timing);

// Deletes the running program's "Deskwatch.old" (which tells an updater that
// this copy runs) and a left-over updater. When this process is the updater
// (its image is UpdaterPath), replaces the program named by argument 1 once
// the session's monitor has ended, starts it and answers true: the process
// must end then. False for every other start.
bool RunUpdaterMode(const TDeskwatchPaths& paths, const TUpdaterTiming& timing = {},
                    const TStartProgram& start = DetachedStart());
