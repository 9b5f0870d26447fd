// The alarm's page window with the real web engine (offscreen) against a
// loopback HTTP server of the test's own: one window for alarm addresses in
// a row, a close during a load, refused addresses and a navigation error.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The web engine's own code mixes its allocators in ways the address
// sanitizer's type check reports, and keeps some of its objects to the end.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6WebEngineCore\nleak:libQt6Quick\nleak:libQt6Qml\n";
}
#define ZK_LSAN_SUPPRESSIONS_ELSEWHERE

#include "Browser.h"
#include "DeskwatchTestKit.h"
#include "Listener.h"
#include "Main.h"
#include "NetError.h"
#include "RefusingPort.h"
#include "VistaDialogs.h"

extern char** environ;

namespace {

constexpr int kWaitMs = 180000;

// The seccomp mode of a process (2: a filter, as the engine's sandbox puts
// on its renderers), -1 when unknown.
int SeccompMode(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Seccomp:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Whether this user may make a user namespace, which the sandbox is built on.
bool UserNamespacesWork() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An HTTP/1.1 server on loopback, written from the protocol: it reads each
// request head, logs "<method> <path>" and answers a known page with 200,
// anything else with 404. "/slow" gets its head and the start of a long body,
// then nothing more; "closed /slow" is logged when the client closes that
// connection. Connections are kept alive, each on a thread of its own.
class TPageServer {
 public:
  TPageServer() {
    listener_.Listen("127.0.0.1", 0);
    accept_ = std::thread([this] { Accept(); });
  }
  ~TPageServer() {
    stop_ = true;
    listener_.Interrupt();
    accept_.join();
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& s : sockets_) s->Shutdown();
    for (std::thread& t : threads_) t.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port()) + path;
  }
  int Count(const std::string& line) {
    std::lock_guard<std::mutex> g(mutex_);
    int n = 0;
    for (const std::string& l : log_) n += l == line;
    return n;
  }

 private:
  void Log(const std::string& line) {
    std::lock_guard<std::mutex> g(mutex_);
    log_.push_back(line);
  }

  void Accept() {
    while (!stop_) {
      auto socket = std::make_shared<plat::Socket>(listener_.Accept(200));
      if (!socket->IsOpen()) continue;
      std::lock_guard<std::mutex> g(mutex_);
      sockets_.push_back(socket);
      threads_.emplace_back([this, socket] { Serve(*socket); });
    }
  }

  void Serve(plat::Socket& s) {
    std::string in;
    while (!stop_) {
      const size_t end = in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (in.size() > 65536) return;
        char buf[4096];
        try {
          in.append(buf, s.ReadSome(buf, sizeof buf, 200));
        } catch (const plat::ReadTimeout&) {
        } catch (const std::exception&) {
          return;  // closed or reset
        }
        continue;
      }
      const std::string line = in.substr(0, in.find("\r\n"));
      in.erase(0, end + 4);
      const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
      if (sp1 == std::string::npos || sp2 == std::string::npos) return;
      const std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
      Log(line.substr(0, sp1) + " " + path);
      try {
        if (path == "/slow") {
          Send(s, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000000\r\n\r\n"
                  "<html><head><title>Slow</title></head><body>");
          WaitForClose(s);
          return;
        }
        auto page = kPages.find(path);
        if (page == kPages.end()) {
          Send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
          continue;
        }
        const std::string body = "<html><head><title>" + page->second + "</title></head><body>" + page->second +
                                 "</body></html>";
        Send(s, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
      } catch (const std::exception&) {
        return;
      }
    }
  }

  static void Send(plat::Socket& s, const std::string& bytes) { s.SendAll(bytes.data(), bytes.size(), 10000); }

  void WaitForClose(plat::Socket& s) {
    char buf[4096];
    while (!stop_) {
      try {
        s.ReadSome(buf, sizeof buf, 200);
      } catch (const plat::ReadTimeout&) {
      } catch (const std::exception&) {
        Log("closed /slow");
        return;
      }
    }
  }

  inline static const std::map<std::string, std::string> kPages = {{"/one", "One"}, {"/two", "Two"}};
  plat::Listener listener_;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::mutex mutex_;
  std::vector<std::string> log_;                       // guarded by mutex_
  std::vector<std::shared_ptr<plat::Socket>> sockets_;  // guarded by mutex_
  std::vector<std::thread> threads_;                   // guarded by mutex_
};

