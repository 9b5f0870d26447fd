#pragma once
// Maps a port number to a device path, so that "port 1" names /dev/ttyS0 on a
// real machine and a pseudo-terminal link in a test.

#include <string>

namespace plat {

// Environment variable that overrides the default pattern.
inline constexpr const char* kSerialDeviceEnv = "ZELKOR_SERIAL_DEVICE";
inline constexpr const char* kDefaultSerialPattern = "/dev/ttyS{index}";

// Device path of a port. In the pattern "{port}" stands for the port number and
// "{index}" for the port number minus one. An empty pattern falls back to the
// environment variable, then to kDefaultSerialPattern.
std::string SerialDeviceName(int port, const std::string& pattern = std::string());

}  // namespace plat
