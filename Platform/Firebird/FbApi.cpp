#include "FbApi.h"

#include <cstdlib>
#include <vector>

#include "FbLeakSuppressions.h"

namespace plat::fb {

namespace {

// Closes what is still attached and stops the engine's threads before the
// process's own teardown, so that no engine thread runs while statics die.
void ShutdownAtExit() { fb_shutdown(5000, fb_shutrsn_app_stopped); }

}  // namespace

Firebird::IMaster* Master() {
  static Firebird::IMaster* master = [] {
    Firebird::IMaster* m = Firebird::fb_get_master_interface();
    std::atexit(ShutdownAtExit);
    return m;
  }();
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

// Under LeakSanitizer (every program that uses this layer links this file):
// the engine's plugins are loaded with dlopen and keep thread-local data;
// scanning that dynamic TLS at exit can crash the leak checker's tracer.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

// Weak, so that a test that also links Qt may give one list for both.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return ZK_FB_LSAN_SUPPRESSIONS;
}
