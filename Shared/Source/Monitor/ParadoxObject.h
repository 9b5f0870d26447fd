#pragma once
// The base of the alarm panel service's objects (panels, partitions, zones,
// PGM outputs, doors). The alarm panel service (service 4) owns and fills
// them; the panic alarm service only relays their records; the desktop monitor
// reads them into these classes.
//
// Ownership: an object linked to a panel belongs to that panel, which
// destroys it when it goes, so once linked it is held as a raw pointer or by
// a list that lets go of members destroyed elsewhere, never by a unique_ptr.
// The process-wide registries and the links are used from one thread.

#include <cstdint>

#include "CustomSysObject.h"
#include "ServiceIds.h"

class TParadoxPanel;

class TParadoxObject : public TCustomSysObject {
 public:
  static constexpr uint8_t kOwnerServiceId = kParadoxServiceId;

  bool HasCustomData() const override { return true; }
  // The panel this object is linked to; none while unlinked and for clones.
  TParadoxPanel* Panel() const { return panel_; }
  // Object ID of the panel that the record names; 0 for kinds without one.
  virtual int32_t GetPanelId() const { return 0; }

 protected:
  TParadoxObject() { SetOwnerServiceID(kOwnerServiceId); }

  // Sets the panel ID field with the change pattern: leaves the old panel's
  // list and, unless a clone, joins the first registered panel with that ID.
  void MovePanel(int32_t& panelIdField, int32_t value);
  // Joins Panel's list of this kind (AddZone, AddPartition); nothing for
  // kinds that belong to no panel.
  virtual void JoinPanel(TParadoxPanel&) {}

  friend class TParadoxPanel;
  TParadoxPanel* panel_ = nullptr;
};
