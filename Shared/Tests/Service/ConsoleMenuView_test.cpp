// The setup menu on a real terminal: this test binary runs itself inside a
// private tmux server, types into the menu and reads the screen tmux shows.

#include "ConsoleMenuView.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

#include "SetupTestSupport.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Tmux {
 public:
  explicit Tmux(const std::string& dir) : socket_(dir + "/tmux.sock") {}
  ~Tmux() { Shell(Base() + " kill-server 2>/dev/null"); }

  bool Start(const std::string& command) {
    Shell(Base() + " -f /dev/null new-session -d -x 80 -y 25 " + Quote(command) + " 2>&1");
    return Shell(Base() + " has-session 2>&1").empty();
  }
  void Keys(const std::string& keys) { Shell(Base() + " send-keys " + keys); }
  std::string Screen() { return Shell(Base() + " capture-pane -p 2>/dev/null"); }
  // Polls the screen for Text; bounded at 10 s.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string Base() const { return "tmux -S " + Quote(socket_); }
  std::string socket_;
};

// Inside tmux this binary is the menu program: with ZK_MENU_CHILD set it runs
// the setup menu on the terminal and ends before any test runs.
const bool kMenuChild = [] {
  const char* dir = std::getenv("ZK_MENU_CHILD");
  if (!dir) return false;
  {
    TestSetup setup;
    setup.LoadSetup();
    setup.IsServiceInstalledHook = [](const std::string&) { return false; };
    setup.ShowSetupMenu();
  }
  std::ofstream(std::string(dir) + "/done") << "closed\n";
  std::exit(0);
}();

TEST(ConsoleMenuView, EditsAndSavesOnARealTerminal) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  SettingsFolder folder;
  Tmux tmux(folder.path);
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string command = "env ZK_MENU_CHILD=" + Quote(folder.path) + " ZELKOR_CONFIG_DIR=" + Quote(folder.path) +
                        " " + Quote(self);
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(tmux.WaitFor("Core service address:")) << tmux.Screen();
  std::string screen = tmux.Screen();
  EXPECT_NE(screen.find("   >Core service address:      127.0.0.1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("     Install service"), std::string::npos) << screen;

  // Port: clear (Ctrl+U), an invalid value that cannot be left, then a valid one.
  tmux.Keys("Down C-u 7 0 0 0 0 Down");
  tmux.Keys("BSpace BSpace BSpace BSpace BSpace 4 8 0 0 Down");
  ASSERT_TRUE(tmux.WaitFor(">Core service password:")) << tmux.Screen();
  // Debug mode on, Clients mode Dynamic, then "Save and exit".
  tmux.Keys("Down Down Down Down Down Down x Down Down Enter Down Enter");
  ASSERT_TRUE(tmux.WaitFor("Dynamic")) << tmux.Screen();
  tmux.Keys("NPage Up Enter");
  for (int i = 0; i < 200 && !std::filesystem::exists(folder.path + "/done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(folder.path + "/done")) << tmux.Screen();

  TestSetup saved;
  saved.LoadSetup();
  EXPECT_EQ(saved.CorePort, 4800);
  EXPECT_TRUE(saved.DebugModeSetting);
  EXPECT_EQ(saved.ClientsMode, 1);
}

}  // namespace
