#pragma once
// The desktop monitor program that the service offers at login and serves on
// Upgrade: the file "Deskwatch" in the service's own folder, whose version is
// the ELF version note the build embeds in it.

#include <cstdint>
#include <functional>
#include <string>

struct TOfferedVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
};

// The folder of the running executable + "Deskwatch".
std::string DefaultMonitorExecutablePath();

// The version to offer: 0.0 when the file is missing (debug log "Client exe
// is missing!") and also when its version cannot be read, which Warn reports
// as "Version info not found in <path>": one bad file must not lock every
// monitor out.
TOfferedVersion ReadOfferedVersion(const std::string& path, const std::function<void(const std::string&)>& warn);
