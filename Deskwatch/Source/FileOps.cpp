#include "FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "AtomicFile.h"
#include "Clock.h"
#include "Exceptions.h"
#include "RegistryError.h"

namespace {

std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool DeleteFileWithRetry(const std::string& path) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    plat::Clock::SleepMs(500);
  }
  return false;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void MakePrivateFolder(const std::string& path) {
  try {
    plat::MakeFolders(path);
  } catch (const plat::RegistryError& e) {
    throw Exception(e.what());
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) throw Exception(Reason("Cannot read folder", path));
  if (!S_ISDIR(st.st_mode)) throw Exception("Not a folder: " + path);
  if (st.st_uid != ::geteuid()) throw Exception("Folder " + path + " belongs to another user");
  if ((st.st_mode & 022) != 0 && ::chmod(path.c_str(), st.st_mode & 07777 & ~022) != 0)
    throw Exception(Reason("Cannot protect folder", path));
}

std::string ReadWholeFile(const std::string& path, uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(Reason("Cannot open", path));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = Reason("Cannot read", path);
      ::close(fd);
      throw Exception(why);
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      throw Exception("File too large: " + path);
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return false;
  char state = line[paren + 2];
  return state != 'Z' && state != 'X';
}
