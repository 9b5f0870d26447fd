/*
 * Turns the executable's parameters into switch flags: each parameter that starts with - or / is
 * compared, case ignored, with every switch name, and a match sets that flag.
 */
#include "ServiceCommandLine.h"

#include <strings.h>

TServiceCommandLine TServiceCommandLine::Parse(const std::vector<std::string>& args) {
  TServiceCommandLine c;
  c.HasParameters = !args.empty();
  struct Switch {
    const char* name;
    bool TServiceCommandLine::*flag;
  } const switches[] = {
      {"INSTALL", &TServiceCommandLine::Install}, {"UNINSTALL", &TServiceCommandLine::Uninstall},
      {"SVC", &TServiceCommandLine::Svc},         {"DEBUG", &TServiceCommandLine::Debug},
      {"VERBOSE", &TServiceCommandLine::Verbose}, {"SILENT", &TServiceCommandLine::Silent},
  };
  for (const std::string& arg : args) {
    // A lone "-" or "/" is skipped, so "/debug" sets Debug.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    for (const Switch& s : switches)
      if (strcasecmp(arg.c_str() + 1, s.name) == 0) c.*s.flag = true;
  }
  return c;
}
