// The updater as real processes: the running monitor, the verified newer
// program in the updater's place, and the replacement of the installed file.

#include "Updater.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>

#include "DeskwatchProcess.h"
#include "SessionLock.h"
#include "UpgradeFile.h"
#include "VistaDialogs.h"
#include "Clock.h"

namespace {

using dwtest::ReadAll;

constexpr TFileVersion kBuilt{1, 0, 0, 1};
constexpr TUpgradeOffer kOffer{1, 1};

// Reads the installed file over and over while it is replaced; every read
// must be one whole file, the old or the new one.
class TReader {
 public:
  TReader(std::string path, std::string old_bytes, std::string new_bytes)
      : path_(std::move(path)), old_(std::move(old_bytes)), new_(std::move(new_bytes)), thread_([this] { Run(); }) {}
  ~TReader() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<int> olds{0}, news{0}, others{0};

 private:
  void Run() {
    while (!stop_) {
      std::string bytes = ReadAll(path_);
      if (bytes == old_)
        ++olds;
      else if (bytes == new_)
        ++news;
      else
        ++others;
    }
  }
  std::string path_, old_, new_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The names created, renamed to and deleted in a folder, in order.
class TFolderEvents {
 public:
  explicit TFolderEvents(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
  }
  ~TFolderEvents() { ::close(fd_); }
  std::vector<std::string> Read() {
    alignas(inotify_event) char buf[65536];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof(buf))) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        std::string kind = (e->mask & IN_CREATE) ? "create " : (e->mask & IN_MOVED_TO) ? "moved " : "delete ";
        if (e->len > 0 && e->name[0] != '.') events_.push_back(kind + e->name);
        p += sizeof(inotify_event) + e->len;
      }
    }
    return events_;
  }

 private:
  int fd_;
  std::vector<std::string> events_;
};

size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return i;
  return v.size();
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    dwtest::App();
    EXPECT_TRUE(viewer_.Bound());
    EXPECT_TRUE(updater_viewer_.Bound());
    old_bytes_ = ReadAll(ZK_DESKWATCH_EXE);
    std::filesystem::create_directories(home_.root + "/data/Deskwatch");
    ::chmod((home_.root + "/data/Deskwatch").c_str(), 0700);
    dwtest::WriteAll(home_.Target(), old_bytes_);
    home_.WriteSettings();
  }
  ~UpdaterTest() override {
    for (dwtest::TDebugViewer* v : {&viewer_, &updater_viewer_})
      for (const dwtest::TRecord& r : v->Records()) procs_.Own(r.Pid);
  }

  // A running copy other than Old, waited for; 0 when none came. Which
  // program it runs, the installed file says.
  uint32_t NewCopy(pid_t old) { return static_cast<uint32_t>(procs_.WaitForCopy(old, 120000)); }

  // The installed monitor runs; the updater waits for it, then the monitor
  // is told to close (as the upgrade hand-over does). Answers the updater's exit code.
  int RunUpdate(const std::string& new_bytes) {
    pid_t old = procs_.Start(home_.Target());
    EXPECT_TRUE(dwtest::WaitReal([&] { return TSessionLock::IsHeld(home_.LockPath()); }, 120000));
    std::string why;
    EXPECT_TRUE(StoreUpgradeFile(home_.Updater(), new_bytes, kOffer, kBuilt, &why)) << why;
    // The old copy may take longer to end than the updater's ten attempts
    // on a loaded machine; its question would wait for a click forever.
    pid_t updater = procs_.Start(home_.Updater(), {home_.Target()}, {"ZELKOR_UPDATER_ATTEMPTS=1000"});
    EXPECT_NE(updater_viewer_.WaitFor("Waiting for the running Deskwatch to end", updater).Pid, 0u);
    // While the old copy runs, nothing is replaced.
    EXPECT_EQ(procs_.Wait(updater, 0), -1);
    EXPECT_EQ(ReadAll(home_.Target()), old_bytes_);
    EXPECT_TRUE(TSessionLock::Send(home_.SocketPath(), "close", 5000));
    EXPECT_EQ(procs_.Wait(old, 120000), 0);
    old_pid_ = old;
    // It installs, starts the new copy and waits for it: with sanitizers on a
    // loaded machine a start alone may take a minute.
    return procs_.Wait(updater, 300000);
  }

  dwtest::TXdgHome home_;
  dwtest::TDebugViewer viewer_{"Deskwatch"};
  dwtest::TDebugViewer updater_viewer_{"DeskwatchUpdate"};
  dwtest::TProcesses procs_;
  std::string old_bytes_;
  pid_t old_pid_ = 0;
};

