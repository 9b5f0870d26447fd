#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RegistryError.h"
#include "ScopeGuard.h"

namespace plat {

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw RegistryError(SystemError("Cannot write", path));
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void MakeFolders(const std::string& dir) {
  if (dir.empty()) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw RegistryError("Cannot write: " + dir + " is not a folder");
    return;
  }
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(dir.substr(0, slash));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw RegistryError(SystemError("Cannot create folder", dir));
}

void WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmp = dir + "/." + base + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) throw RegistryError(SystemError("Cannot write in", dir));
  {
    plat::OnFailure undo("Undoing WriteFileAtomic", [&] {
      if (fd >= 0) ::close(fd);
      ::unlink(tmp.c_str());
    });
    WriteAll(fd, bytes, path);
    if (::fchmod(fd, mode) != 0) throw RegistryError(SystemError("Cannot set the mode of", path));
    if (::fsync(fd) != 0) throw RegistryError(SystemError("Cannot write", path));
    if (::close(fd) != 0) {
      fd = -1;
      throw RegistryError(SystemError("Cannot write", path));
    }
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) throw RegistryError(SystemError("Cannot replace", path));
  }
  // Make the rename itself durable; the file is in place already, so a
  // failure here is not worth failing the write for.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace plat
