#pragma once
// The stack of painting contexts of a panel, so that painting can nest (a
// clone paints its source panel in the middle of its own panel's paint).
// The first record is kept and reused; deeper ones come and go with their
// nesting level. GUI thread only.

#include <memory>
#include <vector>

#include "VektTypes.h"

class TVektCanvas;

struct TVektPaintContext {
  bool Outermost = false;  // it was the only record when filled
  TVektCanvas* Canvas = nullptr;
  TPoint Origin;
  int32_t Scale = 100;
  TRect PaintRect;
  int32_t PaintWidth = 0, PaintHeight = 0;
  bool Export = false, DeviceBeziers = false, ForeignCanvas = false;
};

class TVektPaintList {
 public:
  TVektPaintList() = default;
  TVektPaintList(const TVektPaintList&) = delete;
  TVektPaintList& operator=(const TVektPaintList&) = delete;

  // A record holding Current; valid until it is restored.
  TVektPaintContext* Save(const TVektPaintContext& current);
  // Writes Record back into Current and frees it (the first one is only
  // marked free).
  void Restore(TVektPaintContext* record, TVektPaintContext& current);
  void Clear();
  int Count() const { return static_cast<int>(records_.size()); }
  bool FirstInUse() const { return firstInUse_; }

 private:
  std::vector<std::unique_ptr<TVektPaintContext>> records_;
  bool firstInUse_ = false;
};