TEST_F(UpdaterTest, WaitsForTheRunningCopyAndReplacesTheFileWhole) {
  std::string new_bytes = dwtest::ProgramWithVersion(1, 1);
  std::string old_path = home_.root + "/data/Deskwatch/Deskwatch.old";
  TFolderEvents events(home_.root + "/data/Deskwatch");
  TReader reader(home_.Target(), old_bytes_, new_bytes);
  ASSERT_EQ(RunUpdate(new_bytes), 0);
  uint32_t fresh = NewCopy(old_pid_);
  EXPECT_NE(fresh, 0u);
  // A read of the (large) program may still be on the old file: let the
  // reader finish one whole read of the new one.
  EXPECT_TRUE(dwtest::WaitReal([&] { return reader.news > 0; }, 30000));
  reader.Stop();

  EXPECT_EQ(ReadAll(home_.Target()), new_bytes);
  EXPECT_EQ(dwtest::ModeOf(home_.Target()) & 022, 0u);
  EXPECT_TRUE(dwtest::WaitReal([&] { return !std::filesystem::exists(old_path); }, 30000));
  EXPECT_EQ(reader.others, 0);
  EXPECT_GT(reader.olds, 0);
  EXPECT_GT(reader.news, 0);
  // The old file was kept beside the new one until the new copy deleted it
  // at its start; the updater itself never deletes it.
  std::vector<std::string> seen = events.Read();
  size_t kept = IndexOf(seen, "create Deskwatch.old");
  size_t replaced = IndexOf(seen, "moved Deskwatch");
  size_t deleted = IndexOf(seen, "delete Deskwatch.old");
  ASSERT_LT(deleted, seen.size()) << ::testing::PrintToString(seen);
  EXPECT_LT(kept, replaced) << ::testing::PrintToString(seen);
  EXPECT_LT(replaced, deleted) << ::testing::PrintToString(seen);
  EXPECT_FALSE(updater_viewer_.Has("did not start"));
  EXPECT_TRUE(std::filesystem::exists(home_.Shortcut()));
}

TEST_F(UpdaterTest, ANewProgramThatCannotStartLeavesTheOldOneInstalledAndRunning) {
  // Verified (version, machine, whole file) and able to update, but it ends
  // at once when started as the monitor.
  std::string new_bytes = ReadAll(ZK_CRASHING_UPGRADE_EXE);
  ASSERT_EQ(RunUpdate(new_bytes), 0);
  EXPECT_TRUE(updater_viewer_.Has("did not start"));
  EXPECT_TRUE(updater_viewer_.Has("put back"));
  uint32_t restarted = NewCopy(old_pid_);
  EXPECT_NE(restarted, 0u);
  EXPECT_EQ(ReadAll(home_.Target()), old_bytes_);
  EXPECT_FALSE(std::filesystem::exists(home_.root + "/data/Deskwatch/Deskwatch.old"));
  EXPECT_TRUE(dwtest::WaitReal([&] { return TSessionLock::IsHeld(home_.LockPath()); }, 30000));
}

