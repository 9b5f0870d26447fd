/*
 * Scales document coordinates by Scale()/100000 for the client, and maps client points back after
 * adding the origin.
 */
#include "VektPanelLink.h"

#include "VektUtils.h"

int32_t TVektPanelLink::Scaled(int32_t v) const { return MulDiv(v, Scale(), 100000); }

void TVektPanelLink::ClientToDoc(TPoint& p) const {
  p.X = MulDivClamped(static_cast<int64_t>(p.X) + Origin().X, 100000, Scale());
  p.Y = MulDivClamped(static_cast<int64_t>(p.Y) + Origin().Y, 100000, Scale());
}
