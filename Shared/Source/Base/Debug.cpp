#include "Debug.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Swallowed.h"
#include "Utils.h"

namespace {

// How long a message may wait for a viewer whose queue is full.
constexpr int kBusyViewerWaitMs = 50;

// True when path is a folder of ours that nobody else may write.
bool PrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

double NowLocalDateTime() {
  using namespace std::chrono;
  auto now = system_clock::now();
  time_t secs = system_clock::to_time_t(now);
  struct tm local;
  localtime_r(&secs, &local);
  double micros = static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count());
  double local_secs = micros / 1e6 + static_cast<double>(local.tm_gmtoff);
  return local_secs / 86400.0 + 25569.0;  // 1970-01-01 is day 25569
}

TDebugPipe::~TDebugPipe() { SetEnabled(false); }

void TDebugPipe::SetEnabled(bool enabled) {
  TMutexLock lock(mutex_);
  if (enabled == enabled_.load()) return;
  if (enabled) {
    CloseLocked();
    exe_name_ = ExecutableName();
    pid_ = static_cast<uint32_t>(getpid());
  } else {
    CloseLocked();
  }
  enabled_.store(enabled);
}

void TDebugPipe::CloseLocked() {
  socket_.Close();
}

std::string TDebugPipe::RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0') return PrivateFolder(xdg) ? std::string(xdg) : std::string();
  std::string uid = std::to_string(geteuid());
  std::string run_user = "/run/user/" + uid;
  if (PrivateFolder(run_user)) return run_user;
  std::string tmp = "/tmp/zelkor-" + uid;
  if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return PrivateFolder(tmp) ? tmp : std::string();
}

std::string TDebugPipe::SocketPath(const std::string& exe_name) {
  std::string folder = RuntimeFolder();
  if (folder.empty()) return std::string();
  return folder + "/DebugPipe" + exe_name;
}

std::string TDebugPipe::BuildRecord(double date_time, uint32_t pid, uint32_t tid, const std::string& text) {
  std::string record;
  record.reserve(kDebugHeaderSize + text.size());
  uint64_t bits;
  static_assert(sizeof(bits) == sizeof(date_time));
  std::memcpy(&bits, &date_time, sizeof(bits));
  PutLE(record, bits, 8);
  PutLE(record, pid, 4);
  PutLE(record, tid, 4);
  PutLE(record, static_cast<uint32_t>(text.size()), 4);
  PutLE(record, 0, 4);  // filler
  record += text;
  return record;
}

void TDebugPipe::Write(const std::string& text) {
  if (!Enabled()) return;
  uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
  TMutexLock lock(mutex_);
  if (!enabled_.load()) return;
  std::string record = BuildRecord(NowLocalDateTime(), pid_, tid, text);
  // Nobody listening: the message is dropped. A viewer that is behind gets
  // a moment, then loses this one message; one that went away is looked for
  // again with the next message.
  if (!socket_.Connected() && !socket_.Connect(SocketPath(exe_name_))) return;
  socket_.Send(record, kBusyViewerWaitMs);
}

TDebugPipe& DebugPipe() {
  static TDebugPipe pipe;
  return pipe;
}

void DebugWrite(const std::string& text) { DebugPipe().Write(text); }

void DebugWriteFmt(const char* fmt, ...) {
  if (!DebugPipe().Enabled()) return;
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  DebugWrite(text);
}

void DebugEnable() {
  DebugPipe().SetEnabled(true);
  // What cleanup code had to swallow shows up beside everything else.
  plat::SetSwallowedSink([](const std::string& text) { DebugWrite("Swallowed: " + text); });
}
