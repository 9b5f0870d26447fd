#include "ParadoxRegistry.h"

// Never destroyed: objects that outlive static destruction still leave them.
TParadoxRegistry<TParadoxZone>& ParadoxZones() {
  static auto* registry = new TParadoxRegistry<TParadoxZone>();
  return *registry;
}

TParadoxRegistry<TParadoxPartition>& ParadoxPartitions() {
  static auto* registry = new TParadoxRegistry<TParadoxPartition>();
  return *registry;
}

TParadoxRegistry<TParadoxPanel>& ParadoxPanels() {
  static auto* registry = new TParadoxRegistry<TParadoxPanel>();
  return *registry;
}

TParadoxRegistry<TParadoxObject>& ParadoxPgms() {
  static auto* registry = new TParadoxRegistry<TParadoxObject>();
  return *registry;
}

TParadoxRegistry<TParadoxObject>& ParadoxDoors() {
  static auto* registry = new TParadoxRegistry<TParadoxObject>();
  return *registry;
}
