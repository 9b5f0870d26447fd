#include "Browser.h"

#include <QDesktopServices>
#include <QUrl>

#include "Debug.h"

std::string AlarmUrl(const std::string& text) {
  const size_t eq = text.find('=');
  return eq == std::string::npos ? text : text.substr(eq + 1);
}

bool TBrowser::Accepts(const std::string& url) { return url.rfind("http://", 0) == 0; }

bool TBrowser::Navigate(const std::string& url) {
  if (!Accepts(url)) return false;
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid()) {
    DebugWriteFmt("Alarm address not opened, it is malformed: %s", url.c_str());
    return false;
  }
  if (!QDesktopServices::openUrl(target)) {
    DebugWriteFmt("The desktop could not open the alarm address %s", url.c_str());
    return false;
  }
  return true;
}
