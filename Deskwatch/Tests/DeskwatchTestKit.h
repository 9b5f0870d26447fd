#pragma once
// Helpers of the monitor's tests: the Qt application (offscreen), a private
// folder with the XDG places, a debug log viewer, and copies of the built
// Deskwatch program with another version note.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Debug.h"

#ifndef ZK_DESKWATCH_EXE
#error "ZK_DESKWATCH_EXE must name the Deskwatch executable"
#endif

// Fontconfig keeps its configuration for the life of the process; that is
// not a leak of ours. (A test that links the Firebird layer gets that layer's
// suppressions instead and defines ZK_LSAN_SUPPRESSIONS_ELSEWHERE.)
#ifndef ZK_LSAN_SUPPRESSIONS_ELSEWHERE
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

namespace dwtest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "deskwatch_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes, mode_t mode = 0755) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

inline ino_t InodeOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

// The built program's bytes with its version note set to Major.Minor.
inline std::string ProgramWithVersion(uint16_t major, uint16_t minor) {
  std::string image = ReadAll(ZK_DESKWATCH_EXE);
  static const char kHeader[] = "\x07\0\0\0\x08\0\0\0\x01\0\0\0Zelkor\0\0";
  std::string header(kHeader, sizeof(kHeader) - 1);
  size_t at = image.find(header);
  if (at == std::string::npos || image.find(header, at + 1) != std::string::npos) return std::string();
  at += header.size();
  image[at] = static_cast<char>(major & 0xff);
  image[at + 1] = static_cast<char>(major >> 8);
  image[at + 2] = static_cast<char>(minor & 0xff);
  image[at + 3] = static_cast<char>(minor >> 8);
  return image;
}

// A fresh folder with the XDG places of one user; the process's environment
// points at it while the object lives, so started programs use it too.
class TXdgHome {
 public:
  TXdgHome() {
    char templ[] = "/tmp/dwtestXXXXXX";
    root = ::mkdtemp(templ);
    for (const char* sub : {"data", "config", "cache", "run", "dl"})
      std::filesystem::create_directories(root + "/" + sub);
    ::chmod((root + "/run").c_str(), 0700);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_SESSION_ID", "s1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ~TXdgHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string Target() const { return root + "/data/Deskwatch/Deskwatch"; }
  std::string Updater() const { return root + "/cache/Deskwatch/DeskwatchUpdate"; }
  std::string Settings() const { return root + "/config/Zelkor/Deskwatch.conf"; }
  std::string SettingsDir() const { return root + "/config/Zelkor"; }
  std::string Autostart() const { return root + "/config/autostart/Deskwatch.desktop"; }
  std::string Shortcut() const { return root + "/data/applications/Deskwatch.desktop"; }
  std::string LockPath(const std::string& session = "s1") const {
    return root + "/run/ZKDeskwatch-" + std::to_string(getuid()) + "-" + session + ".lock";
  }
  std::string SocketPath(const std::string& session = "s1") const {
    return root + "/run/ZKDeskwatch-" + std::to_string(getuid()) + "-" + session + ".sock";
  }
  // A settings file as a monitor that ran before leaves it.
  void WriteSettings(const std::string& server = "127.0.0.1", const std::string& station = "1") const {
    std::filesystem::create_directories(SettingsDir());
    WriteAll(Settings(), "Version=24.11.28\n[Settings]\nerServerAddress=" + server + "\nerStationIdent=" + station + "\n",
             0600);
  }

  std::string root;
};

// One debug log record.
struct TRecord {
  uint32_t Pid = 0;
  std::string Text;
};

// A debug log viewer for the programs named Exe (bound before they start).
// Keeps every record it reads. A thread of its own reads all the time: the
// programs drop a record that waits 50 ms for a viewer whose queue (ten
// records) is full. Even so a record can be lost while this process is held
// off the processor; a test waits on a record only where the step leaves no
// other trace, and on the trace itself where it does.
class TDebugViewer {
 public:
  explicit TDebugViewer(const std::string& exe) : path_(TDebugPipe::SocketPath(exe)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    ::unlink(path_.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (bound_ && ::pipe2(wake_, O_CLOEXEC) == 0) reader_ = std::thread([this] { ReadAll(); });
  }
  ~TDebugViewer() {
    if (reader_.joinable()) {
      char stop = 1;
      (void)!::write(wake_[1], &stop, 1);
      reader_.join();
      ::close(wake_[0]);
      ::close(wake_[1]);
    }
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  TDebugViewer(const TDebugViewer&) = delete;
  TDebugViewer& operator=(const TDebugViewer&) = delete;
  bool Bound() const { return bound_; }

  // Waits (bounded, real time) for a record whose text contains Part, from
  // Pid when not 0; answers it, or a record with Pid 0 on time-out.
  TRecord WaitFor(const std::string& part, uint32_t pid = 0, int timeout_ms = 30000) {
    TRecord found;
    std::unique_lock<std::mutex> lock(mu_);
    size_t seen = 0;
    arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (; seen < records_.size(); ++seen)
        if (Matches(records_[seen], part, pid)) {
          found = records_[seen];
          return true;
        }
      return false;
    });
    return found;
  }
  // Every record read so far.
  std::vector<TRecord> Records() {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
  }
  bool Has(const std::string& part, uint32_t pid = 0) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const TRecord& r : records_)
      if (Matches(r, part, pid)) return true;
    return false;
  }

 private:
  static bool Matches(const TRecord& r, const std::string& part, uint32_t pid) {
    return r.Text.find(part) != std::string::npos && (pid == 0 || r.Pid == pid);
  }

  // The reader thread: until the wake pipe says stop.
  void ReadAll() {
    std::string buf(65536, '\0');
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < static_cast<ssize_t>(kDebugHeaderSize)) continue;
      TRecord r;
      std::memcpy(&r.Pid, buf.data() + 8, 4);
      int32_t len = 0;
      std::memcpy(&len, buf.data() + 16, 4);
      r.Text = buf.substr(kDebugHeaderSize, static_cast<size_t>(len));
      std::lock_guard<std::mutex> lock(mu_);
      records_.push_back(std::move(r));
      arrived_.notify_all();
    }
  }

  std::string path_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  bool bound_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<TRecord> records_;  // guarded by mu_
};

// Waits (bounded, real time) until Pred holds.
template <class Pred>
bool WaitReal(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs the Qt event loop until Pred holds (bounded, real time).
template <class Pred>
bool WaitQt(Pred pred, int ms = 20000) {
  return WaitReal(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
      },
      ms);
}

}  // namespace dwtest
