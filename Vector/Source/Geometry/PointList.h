#pragma once
// A growable list of (X, Y, type) entries, the collector of FlattenPath.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PathTypes.h"

class TPointList {
 public:
  struct TEntry {
    int32_t X;
    int32_t Y;
    TPointType Type;
  };

  // Capacity and growth step both start at `capacity`; when full, the capacity
  // grows by the step and the step then doubles.
  explicit TPointList(int32_t capacity);
  TPointList(const TPointList&) = delete;
  TPointList& operator=(const TPointList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Capacity() const { return capacity_; }
  int32_t Delta() const { return delta_; }

  void Add(TPoint p, TPointType type);
  // REQUIRES: 0 <= index < Count().
  TEntry& operator[](int32_t index) { return items_[static_cast<size_t>(index)]; }
  const TEntry& operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }
  void DeleteLast() { items_.pop_back(); }

  // Copies the entries into a path's two arrays.
  void CopyTo(TPointArray& points, TPointTypeArray& types) const;

 private:
  std::vector<TEntry> items_;
  int32_t capacity_;
  int32_t delta_;
};