class BrowserTest : public ::testing::Test {
 protected:
  // The engine shuts down with the application, which must therefore end
  // before the process does: its threads would still run at exit.
  static void SetUpTestSuite() {
    // No GPU here, and none of the engine's own calls out.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --disable-component-update",
           1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "deskwatch_browser_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    TBrowser::Free();
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    main_ = std::make_unique<TMain>(home_.Updater());
    main_->SetOnline(true);
    SetDialogHook([this](const TDialogRequest& r) {
      dialogs_.push_back(r.Instruction.toStdString());
      return QMessageBox::Ok;
    });
  }
  void TearDown() override {
    // A window that was never shown has no closing to go through.
    QPointer<TBrowser> browser = TBrowser::Instance();
    if (browser && browser->isVisible()) browser->close();
    TBrowser::Free();
    EXPECT_TRUE(browser.isNull());
    SetDialogHook(nullptr);
    main_->AllowClose = true;
    main_.reset();
  }

  void Alarm(const std::string& text) {
    main_->SetAlarm(false, "", false);
    main_->SetAlarm(true, text, false);
  }
  static bool Shows(TBrowser* browser, const char* title) {
    return browser->View()->title() == title && !browser->View()->page()->isLoading();
  }

  static inline QApplication* app_ = nullptr;
  dwtest::TXdgHome home_;
  std::unique_ptr<TMain> main_;
  std::vector<std::string> dialogs_;
};

TEST_F(BrowserTest, PageWindowStaysOnTopOnTheDesktopsMonitor) {
  TBrowser* browser = TBrowser::Create();
  EXPECT_EQ(TBrowser::Instance(), browser);
  EXPECT_EQ(browser->windowTitle(), "Browser");
  EXPECT_EQ(browser->size(), QSize(520, 403));
  EXPECT_TRUE(browser->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(browser->geometry()));
}

