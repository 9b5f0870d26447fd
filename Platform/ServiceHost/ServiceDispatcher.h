#pragma once
// The service dispatcher of normal mode: runs each service's main routine on
// a thread of its own in the foreground (systemd starts the process with
// /SVC) and returns when all have returned.

#include <functional>
#include <string>
#include <vector>

namespace plat {

struct ServiceTableEntry {
  std::string name;
  // The service's main routine; receives the service name as its only argument.
  std::function<void(const std::vector<std::string>& args)> main;
};

// Raises std::system_error when a thread cannot be started; the routines
// started before are waited for first.
void RunServiceDispatcher(const std::vector<ServiceTableEntry>& table);

}  // namespace plat
