#pragma once
// What the main window asks of the controls of a plan: which are bound to a
// client object, which react to the mouse hovering, which to a click.

class ILinkedPlanObject {
 public:
  virtual ~ILinkedPlanObject() = default;
};

class IHoverPlanObject {
 public:
  virtual ~IHoverPlanObject() = default;
  // The hand pointer outside edit mode on a linked control.
  virtual bool WantsHandCursor() = 0;
  virtual void SetHovered(bool hovered) = 0;
};

class IClickPlanObject {
 public:
  virtual ~IClickPlanObject() = default;
  virtual void PlanClick() = 0;
};
