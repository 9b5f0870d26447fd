#pragma once
// TVektServiceControl marks the structural controls (layers, schemes, the
// roots, the grid); it adds nothing to the control.

#include <string>

#include "VektControl.h"

class TVektServiceControl : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);
};

// Names a structural control after the name it had before an invalid
// rename (empty or equal to a sibling's). Shared by layers and schemes.
class TRenameGuard {
 public:
  void Before(TVektControl* control);
  void After(TVektControl* control);

 private:
  std::string oldName_;
  bool active_ = false;
  bool restoring_ = false;
};

