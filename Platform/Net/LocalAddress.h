#pragma once
// The address of a local (AF_UNIX) socket at a path; layer internal.

#include <sys/un.h>

#include <cstring>
#include <string>

namespace plat {

// False when Path is empty or does not fit the address.
inline bool MakeLocalAddress(const std::string& path, sockaddr_un& out) {
  out = sockaddr_un{};
  out.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(out.sun_path)) return false;
  std::memcpy(out.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace plat
