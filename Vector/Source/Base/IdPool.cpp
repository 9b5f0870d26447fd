/*
 * Stores the used identifiers as a flat sorted vector of range bounds, read as (first, last)
 * pairs. Position binary-searches for the first bound not below an identifier; an even index is a
 * range's first bound and an odd one its last, so parity tells inside from outside. NextId, Use
 * and Release keep the ranges disjoint and non-adjacent by extending, merging, splitting or
 * removing them.
 */
#include "IdPool.h"

#include <algorithm>

#include "Exceptions.h"

// With bounds {3,5,9,9}, Position(4) is 1 (odd, inside [3,5]) and Position(7) is 2 (even and 9 is
// not 7, so free); an identifier above every bound gives size().
size_t TIdPool::Position(int64_t id) const {
  return std::lower_bound(bounds_.begin(), bounds_.end(), id,
                          [](int32_t bound, int64_t v) { return bound < v; }) -
         bounds_.begin();
}

int32_t TIdPool::NextId() {
  if (bounds_.empty()) {
    bounds_ = {1, 1};
    return 1;
  }
  if (bounds_[0] == 1) {
    // Sums in 64 bits: a range ending at the largest identifier must not wrap.
    int64_t next = int64_t{bounds_[1]} + 1;
    if (next > INT32_MAX) throw Exception("No free identifier left");
    // With {1,3,5,8} next is 4 and 5 == 4+1, so elements 1 and 2 go, leaving {1,8}.
    if (bounds_.size() > 2 && int64_t{bounds_[2]} == next + 1) {
      bounds_.erase(bounds_.begin() + 1, bounds_.begin() + 3);  // ranges merge
    } else {
      bounds_[1] = static_cast<int32_t>(next);
    }
    return static_cast<int32_t>(next);
  }
  if (bounds_[0] == 2) {
    bounds_[0] = 1;
    return 1;
  }
  // Here the first range starts above 2, so a new range {1,1} cannot touch it.
  bounds_.insert(bounds_.begin(), {1, 1});
  return 1;
}

bool TIdPool::IsUsed(int64_t id) const {
  if (!Valid(id)) return false;
  size_t pos = Position(id);
  return pos < bounds_.size() && (pos % 2 == 1 || bounds_[pos] == id);
}

bool TIdPool::Use(int64_t id) {
  if (!Valid(id)) return false;
  int32_t v = static_cast<int32_t>(id);
  size_t pos = Position(id);
  if (pos == bounds_.size()) {
    if (!bounds_.empty() && int64_t{bounds_.back()} + 1 == id)
      bounds_.back() = v;
    else
      bounds_.insert(bounds_.end(), {v, v});
    return true;
  }
  if (bounds_[pos] == v || pos % 2 == 1) return false;
  // The identifier is free and lies between the previous range's last bound and bounds_[pos];
  // Use(4) on {1,3,5,8} joins both sides, giving {1,8}.
  bool joinsNext = int64_t{bounds_[pos]} == id + 1;
  bool joinsPrev = pos > 0 && int64_t{bounds_[pos - 1]} == id - 1;
  if (joinsNext && joinsPrev) {
    bounds_.erase(bounds_.begin() + pos - 1, bounds_.begin() + pos + 1);
  } else if (joinsNext) {
    bounds_[pos] = v;
  } else if (joinsPrev) {
    bounds_[pos - 1] = v;
  } else {
    bounds_.insert(bounds_.begin() + pos, {v, v});
  }
  return true;
}

bool TIdPool::Release(int64_t id) {
  if (!Valid(id)) return false;
  int32_t v = static_cast<int32_t>(id);
  size_t pos = Position(id);
  if (pos == bounds_.size()) return false;
  if (bounds_[pos] != v) {
    if (pos % 2 == 0) return false;
    // Inside a range: split it around Id.
    bounds_.insert(bounds_.begin() + pos, {v - 1, v + 1});
    return true;
  }
  // first is the index of the range's first bound; a one-element range goes entirely, otherwise
  // the matching end moves inward.
  size_t first = pos - pos % 2;
  if (bounds_[first] == bounds_[first + 1]) {
    bounds_.erase(bounds_.begin() + first, bounds_.begin() + first + 2);
  } else if (pos == first) {
    bounds_[pos] = v + 1;
  } else {
    bounds_[pos] = v - 1;
  }
  return true;
}
