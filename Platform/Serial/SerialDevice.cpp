#include "SerialDevice.h"

#include <cstdlib>

namespace plat {
namespace {

void ReplaceAll(std::string& text, const std::string& token, const std::string& value) {
  for (size_t pos = text.find(token); pos != std::string::npos; pos = text.find(token, pos + value.size()))
    text.replace(pos, token.size(), value);
}

}  // namespace

std::string SerialDeviceName(int port, const std::string& pattern) {
  std::string name = pattern;
  if (name.empty()) {
    const char* env = std::getenv(kSerialDeviceEnv);
    name = env != nullptr && *env != '\0' ? env : kDefaultSerialPattern;
  }
  ReplaceAll(name, "{port}", std::to_string(port));
  ReplaceAll(name, "{index}", std::to_string(port - 1));
  return name;
}

}  // namespace plat
