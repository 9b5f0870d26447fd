#pragma once
// Listens where the debug log sends this executable's records, in a private
// runtime folder of its own, and hands out their texts.

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "DatagramReceiver.h"
#include "Debug.h"
#include "Utils.h"

class DebugViewer {
 public:
  DebugViewer() {
    char folder[] = "/tmp/zk-chan-debug-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    std::string path = TDebugPipe::SocketPath(ExecutableName());
    if (!socket_.Bind(path)) throw std::runtime_error("cannot listen on " + path);
    DebugEnable();
  }
  ~DebugViewer() {
    socket_.Close();
    rmdir(folder_.c_str());
    unsetenv("XDG_RUNTIME_DIR");
  }
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;

  // The text of the next record, "" when none comes within timeout_ms.
  std::string Next(int timeout_ms = 1000) {
    std::string record = socket_.Receive(timeout_ms).value_or(std::string());
    if (record.size() < kDebugHeaderSize) return std::string();
    return record.substr(kDebugHeaderSize);
  }

 private:
  std::string folder_;
  plat::DatagramReceiver socket_;
};
