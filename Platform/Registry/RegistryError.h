#pragma once
// The one error the settings store raises: a file that cannot be read, parsed
// or written, or a value of the wrong kind. The text names the file.

#include <stdexcept>
#include <string>

namespace plat {

class RegistryError : public std::runtime_error {
 public:
  explicit RegistryError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace plat
