#pragma once
// A clone: a live copy of another control (its Source, possibly in another
// panel), painted at the clone's place, at the source's size (AutoSize) or
// stretched to the clone's own. A clone never copies a clone, nor anything
// whose painting would reach the clone again (itself, an ancestor, or a
// subtree holding a clone whose source leads back): such a source is
// refused, and painting and refresh of a clone never re-enter themselves.

#include "NotifyLink.h"
#include "VektControl.h"

class TLinkProp;

class TVektClone : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;
  void Paint(TVektCanvas& canvas, const TRect& rect) override;

  // Value counts only while AutoSize is on: Width and Height become read-only.
  void LockSize(bool value);
  void UpdateSize();
  TLinkProp* SourceProp() const { return source_; }
  TVektControl* Source() const;
  bool AutoSize() const;
  void SetAutoSize(bool v);

  // Whether painting Source would paint Clone again.
  static bool PaintReaches(TVektControl* source, const TVektControl* clone);

  // The most pixels of the intermediate image through which a stretched
  // source is painted; a clone that would need more paints nothing.
  static constexpr int64_t kMaxStretchPixels = int64_t{1} << 24;

 private:
  void SourceNotify(const TNotifyLinkInfo& info);
  void PaintStretched(TVektCanvas& canvas, const TRect& rect, TVektControl* src);

  TLinkProp* source_ = nullptr;
  TBoolProp* autoSize_ = nullptr;
  bool sizeLocked_ = false;
  bool painting_ = false;
  bool refreshing_ = false;
};