// The waits themselves, on the sped-up clock, in this process.
class UpdaterWaitTest : public ::testing::Test {
 protected:
  UpdaterWaitTest() {
    plat::Clock::SetSpeed(200);
    SetDialogHook([this](const TDialogRequest& r) {
      asked.push_back(r.Instruction.toStdString());
      return answers.empty() ? QMessageBox::Cancel : answers[asked.size() - 1];
    });
  }
  ~UpdaterWaitTest() override {
    SetDialogHook(nullptr);
    plat::Clock::SetSpeed(1);
  }
  QApplication& app_ = dwtest::App();
  dwtest::TXdgHome home_;
  std::vector<std::string> asked;
  std::vector<QMessageBox::StandardButton> answers;
};

TEST_F(UpdaterWaitTest, AfterTenAttemptsTheUserIsAskedAndRetryWaitsAgain) {
  TSessionLock running(home_.LockPath(), home_.SocketPath());
  ASSERT_TRUE(running.TryAcquire());
  answers = {QMessageBox::Retry, QMessageBox::Cancel};
  uint64_t start = plat::Clock::Milliseconds();
  EXPECT_FALSE(WaitForInstanceToEnd(home_.LockPath(), TUpdaterTiming{}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "One or more instances of Deskwatch has failed to terminate");
  // 500 ms, then ten steps of 1500 ms before each question.
  EXPECT_GE(plat::Clock::Milliseconds() - start, 500u + 2 * 10 * 1500u);
}

TEST_F(UpdaterWaitTest, AProgramThatCannotBeExecutedIsNotStarted) {
  std::string text = home_.root + "/dl/notes";
  dwtest::WriteAll(text, "not a program", 0644);
  std::string garbage = home_.root + "/dl/garbage";
  dwtest::WriteAll(garbage, "\x7f" "ELF garbage", 0755);
  pid_t pid = 0;
  for (const std::string& exe : {home_.root + "/dl/none", text, garbage})
    EXPECT_FALSE(DetachedStart()(exe, &pid)) << exe;
}

TEST_F(UpdaterWaitTest, NoWaitWhenNoMonitorRuns) {
  EXPECT_TRUE(WaitForInstanceToEnd(home_.LockPath(), TUpdaterTiming{}));
  EXPECT_TRUE(asked.empty());
}

TEST_F(UpdaterWaitTest, ReplacingKeepsTheOldFileUntilTheNewCopyRuns) {
  std::string target = home_.root + "/dl/Deskwatch";
  std::string old_path = home_.root + "/dl/Deskwatch.old";
  std::string source = home_.root + "/dl/new";
  dwtest::WriteAll(target, "old program");
  dwtest::WriteAll(source, "new program");
  std::string why;
  ASSERT_TRUE(ReplaceInstalledExe(source, target, old_path, &why)) << why;
  EXPECT_EQ(ReadAll(target), "new program");
  EXPECT_EQ(ReadAll(old_path), "old program");

  // The started copy deletes the old file: it runs.
  int starts = 0;
  auto starting = [&](const std::string&, pid_t* pid) {
    ++starts;
    if (pid != nullptr) *pid = getpid();
    ::unlink(old_path.c_str());
    return true;
  };
  EXPECT_TRUE(StartInstalled(target, old_path, starting, TUpdaterTiming{}));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ReadAll(target), "new program");

  // A copy that cannot be executed: the old one is put back and started.
  ASSERT_TRUE(ReplaceInstalledExe(source, target, old_path, &why)) << why;
  dwtest::WriteAll(old_path, "old program");
  std::vector<std::string> calls;
  auto failing = [&](const std::string& exe, pid_t*) {
    calls.push_back(ReadAll(exe));
    return calls.size() > 1;
  };
  EXPECT_FALSE(StartInstalled(target, old_path, failing, TUpdaterTiming{}));
  EXPECT_EQ(calls, (std::vector<std::string>{"new program", "old program"}));
  EXPECT_EQ(ReadAll(target), "old program");
  EXPECT_FALSE(std::filesystem::exists(old_path));

  // A source that cannot be read leaves the target as it was.
  EXPECT_FALSE(ReplaceInstalledExe(home_.root + "/dl/none", target, old_path, &why));
  EXPECT_NE(why.find("none"), std::string::npos) << why;
  EXPECT_EQ(ReadAll(target), "old program");
}

}  // namespace
