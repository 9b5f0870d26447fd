/*
 * Before saves a control's name ahead of a rename, and After puts that name back if IsValidName
 * rejects the new one.
 */
#include "VektServiceControl.h"

const TVektControlClass TVektServiceControl::Class{"TVektServiceControl", &TVektControl::Class,
                                                    &CreateVektControl<TVektServiceControl>};

// --- rename guard ---

void TRenameGuard::Before(TVektControl* control) {
  if (active_ || restoring_) return;
  oldName_ = control->GetName();
  active_ = true;
}

void TRenameGuard::After(TVektControl* control) {
  if (restoring_ || !active_) return;
  if (!control->IsValidName(true, true)) {
    // While restoring_ is set, the SetName's own Before and After calls return at once.
    restoring_ = true;
    control->SetName(oldName_);
    restoring_ = false;
  }
  active_ = false;
  oldName_.clear();
}