// The main window makes the page window half the screen wide and four
// fifths high, centred; the next alarm address changes caption and page of
// the same window and brings it back from minimised.
TEST_F(BrowserTest, AlarmAddressesInARowUseOneWindow) {
  TPageServer server;
  Alarm("Fire in hall=" + server.Url("/one"));
  TBrowser* browser = TBrowser::Instance();
  ASSERT_NE(browser, nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(browser->size(), QSize(screen.width() - screen.width() / 2, screen.height() - screen.height() / 5));
  EXPECT_EQ(browser->geometry().center(), screen.center());
  EXPECT_TRUE(browser->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(browser->windowTitle(), "Fire in hall");
  EXPECT_TRUE(browser->isVisible());
  ASSERT_TRUE(dwtest::WaitQt([&] { return Shows(browser, "One"); }, kWaitMs));
  EXPECT_EQ(server.Count("GET /one"), 1);

  browser->showMinimized();
  ASSERT_TRUE(browser->isMinimized());
  Alarm("Smoke in store=" + server.Url("/two"));
  EXPECT_EQ(TBrowser::Instance(), browser);
  EXPECT_EQ(browser->windowTitle(), "Smoke in store");
  EXPECT_FALSE(browser->isMinimized());
  EXPECT_TRUE(browser->isVisible());
  ASSERT_TRUE(dwtest::WaitQt([&] { return Shows(browser, "Two"); }, kWaitMs));
  EXPECT_EQ(server.Count("GET /two"), 1);
  EXPECT_EQ(dialogs_, std::vector<std::string>{});
}

// Closing the window while its page loads stops the load (the server sees
// the connection closed) and frees the window; the next address makes a
// new one.
TEST_F(BrowserTest, ClosingDuringALoadStopsItAndTheNextAddressMakesANewWindow) {
  TPageServer server;
  Alarm("Fire=" + server.Url("/slow"));
  QPointer<TBrowser> first = TBrowser::Instance();
  ASSERT_FALSE(first.isNull());
  ASSERT_TRUE(dwtest::WaitQt([&] { return server.Count("GET /slow") == 1; }, kWaitMs));
  ASSERT_TRUE(first->View()->page()->isLoading());
  first->close();
  EXPECT_EQ(TBrowser::Instance(), nullptr);
  EXPECT_TRUE(dwtest::WaitQt([&] { return first.isNull(); }, kWaitMs)) << "the window is not freed";
  EXPECT_TRUE(dwtest::WaitQt([&] { return server.Count("closed /slow") == 1; }, kWaitMs)) << "the load goes on";

  Alarm("Smoke=" + server.Url("/one"));
  TBrowser* second = TBrowser::Instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->windowTitle(), "Smoke");
  EXPECT_TRUE(dwtest::WaitQt([&] { return Shows(second, "One"); }, kWaitMs));
  EXPECT_EQ(dialogs_, std::vector<std::string>{}) << "a stopped load is no error";
}

// Only well-formed http and https addresses are opened: an alarm with
// another opens no window, and the window keeps its page.
TEST_F(BrowserTest, OnlyHttpAndHttpsAddressesAreOpened) {
  TPageServer server;
  for (const char* text : {"Fire=file:///etc/passwd", "Fire=javascript:alert(1)"}) {
    Alarm(text);
    EXPECT_EQ(TBrowser::Instance(), nullptr) << text;
  }
  TBrowser* browser = TBrowser::Create();
  ASSERT_TRUE(browser->Navigate(server.Url("/one")));
  ASSERT_TRUE(dwtest::WaitQt([&] { return Shows(browser, "One"); }, kWaitMs));
  for (const char* url : {"file:///etc/passwd", "javascript:document.title='Script'", "ftp://127.0.0.1/",
                          "data:text/html,<title>Data</title>", "http://exa mple.test/", "http:///no-host", ""}) {
    EXPECT_FALSE(browser->Navigate(url)) << url;
    EXPECT_EQ(browser->View()->url().toString().toStdString(), server.Url("/one")) << url;
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(Shows(browser, "One"));
  EXPECT_EQ(server.Count("GET /one"), 1);
}

// As root the engine cannot run its sandbox and goes without it; another
// user keeps it wherever the system gives user namespaces: the page's
// renderer then runs under a seccomp filter.
TEST_F(BrowserTest, TheRendererIsSandboxedUnlessRunAsRoot) {
  TPageServer server;
  TBrowser* browser = TBrowser::Create();
  ASSERT_TRUE(browser->Navigate(server.Url("/one")));
  ASSERT_TRUE(dwtest::WaitQt([&] { return Shows(browser, "One") && browser->View()->page()->renderProcessPid() > 0; },
                             kWaitMs));
  const int seccomp = SeccompMode(browser->View()->page()->renderProcessPid());
  if (::geteuid() != 0 && UserNamespacesWork())
    EXPECT_EQ(seccomp, 2) << "the sandbox is off where it could run";
  else
    EXPECT_EQ(seccomp, 0);
}

// Run as root, the test above runs once more as user "nobody".
TEST(BrowserSandbox, AnotherUserKeepsTheSandbox) {
  const char* setpriv = "/usr/bin/setpriv";
  if (::geteuid() != 0 || !std::filesystem::exists(setpriv)) GTEST_SKIP() << "needs root and setpriv";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  char folder[] = "/tmp/dwsandboxXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ASSERT_EQ(::chown(folder, 65534, 65534), 0);
  // This process's own choice (no sandbox as root) must not reach the child.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("QTWEBENGINE_DISABLE_SANDBOX=", 0) != 0 && std::string(*e).rfind("HOME=", 0) != 0)
      env.emplace_back(*e);
  env.push_back(std::string("HOME=") + folder);
  std::vector<std::string> args = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
                                    "--gtest_filter=BrowserTest.TheRendererIsSandboxedUnlessRunAsRoot"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, folder);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, setpriv, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ASSERT_EQ(spawned, 0);
  // Its report, read to the end (bounded), then its exit.
  std::string report;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (char buf[4096];;) {
    pollfd p{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(&p, 1, 1000) <= 0) continue;
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(folder);
  // Exit 126 or 127: the build cannot be run by that user from where it is.
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
    GTEST_SKIP() << "user nobody cannot run " << self;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_NE(report.find("[  PASSED  ] 1 test."), std::string::npos) << report;
}

TEST_F(BrowserTest, ANavigationErrorIsShownWithItsClassAndMessage) {
  RefusingPort port;
  Alarm("Fire=http://127.0.0.1:" + std::to_string(port.Port()) + "/");
  ASSERT_TRUE(dwtest::WaitQt([&] { return !dialogs_.empty(); }, kWaitMs));
  EXPECT_EQ(dialogs_.front(),
            "Exception in TBrowser.Navigate: \r\nConnectionErrorDomain\r\nnet::ERR_CONNECTION_REFUSED");
}

}  // namespace
