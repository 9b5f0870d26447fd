/*
 * Collects entries in a vector whose reserve is driven by its own capacity and a doubling step,
 * then copies them into a path's two arrays.
 */
#include "PointList.h"

#include <algorithm>

// A negative capacity becomes 0 and the step at least 1, so the first Add on a full list always
// grows it.
TPointList::TPointList(int32_t capacity) : capacity_(std::max(capacity, 0)), delta_(std::max(capacity, 1)) {
  if (capacity_ > 0) items_.reserve(static_cast<size_t>(capacity_));
}

void TPointList::Add(TPoint p, TPointType type) {
  // Starting at 4, the capacity goes 4, 8, 16, 32 as the step doubles; near INT32_MAX the capacity
  // pins there and the step stops doubling.
  if (Count() == capacity_) {
    // Guarded so that the step cannot overflow on absurdly long lists.
    capacity_ = capacity_ > INT32_MAX - delta_ ? INT32_MAX : capacity_ + delta_;
    if (delta_ <= INT32_MAX / 2) delta_ *= 2;
    items_.reserve(static_cast<size_t>(capacity_));
  }
  items_.push_back(TEntry{p.X, p.Y, type});
}

void TPointList::CopyTo(TPointArray& points, TPointTypeArray& types) const {
  // Both arrays are resized to the count, so their earlier contents are replaced.
  points.resize(items_.size());
  types.resize(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    points[i] = TPoint{items_[i].X, items_[i].Y};
    types[i] = items_[i].Type;
  }
}
