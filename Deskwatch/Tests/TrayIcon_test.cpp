// The notification-area icon on a real X display: Xvfb with the trayer tray
// host. Skipped where either program is not installed.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Main.h"
#include "TrayArea.h"

extern char** environ;

// Fontconfig keeps its configuration for the life of the process; X and GTK
// libraries keep their caches.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libxcb\nleak:libX11\nleak:libglib-2.0.so\nleak:libdbus-1\n";
}

namespace {

// A child process, ended by its id when the object goes.
class TChild {
 public:
  TChild(std::vector<std::string> args, int out_fd = -1) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 3);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

template <class Pred>
bool WaitQt(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(TrayIcon, ShowsInTheTrayHostAndCyclesOnAlarm) {
  const char* xvfb = "/usr/bin/Xvfb";
  const char* trayer = "/usr/bin/trayer";
  if (!std::filesystem::exists(xvfb) || !std::filesystem::exists(trayer)) GTEST_SKIP() << "Xvfb or trayer missing";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Xvfb picks a free display and writes its number to descriptor 3.
  TChild server({xvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, fds[1]);
  ::close(fds[1]);
  ASSERT_NE(server.Pid(), 0);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  TChild host({trayer, "--edge", "top", "--expand", "false", "--width", "10"});
  ASSERT_NE(host.Pid(), 0);

  static int argc = 1;
  static char name[] = "deskwatch_tray_test";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  ASSERT_TRUE(WaitQt([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000)) << "no tray host";
  {
    TMain main("/nonexistent/updater");
    ASSERT_FALSE(main.Tray().UsesFallback());
    ASSERT_NE(main.Tray().Icon(), nullptr);
    EXPECT_TRUE(main.Tray().Icon()->isVisible());
    EXPECT_EQ(main.Tray().Icon()->toolTip(), "Offline");
    main.SetOnline(true);
    main.SetAlarm(true, "Fire=http://plan", false);
    EXPECT_TRUE(main.Tray().Cycling());
    EXPECT_TRUE(main.Tray().Icon()->toolTip().contains("Fire"));
    int first = main.Tray().IconIndex();
    EXPECT_TRUE(WaitQt([&] { return main.Tray().IconIndex() != first; }, 5000)) << "the icons do not cycle";
  }
  app.reset();
}

}  // namespace
