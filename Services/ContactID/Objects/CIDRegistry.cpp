#include "CIDRegistry.h"

// Never destroyed: objects that outlive static destruction still leave them.
TCIDRegistry<TCIDZone>& CIDZones() {
  static auto* registry = new TCIDRegistry<TCIDZone>();
  return *registry;
}

TCIDRegistry<TCIDGroup>& CIDGroups() {
  static auto* registry = new TCIDRegistry<TCIDGroup>();
  return *registry;
}

TCIDRegistry<TCIDAccount>& CIDAccounts() {
  static auto* registry = new TCIDRegistry<TCIDAccount>();
  return *registry;
}
