#pragma once
// A group: children moved, scaled and transformed as one. The group's box
// always fits its children (Realign); resizing the group scales every
// descendant proportionally from a snapshot taken before the change; moving
// it carries the link points of connectors attached to controls inside.

#include "VektControl.h"

class TVektGroup : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void ControlCreate() override;
  bool EndGroupUpdate() override;
  void PropBeforeChanged(TPropList* sender, TCustomProp* prop) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void Transform(const TVektTransformParams& params) override;
  void TransformAll(const TVektTransformParams& params) override;
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;
  bool IsPointInside(int32_t x, int32_t y) override;
  bool CanUngroup() override { return true; }

  // Fits the group to the union of its children.
  void Realign();

 private:
  // The union of the children's rectangles relative to the group.
  TRect ChildrenUnion() const;
  void ShiftChildren(int64_t dx, int64_t dy, bool freezeLinks);

  bool resizing_ = false;
  bool moving_ = false;
  bool realigning_ = false;
  TRect moveRect_;
  bool realignPending_ = false;
};
