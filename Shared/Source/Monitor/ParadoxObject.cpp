#include "ParadoxObject.h"

#include "ParadoxPanel.h"
#include "ParadoxRegistry.h"

void TParadoxObject::MovePanel(int32_t& panelIdField, int32_t value) {
  if (panelIdField == value) return;
  BeforeChange();
  if (panel_ != nullptr) panel_->Detach(this);
  panel_ = nullptr;
  panelIdField = value;
  try {
    if (!IsClone())
      if (TParadoxPanel* panel = ParadoxPanels().FindById(value)) JoinPanel(*panel);
  } catch (...) {
    AfterChange();
    throw;
  }
  AfterChange();
}
