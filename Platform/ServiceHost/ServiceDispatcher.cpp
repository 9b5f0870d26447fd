#include "ServiceDispatcher.h"

#include <system_error>
#include <thread>

namespace plat {

void RunServiceDispatcher(const std::vector<ServiceTableEntry>& table) {
  std::vector<std::thread> threads;
  std::system_error failure(std::error_code{});
  bool failed = false;
  for (const ServiceTableEntry& entry : table) {
    try {
      threads.emplace_back([&entry] { entry.main({entry.name}); });
    } catch (const std::system_error& e) {
      failure = e;
      failed = true;
      break;
    }
  }
  for (std::thread& t : threads) t.join();
  if (failed) throw failure;
}

}  // namespace plat
