#include "Browser.h"

#include <cxxabi.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "Debug.h"
#include "VistaDialogs.h"

namespace {

// The process-wide reference to the one page window.
QPointer<TBrowser>& Current() {
  static QPointer<TBrowser> current;
  return current;
}

// Chromium's code for a load that another load or a stop cut short.
constexpr int kLoadAborted = -3;

// Why the web engine cannot run its sandbox here; empty when it can.
std::string SandboxObstacle() {
  if (::geteuid() == 0) return "it refuses to run it as root";
  // The sandbox is built on user namespaces: try one in a child.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  if (pid < 0) return std::string();  // cannot tell: the engine tries
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::string();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string() : "the system gives no user namespaces";
}

// Once, before the engine first starts: it reads these from the environment.
void PrepareWebEngine() {
  static bool done = false;
  if (done) return;
  done = true;
  if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
      qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) {
    DebugWrite("The page window's web engine runs without its sandbox, as the environment says");
    return;
  }
  const std::string why = SandboxObstacle();
  if (why.empty()) return;
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  DebugWriteFmt("The page window's web engine runs without its sandbox: %s", why.c_str());
}

QString ClassName(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                              std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : typeid(e).name());
}

}  // namespace

std::string AlarmUrl(const std::string& text) {
  const size_t eq = text.find('=');
  return eq == std::string::npos ? text : text.substr(eq + 1);
}

TBrowser* TBrowser::Instance() { return Current().data(); }

TBrowser* TBrowser::Create() {
  PrepareWebEngine();
  auto* browser = new TBrowser();
  Current() = browser;
  return browser;
}

void TBrowser::Free() {
  delete Current().data();
  // A closed window waits for its deferred delete, which must run now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TBrowser::TBrowser() {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowTitle("Browser");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  layout->addWidget(view_);
  connect(view_->page(), &QWebEnginePage::loadingChanged, this, &TBrowser::LoadingChanged);
  resize(520, 403);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

bool TBrowser::Accepts(const std::string& url) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  return target.isValid() && (target.scheme() == "http" || target.scheme() == "https") && !target.host().isEmpty();
}

bool TBrowser::Admits(const std::string& url) {
  if (Accepts(url)) return true;
  DebugWriteFmt("Alarm address refused, only well-formed http and https addresses are opened: %s", url.c_str());
  return false;
}

bool TBrowser::Navigate(const std::string& url) {
  if (!Admits(url)) return false;
  try {
    view_->load(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
  } catch (const std::exception& e) {
    ShowError(ClassName(e), QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

void TBrowser::LoadingChanged(const QWebEngineLoadingInfo& info) {
  if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
  // A page the server answered with an error status shows as it came; a
  // load cut short by the next one or by closing is no error.
  if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain || info.errorCode() == kLoadAborted) return;
  const QMetaEnum domains = QMetaEnum::fromType<QWebEngineLoadingInfo::ErrorDomain>();
  ShowError(QString::fromLatin1(domains.valueToKey(info.errorDomain())), info.errorString());
}

void TBrowser::ShowError(const QString& error_class, const QString& message) {
  const QString text = "Exception in TBrowser.Navigate: \r\n" + error_class + "\r\n" + message;
  // Shown from the event loop, not from within the engine's callback; the
  // window may be gone by then.
  QMetaObject::invokeMethod(
      qApp,
      [owner = QPointer<TBrowser>(this), text] {
        VistaMessageBox(owner.data(), text, QString(), mtError, mbOK, mbOK);
      },
      Qt::QueuedConnection);
}

void TBrowser::closeEvent(QCloseEvent* event) {
  TFormBase::closeEvent(event);
  if (!event->isAccepted()) return;
  if (view_->page()->isLoading()) view_->stop();
  if (Current() == this) Current() = nullptr;
}
