#pragma once
// Failures that cleanup code catches and cannot pass on (a callback that
// raises in a destructor, a second failure while the first one goes out)
// are reported here, so that none disappears unseen. The host installs the
// sink (the debug log); without one the reports are dropped.

#include <functional>
#include <string>

namespace plat {

// Replaces the sink; any thread. Null drops the reports.
void SetSwallowedSink(std::function<void(const std::string&)> sink);

// Reports the exception being handled: "<Where>: <its text>". Call only
// inside a catch block. Never raises.
void ReportSwallowed(const std::string& where) noexcept;

}  // namespace plat
