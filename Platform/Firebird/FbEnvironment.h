#pragma once
// Where the embedded engine finds its configuration. The client library
// reads FIREBIRD, FIREBIRD_LOCK and FIREBIRD_MSG once, at its first use in the
// process, so Use runs before any attachment is opened.

#include <string>

namespace plat {

class FbEnvironment {
 public:
  // Makes config_dir (firebird.conf, databases.conf) the engine's root and
  // lock_dir its lock folder (created with mode 0700 when missing, so that a
  // non-root user owns it). The message file comes from config_dir when it
  // holds one, else from the installed engine. Raises EFbError when a folder
  // is missing or cannot be made, or when the library was started already
  // with another root.
  static void Use(const std::string& config_dir, const std::string& lock_dir);

  // The folder of the installed engine's firebird.msg, or empty.
  static std::string InstalledMessageDir();
};

}  // namespace plat
