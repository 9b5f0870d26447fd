// The notification-area icon on a real X display: Xvfb with the trayer tray
// host. Skipped where either program is not installed.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWindow>
#include <chrono>
#include <cstring>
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

// Waits (bounded, real time) until Pred holds.
template <class Pred>
bool WaitReal(Pred pred, int ms = 120000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs the Qt event loop until Pred holds (bounded, real time).
template <class Pred>
bool WaitQt(Pred pred, int ms = 120000) {
  return WaitReal(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
      },
      ms);
}

// Waits (bounded) until the display's tray selection has an owner. The
// application starts only then: a tray host that announces itself to a
// running application makes Qt dock its icons anew, which takes down their
// balloons.
bool WaitForTrayHost() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool owned = false;
  const char* name = "_NET_SYSTEM_TRAY_S0";
  xcb_intern_atom_reply_t* atom =
      xcb_connection_has_error(c) != 0
          ? nullptr
          : xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (atom != nullptr) {
    owned = WaitReal([&] {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      const bool found = owner != nullptr && owner->owner != XCB_NONE;
      free(owner);
      return found;
    });
    free(atom);
  }
  xcb_disconnect(c);
  return owned;
}

// The X server's map state of Window, asked on a connection of our own.
int MapState(WId window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  int state = -1;
  if (xcb_connection_has_error(c) == 0) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), nullptr);
    if (a != nullptr) state = a->map_state;
    free(a);
  }
  xcb_disconnect(c);
  return state;
}

// Qt's own top-level widgets by class: the icon in the tray host
// ("QSystemTrayIconSys") and its balloon ("QBalloonTip").
QWidget* ShownWidget(const char* class_name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qstrcmp(w->metaObject()->className(), class_name) == 0) return w;
  return nullptr;
}

QString BalloonText() {
  QString text;
  if (QWidget* balloon = ShownWidget("QBalloonTip"))
    for (QLabel* label : balloon->findChildren<QLabel*>()) text += label->text() + "\n";
  return text;
}

// A left click in the middle of W, as the X server delivers it.
void Click(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// One X display with a tray host, and the application, for every test here.
class TrayIconTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* xvfb = "/usr/bin/Xvfb";
    const char* trayer = "/usr/bin/trayer";
    if (!std::filesystem::exists(xvfb) || !std::filesystem::exists(trayer)) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    // Xvfb picks a free display and writes its number to descriptor 3. It
    // must not reset when its first client leaves: the tray host may be
    // connecting just then.
    server_ = new TChild({xvfb, "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24"},
                         fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (server_->Pid() == 0 || number.empty()) return;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    host_ = new TChild({trayer, "--edge", "top", "--expand", "false", "--width", "10"});
    if (host_->Pid() == 0 || !WaitForTrayHost()) return;
    static int argc = 1;
    static char name[] = "deskwatch_tray_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    delete host_;
    delete server_;
    app_ = nullptr;
    host_ = server_ = nullptr;
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "Xvfb or trayer missing";
    ASSERT_NE(app_, nullptr) << "Xvfb or the tray host did not start";
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host";
  }

  static inline TChild* server_ = nullptr;
  static inline TChild* host_ = nullptr;
  static inline QApplication* app_ = nullptr;
};

TEST_F(TrayIconTest, ShowsInTheTrayHostAndCyclesOnAlarm) {
  TMain main("/nonexistent/updater");
  main.ShowPage = [](const std::string&, const std::string&) {};
  ASSERT_FALSE(main.Tray().UsesFallback());
  ASSERT_NE(main.Tray().Icon(), nullptr);
  EXPECT_TRUE(main.Tray().Icon()->isVisible());
  EXPECT_EQ(main.Tray().Icon()->toolTip(), "Offline");
  main.SetOnline(true);
  main.SetAlarm(true, "Fire=http://plan", false);
  EXPECT_TRUE(main.Tray().Cycling());
  EXPECT_TRUE(main.Tray().Icon()->toolTip().contains("Fire"));
  int first = main.Tray().IconIndex();
  EXPECT_TRUE(WaitQt([&] { return main.Tray().IconIndex() != first; })) << "the icons do not cycle";
  main.AllowClose = true;
}

// The connection-lost balloon goes when the monitor is online again, and
// when the operator clicks it (which brings the window up). It would go by
// itself after its 60 s, so it must be gone at once.
TEST_F(TrayIconTest, ConnectionLostBalloonGoesWhenOnlineOrClicked) {
  TMain main("/nonexistent/updater");
  main.SetOnline(true);
  main.SetOnline(false);
  ASSERT_TRUE(WaitQt([] { return BalloonText().contains("Connection to server lost!"); })) << "no balloon";
  main.SetOnline(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(ShownWidget("QBalloonTip"), nullptr) << "the balloon stays up when online";

  main.SetOnline(false);
  main.NotifyConnectionLost();
  ASSERT_TRUE(WaitQt([] { return BalloonText().contains("Connection to server lost!"); }));
  ASSERT_FALSE(main.isVisible());
  Click(ShownWidget("QBalloonTip"));
  QCoreApplication::processEvents();
  EXPECT_EQ(ShownWidget("QBalloonTip"), nullptr);
  EXPECT_TRUE(WaitQt([&] { return main.isVisible(); })) << "a click on the balloon brings the window up";
  main.AllowClose = true;
}

// Minimised, the window leaves the taskbar (its X window is withdrawn) for
// the tray; a click on the icon, or on a balloon, brings it back.
TEST_F(TrayIconTest, MinimisingGoesToTheTrayAndTheIconBringsTheWindowBack) {
  TMain main("/nonexistent/updater");
  main.ShowFromTray();
  ASSERT_TRUE(WaitQt([&] { return main.windowHandle() != nullptr && main.windowHandle()->isExposed(); }));
  const xcb_window_t window = static_cast<xcb_window_t>(main.winId());
  ASSERT_TRUE(WaitReal([&] { return MapState(window) == XCB_MAP_STATE_VIEWABLE; }));

  main.showMinimized();
  EXPECT_TRUE(WaitQt([&] { return !main.isVisible(); })) << "the minimised window stays on the taskbar";
  EXPECT_TRUE(WaitQt([&] { return MapState(window) == XCB_MAP_STATE_UNMAPPED; }));
  Click(ShownWidget("QSystemTrayIconSys"));
  EXPECT_TRUE(WaitQt([&] { return main.isVisible() && !main.isMinimized(); }));
  EXPECT_TRUE(WaitQt([&] { return MapState(main.winId()) == XCB_MAP_STATE_VIEWABLE; }));

  main.showMinimized();
  ASSERT_TRUE(WaitQt([&] { return !main.isVisible(); }));
  main.NotifyConnectionLost();  // a balloon, since the window is not shown
  ASSERT_TRUE(WaitQt([] { return BalloonText().contains("Connection to server lost!"); }));
  Click(ShownWidget("QBalloonTip"));
  EXPECT_TRUE(WaitQt([&] { return main.isVisible() && !main.isMinimized(); }));
  main.AllowClose = true;
}

}  // namespace
