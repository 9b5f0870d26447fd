#include "ClientObjects.h"

void TClientPanel::SetConnectionState(int32_t state, const std::string& text) {
  int32_t old = ConnectionState();
  TParadoxPanel::SetConnectionState(state, text);
  if ((old < 3) == (state < 3)) return;
  ForEachPartition([](TParadoxPartition* p) {
    if (auto* c = dynamic_cast<IClientObject*>(p)) c->SignalStatusChange();
  });
  ForEachZone([](TParadoxZone* z) {
    if (auto* c = dynamic_cast<IClientObject*>(z)) c->SignalStatusChange();
  });
}
