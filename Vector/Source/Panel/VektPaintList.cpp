/*
 * Save reuses the first record while it is free and appends a new one otherwise. Restore copies a
 * record back into the live context and erases it, except the first record, which is only marked
 * free again. Outermost is set when the record is the only one after Save.
 */
#include "VektPaintList.h"

#include <algorithm>

TVektPaintContext* TVektPaintList::Save(const TVektPaintContext& current) {
  TVektPaintContext* r;
  if (!firstInUse_ && !records_.empty()) {
    r = records_.front().get();
  } else {
    records_.push_back(std::make_unique<TVektPaintContext>());
    r = records_.back().get();
  }
  firstInUse_ = true;
  *r = current;
  r->Outermost = records_.size() == 1;
  return r;
}

void TVektPaintList::Restore(TVektPaintContext* record, TVektPaintContext& current) {
  current = *record;
  if (!records_.empty() && records_.front().get() == record) {
    firstInUse_ = false;
    return;
  }
  auto it = std::find_if(records_.begin(), records_.end(), [record](const auto& p) { return p.get() == record; });
  if (it != records_.end()) records_.erase(it);
}

void TVektPaintList::Clear() {
  records_.clear();
  firstInUse_ = false;
}
