// ZelCoreStandIn: answers the services as the core server does, on loopback
// by default, with a test-control port beside it.
//
//   ZelCoreStandIn [--host H] [--port P] [--control-port C] [--objects FILE]
//                  [--state FILE] [--password-file FILE]
// --state keeps the objects the services add, change and delete in FILE, so
// that a restart gives them back.
// The password may also come from ZELCORE_PASSWORD; it is never printed.
// Prints "core=<port> control=<port>" once both listen; ends on SIGINT,
// SIGTERM or the control request SHUTDOWN.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ControlChannel.h"
#include "ObjectStore.h"
#include "StandInServer.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr,
               "ZelCoreStandIn: %s\nusage: ZelCoreStandIn [--host H] [--port P] [--control-port C] "
               "[--objects FILE] [--state FILE] [--password-file FILE]\n",
               why);
  return 2;
}

bool ParsePort(const char* s, uint16_t& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!end || *end || v < 0 || v > 65535) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  uint16_t port = 4701, control_port = 0;
  std::string objects, state, password;
  if (const char* p = std::getenv("ZELCORE_PASSWORD")) password = p;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    if (a == "--host") {
      host = v;
    } else if (a == "--port" || a == "--control-port") {
      if (!ParsePort(v, a == "--port" ? port : control_port)) return Usage(("bad port number for " + a).c_str());
    } else if (a == "--objects") {
      objects = v;
    } else if (a == "--state") {
      state = v;
    } else if (a == "--password-file") {
      std::ifstream f(v);
      if (!f) return Usage("cannot read the password file");
      std::getline(f, password);
    } else {
      return Usage(("bad argument " + a).c_str());
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    ObjectStore store;
    if (!objects.empty()) store.LoadFixture(objects);
    if (!state.empty()) store.KeepIn(state);
    StandInServer server(store);
    server.SetPassword(password);
    server.Start(host, port);
    ControlChannel control(server, store, [] { kill(getpid(), SIGTERM); });
    control.Start("127.0.0.1", control_port);
    std::printf("core=%u control=%u\n", server.Port(), control.Port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    control.Stop();
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ZelCoreStandIn: %s\n", e.what());
    return 1;
  }
  return 0;
}
