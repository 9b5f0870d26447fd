#pragma once
// The process's socket error wording and accept filter: socket errors read as
// one line ("Socket error #10061 - Connection refused"), and every server
// built on TZelKorCmdTCPServer asks the filter before it accepts a caller.

#include <cstdint>
#include <string>

#include "Listener.h"

class TZelKorStack {
 public:
  // The one-line text of a Winsock error number.
  static std::string ErrorText(int code);
  // The one-line form of a socket error text in the long form.
  static std::string CompactText(const std::string& text);

  // Installs the filter (empty = accept every caller). Set it before servers
  // start; servers copy it when they start.
  static void SetAcceptFilter(plat::AcceptFilter filter);
  static plat::AcceptFilter AcceptFilter();
};
