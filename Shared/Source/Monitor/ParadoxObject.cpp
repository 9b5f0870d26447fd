#include "ParadoxObject.h"

#include "ParadoxPanel.h"
#include "ParadoxRegistry.h"
#include "ScopeGuard.h"

void TParadoxObject::MovePanel(int32_t& panelIdField, int32_t value) {
  if (panelIdField == value) return;
  BeforeChange();
  if (panel_ != nullptr) panel_->Detach(this);
  panel_ = nullptr;
  panelIdField = value;
  {
    plat::OnFailure close("Ending a failed panel move", [this] { AfterChange(); });
    if (!IsClone())
      if (TParadoxPanel* panel = ParadoxPanels().FindById(value)) JoinPanel(*panel);
  }
  AfterChange();
}
