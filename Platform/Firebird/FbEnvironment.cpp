#include "FbEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "FbError.h"

namespace plat {

namespace {

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::mutex g_env_mutex;
std::string g_root;  // the root chosen by the first Use

}  // namespace

std::string FbEnvironment::InstalledMessageDir() {
  static const char* const kDirs[] = {
      "/usr/lib/x86_64-linux-gnu/firebird/3.0",
      "/usr/lib/aarch64-linux-gnu/firebird/3.0",
      "/usr/lib/firebird/3.0",
      "/opt/firebird",
  };
  for (const char* dir : kDirs)
    if (IsFile(std::string(dir) + "/firebird.msg")) return dir;
  return "";
}

void FbEnvironment::Use(const std::string& config_dir, const std::string& lock_dir) {
  std::lock_guard<std::mutex> guard(g_env_mutex);
  if (!g_root.empty()) {
    if (g_root == config_dir) return;
    throw EFbError("Firebird configuration already set to \"" + g_root + "\"; cannot switch to \"" +
                    config_dir + "\" in the same process");
  }
  if (!IsDir(config_dir)) throw EFbError("Firebird configuration folder \"" + config_dir + "\" not found");
  if (!IsFile(config_dir + "/firebird.conf"))
    throw EFbError("Firebird configuration folder \"" + config_dir + "\" has no firebird.conf");
  if (!IsDir(lock_dir) && ::mkdir(lock_dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw EFbError("Cannot create Firebird lock folder \"" + lock_dir + "\": " + std::strerror(errno));
  ::setenv("FIREBIRD", config_dir.c_str(), 1);
  ::setenv("FIREBIRD_LOCK", lock_dir.c_str(), 1);
  if (!IsFile(config_dir + "/firebird.msg")) {
    std::string msg = InstalledMessageDir();
    if (!msg.empty()) ::setenv("FIREBIRD_MSG", msg.c_str(), 1);
  }
  g_root = config_dir;
}

}  // namespace plat
