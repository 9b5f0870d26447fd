#pragma once
// Carries copies of controls from one panel to another during a drag: a
// group holding the copies, where the mouse holds it (document units from
// its top-left) and the panel the drag started from. Over a panel the group
// sits in that panel's active scheme; leaving it takes it back out. A group
// never dropped is freed with the drag object.
// Created by the editing tools when a drag starts; the window library's
// drag ends with Finished. GUI thread only.

#include "VektTypes.h"

class TVektGroup;
class TVektPanel;

class TVektDragObject {
 public:
  // Takes Group (parentless, owned by Source) until it is dropped.
  TVektDragObject(TVektGroup* group, TPoint grab, TVektPanel* source);
  virtual ~TVektDragObject();
  TVektDragObject(const TVektDragObject&) = delete;
  TVektDragObject& operator=(const TVektDragObject&) = delete;

  // The mouse is over Panel at client (X, Y).
  virtual void DragTo(TVektPanel* panel, int x, int y);
  // The mouse left the panel it was over.
  virtual void DragLeave();
  // The group was dropped and is no longer the drag's.
  void Release() { group_ = nullptr; }
  // The drag ended, dropped or not: the object frees itself.
  void Finished() { delete this; }

  TVektGroup* Control() const { return group_; }
  TPoint Grab() const { return grab_; }
  TVektPanel* Source() const { return source_; }

 private:
  TVektGroup* group_;
  TPoint grab_;
  TVektPanel* source_;
};
