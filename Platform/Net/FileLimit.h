#pragma once
// The process's limit on open descriptors: every connection is one.

#include <cstdint>

namespace plat {

// Raises the soft limit to Want, or to the hard limit when that is lower;
// never lowers it. Returns the soft limit in force afterwards.
uint64_t RaiseFileLimit(uint64_t want);

}  // namespace plat
