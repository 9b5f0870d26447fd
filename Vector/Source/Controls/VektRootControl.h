#pragma once
// What the layers root and the document root share: children of one class
// only, with distinct names (a child named like a listed one answers that
// one's index and is not added), and an active child of the panel that
// moves to a neighbour when it is deleted. Each change of the list is
// announced with the root's own notification.

#include "VektServiceControl.h"

class TVektRootControl : public TVektServiceControl {
 public:
  using TVektServiceControl::TVektServiceControl;
  int AddChild(TVektControl* control) override;
  void Delete(int index) override;
  void ChangeOrder(int curIndex, int newIndex) override;

 protected:
  virtual const TVektControlClass* ChildClass() const = 0;
  virtual uint8_t ListNotify() const = 0;
  virtual TVektControl* ActiveChild() const = 0;
  virtual void SetActiveChild(TVektControl* child) = 0;
};
