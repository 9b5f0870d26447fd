#pragma once
// Opens an alarm's web page. The page goes to the user's own browser rather
// than a window of ours: an embedded browser engine would bring its whole
// sandbox into the alarm monitor. Only "http://" addresses are opened.

#include <string>

// The address part of an alarm text "caption=address" (the whole text when
// it has no "=").
std::string AlarmUrl(const std::string& text);

class TBrowser {
 public:
  // True when Url is one this program opens (begins with "http://").
  static bool Accepts(const std::string& url);
  // Hands Url to the desktop; false when refused or the desktop failed.
  static bool Navigate(const std::string& url);
};
