#pragma once
// The switches of a service executable's command line. A switch begins with
// "-" or "/" and ignores case; switches may stand in any order and number;
// other parameters are ignored.

#include <string>
#include <vector>

struct TServiceCommandLine {
  bool HasParameters = false;  // anything at all after the program name
  bool Install = false;
  bool Uninstall = false;
  bool Svc = false;
  bool Debug = false;
  bool Verbose = false;
  bool Silent = false;

  // args: the parameters without the program name.
  static TServiceCommandLine Parse(const std::vector<std::string>& args);
};
