#pragma once
// Listens where the debug log sends this executable's records, in a private
// runtime folder of its own, and hands out their texts.

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "Debug.h"
#include "Utils.h"

class DebugViewer {
 public:
  DebugViewer() {
    char folder[] = "/tmp/zk-chan-debug-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    path_ = TDebugPipe::SocketPath(ExecutableName());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
      throw std::runtime_error("cannot listen on " + path_);
    DebugEnable();
  }
  ~DebugViewer() {
    close(fd_);
    unlink(path_.c_str());
    rmdir(folder_.c_str());
    unsetenv("XDG_RUNTIME_DIR");
  }
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;

  // The text of the next record, "" when none comes within timeout_ms.
  std::string Next(int timeout_ms = 1000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return std::string();
    std::string record(65536, '\0');
    ssize_t n = recv(fd_, record.data(), record.size(), 0);
    if (n < static_cast<ssize_t>(kDebugHeaderSize)) return std::string();
    return record.substr(kDebugHeaderSize, static_cast<size_t>(n) - kDebugHeaderSize);
  }

 private:
  std::string folder_, path_;
  int fd_ = -1;
};
