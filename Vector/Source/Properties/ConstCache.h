#pragma once
// The process-wide table of property and value names that every property
// list and enumeration shares. Built once on first use; read-only after.

#include <string>
#include <string_view>

class TConstCache {
 public:
  static constexpr int Count = 79;
  // The name at Index (0 .. Count - 1); an index outside gives the empty text.
  static const std::string& Get(int index);
  // The index of Name (exact bytes), or -1.
  static int IndexOf(std::string_view name);
};
