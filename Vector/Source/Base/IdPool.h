#pragma once
// The set of control identifiers in use, as ascending, disjoint, never
// adjacent inclusive ranges. Identifiers run from 1 to 2147483647; 0 means
// "none" and every other value outside that range is never in the pool.

#include <cstddef>
#include <cstdint>
#include <vector>

class TIdPool {
 public:
  TIdPool() = default;
  TIdPool(const TIdPool&) = delete;
  TIdPool& operator=(const TIdPool&) = delete;

  // Marks and returns the smallest free identifier; raises Exception when
  // every identifier is in use.
  int32_t NextId();
  bool IsUsed(int64_t id) const;
  // False when Id is outside the range or already in use.
  bool Use(int64_t id);
  // False when Id is outside the range or was not in use.
  bool Release(int64_t id);
  void Clear() { bounds_.clear(); }

  // The range bounds, read in pairs (first, last).
  const std::vector<int32_t>& Bounds() const { return bounds_; }

 private:
  static bool Valid(int64_t id) { return id >= 1 && id <= INT32_MAX; }
  // The first position whose bound is >= Id.
  size_t Position(int64_t id) const;

  std::vector<int32_t> bounds_;
};
