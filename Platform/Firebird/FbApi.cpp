#include "FbApi.h"

#include <vector>

namespace plat::fb {

Firebird::IMaster* Master() {
  static Firebird::IMaster* master = Firebird::fb_get_master_interface();
  return master;
}

Firebird::IUtil* Util() { return Master()->getUtilInterface(); }

EFbError ToError(const Firebird::IStatus* status) {
  auto* s = const_cast<Firebird::IStatus*>(status);
  char text[2048];
  Util()->formatStatus(text, sizeof text, s);
  std::vector<intptr_t> codes;
  // The vector is a list of clusters: isc_arg_gds code, then the arguments of
  // each kind; only the codes matter for classification.
  const intptr_t* v = s->getErrors();
  while (v && *v != isc_arg_end) {
    intptr_t kind = *v++;
    if (kind == isc_arg_gds) {
      codes.push_back(*v++);
    } else if (kind == isc_arg_cstring) {
      v += 2;
    } else {
      ++v;
    }
  }
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return EFbError(message, std::move(codes));
}

}  // namespace plat::fb

// Under LeakSanitizer: the client library and the engine keep process-long
// caches (character set converters, ICU data) that they never free. Every
// program that uses this layer links this file; its own allocations stay
// checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\nleak:libEngine12.so\nleak:libicuuc.so\nleak:libicui18n.so\n";
}
