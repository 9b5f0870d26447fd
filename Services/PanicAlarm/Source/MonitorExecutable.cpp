/*
 * Finds the served monitor file next to the running executable and reads the version to offer,
 * falling back to the default 0.0 whenever the file is missing or its version cannot be read.
 */
#include "MonitorExecutable.h"

#include <filesystem>

#include "Debug.h"
#include "FileVersion.h"
#include "Utils.h"

std::string DefaultMonitorExecutablePath() {
  std::filesystem::path exe(ExecutablePath());
  return (exe.parent_path() / "Deskwatch").string();
}

TOfferedVersion ReadOfferedVersion(const std::string& path, const std::function<void(const std::string&)>& warn) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    DebugWrite("Client exe is missing!");
    return {};
  }
  std::string why;
  std::optional<TFileVersion> version = ReadFileVersion(path, &why);
  if (!version) {
    // The reason, when ReadFileVersion gave one, is appended in parentheses.
    std::string text = "Version info not found in " + path + (why.empty() ? "" : " (" + why + ")");
    if (warn)
      warn(text);
    else
      DebugWrite(text);
    return {};
  }
  return {version->Major, version->Minor};
}
