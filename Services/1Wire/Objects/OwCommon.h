#pragma once
// Routines of the 1-Wire objects.

#include <cstdint>
#include <string>
#include <vector>

#include "SysObjectList.h"


// Bytes of a hex text: spaces and "-" are dropped, then each full pair of
// characters is one byte (0 for a pair that is not hex).
std::vector<uint8_t> HexToBytes(const std::string& text);

// Frees every registered node without a controller, except read-only nodes
// still waiting for their record; only members of List are taken out of it
// and freed. REQUIRES: the list's lock.
void DeleteOrphanedNodes(TSysObjectList& list) REQUIRES(list.CriticalSection());
