// The program's start roles as real processes: install from a download
// folder, one monitor per session, and the hand-over between copies.

#include "Startup.h"

#include <gtest/gtest.h>

#include "DeskwatchProcess.h"
#include "SessionLock.h"

namespace {

using dwtest::ReadAll;

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    dwtest::App();
    EXPECT_TRUE(viewer_.Bound());
  }
  ~StartupTest() override {
    for (const dwtest::TRecord& r : viewer_.Records()) procs_.Own(r.Pid);
  }

  std::string Download() {
    std::string path = home_.root + "/dl/Deskwatch";
    dwtest::WriteAll(path, ReadAll(ZK_DESKWATCH_EXE));
    return path;
  }
  // An installed copy, started by the test; answers its process id.
  pid_t StartInstalled(const std::string& session = "s1") {
    if (!std::filesystem::exists(home_.Target())) {
      std::filesystem::create_directories(home_.root + "/data/Deskwatch");
      ::chmod((home_.root + "/data/Deskwatch").c_str(), 0700);
      dwtest::WriteAll(home_.Target(), ReadAll(ZK_DESKWATCH_EXE));
      home_.WriteSettings();
    }
    pid_t pid = procs_.Start(home_.Target(), {}, {"XDG_SESSION_ID=" + session});
    // Running: it holds its session.
    EXPECT_TRUE(dwtest::WaitReal([&] { return TSessionLock::IsHeld(home_.LockPath(session)); }, 120000));
    EXPECT_EQ(procs_.Wait(pid, 0), -1);
    return pid;
  }

  // The process id of a running copy other than Old, waited for; 0 when none came.
  uint32_t NewCopy(pid_t old) { return static_cast<uint32_t>(procs_.WaitForCopy(old, 120000)); }

  dwtest::TXdgHome home_;
  dwtest::TDebugViewer viewer_{"Deskwatch"};
  dwtest::TProcesses procs_;
};

TEST_F(StartupTest, InstallsFromADownloadFolderAndStartsTheCopy) {
  std::string download = Download();
  dwtest::WriteAll(home_.root + "/dl/Deskwatch.ini", "[Settings]\nerServerAddress=10.9.8.7\nerStationIdent=42\n", 0644);
  // A folder left open to everybody is closed.
  std::filesystem::create_directories(home_.root + "/data/Deskwatch");
  ::chmod((home_.root + "/data/Deskwatch").c_str(), 0777);

  pid_t installer = procs_.Start(download);
  ASSERT_EQ(procs_.Wait(installer, 30000), 0);
  pid_t running = procs_.WaitForCopy(installer, 120000);
  ASSERT_NE(running, 0);
  EXPECT_TRUE(dwtest::WaitReal([&] { return TSessionLock::IsHeld(home_.LockPath()); }, 120000));

  EXPECT_EQ(ReadAll(home_.Target()), ReadAll(download));
  EXPECT_EQ(dwtest::ModeOf(home_.Target()) & 022, 0u);
  EXPECT_EQ(dwtest::ModeOf(home_.root + "/data/Deskwatch") & 022, 0u);
  EXPECT_FALSE(std::filesystem::exists(home_.root + "/data/Deskwatch/Deskwatch.old"));
  std::string shortcut = ReadAll(home_.Shortcut());
  EXPECT_NE(shortcut.find("Exec=\"" + home_.Target() + "\"\n"), std::string::npos) << shortcut;
  EXPECT_EQ(dwtest::ModeOf(home_.Shortcut()) & 022, 0u);
  std::string settings = ReadAll(home_.Settings());
  EXPECT_NE(settings.find("erServerAddress=10.9.8.7"), std::string::npos) << settings;
  EXPECT_NE(settings.find("erStationIdent=42"), std::string::npos) << settings;
  EXPECT_EQ(dwtest::ModeOf(home_.Settings()), 0600u);

  // Started through a link to the installed file, it is the installed copy:
  // nothing is installed again, the running monitor is woken.
  std::string link = home_.root + "/dl/deskwatch-link";
  ASSERT_EQ(::symlink(home_.Target().c_str(), link.c_str()), 0);
  ino_t installed = dwtest::InodeOf(home_.Target());
  pid_t again = procs_.Start(link);
  EXPECT_EQ(procs_.Wait(again, 30000), 0);
  EXPECT_NE(viewer_.WaitFor("Main window shown", static_cast<uint32_t>(running)).Pid, 0u);
  EXPECT_EQ(dwtest::InodeOf(home_.Target()), installed);
}

TEST_F(StartupTest, ASecondStartShowsTheFirstAndAnotherSessionRunsBeside) {
  pid_t first = StartInstalled();
  EXPECT_FALSE(viewer_.Has("Main window shown"));

  pid_t second = procs_.Start(home_.Target());
  EXPECT_EQ(procs_.Wait(second, 30000), 0);
  EXPECT_NE(viewer_.WaitFor("Main window shown", first).Pid, 0u);
  EXPECT_FALSE(viewer_.Has("running", second));

  pid_t other = StartInstalled("s2");
  EXPECT_NE(other, first);
  EXPECT_EQ(procs_.Wait(other, 0), -1);
  EXPECT_TRUE(TSessionLock::IsHeld(home_.LockPath("s1")));
  EXPECT_TRUE(TSessionLock::IsHeld(home_.LockPath("s2")));
}

TEST_F(StartupTest, AnInstallClosesTheRunningCopyFirst) {
  pid_t old = StartInstalled();
  pid_t installer = procs_.Start(Download());
  EXPECT_NE(viewer_.WaitFor("Asked to close by another start", old).Pid, 0u);
  EXPECT_EQ(procs_.Wait(old, 30000), 0);
  EXPECT_EQ(procs_.Wait(installer, 30000), 0);
  EXPECT_NE(NewCopy(old), 0u);
  EXPECT_TRUE(TSessionLock::IsHeld(home_.LockPath()));
}

TEST_F(StartupTest, ACopyThatDoesNotCloseEndsTheWaitWithTheQuestion) {
  pid_t old = StartInstalled();
  ASSERT_EQ(::kill(old, SIGSTOP), 0);
  pid_t installer = procs_.Start(Download());
  dwtest::TRecord asked =
      viewer_.WaitFor("Dialog \"Deskwatch update\": One or more instances of Deskwatch has failed to terminate",
                      installer, 60000);
  EXPECT_EQ(asked.Pid, static_cast<uint32_t>(installer));
  // Nothing was replaced while the old copy held the session.
  EXPECT_EQ(ReadAll(home_.Target()), ReadAll(ZK_DESKWATCH_EXE));
  EXPECT_FALSE(std::filesystem::exists(home_.root + "/data/Deskwatch/Deskwatch.old"));
}

}  // namespace
