#pragma once
// The alarm's web page in a stay-on-top window of its own, a Qt WebEngine
// view. There is at most one such window: the next alarm address reuses it;
// once closed it is gone and the next address makes a new one. Only http and
// https addresses are opened. Main thread only.

#include <QString>
#include <string>

#include "FormBase.h"

class QWebEngineLoadingInfo;
class QWebEngineView;

// The address part of an alarm text "caption=address" (the whole text when
// it has no "=").
std::string AlarmUrl(const std::string& text);

class TBrowser : public TFormBase {
  Q_OBJECT

 public:
  // The page window; none before the first one is made and after it closed.
  static TBrowser* Instance();
  // Makes the page window, which becomes the instance: client area 520 x 403
  // on the desktop's monitor, caption "Browser". The web engine keeps its
  // sandbox unless it cannot run it here (as root, or without user
  // namespaces); the debug log says so. None must exist.
  static TBrowser* Create();
  // Frees the page window, if any: the web engine must go before the
  // application does.
  static void Free();

  // True for a well-formed http or https address with a host.
  static bool Accepts(const std::string& url);
  // Accepts, and logs a refused address.
  static bool Admits(const std::string& url);
  // Opens Url and shows the window, restored when minimised. A refused
  // address is logged and changes nothing; answers whether Url was opened.
  // An error of the navigation is shown as "Exception in TBrowser.Navigate: "
  // with its class and message.
  bool Navigate(const std::string& url);

  QWebEngineView* View() const { return view_; }

 protected:
  // Stops a load in progress; the window frees itself.
  void closeEvent(QCloseEvent* event) override;

 private:
  TBrowser();
  void LoadingChanged(const QWebEngineLoadingInfo& info);
  void ShowError(const QString& error_class, const QString& message);

  QWebEngineView* view_ = nullptr;
};
