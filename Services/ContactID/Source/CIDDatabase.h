#pragma once
// Loading and storing the ContactID objects in the installation database.
// Loads take one row by identifier through the cached queries of the group
// kLoadGroup; stores and deletes run each statement on a new prepared query
// with its own write transaction. All of them take the global database lock
// (the object list's lock, when held, comes first).

#include "CustomSysObject.h"
#include "DbContext.h"

class TServerAccount;
class TServerGroup;
class TServerZone;
class TServerChannel;
class TCIDObject;

namespace ciddb {

constexpr const char* kLoadGroup = "grp_loadobj";

// Fill the object from its row inside one update (cancelled on a failure),
// and its status from LAST_STATUS when that has exactly the status's size.
// False when there is no row. CommitAfter: end the read transaction (not
// while the whole object list is being loaded).
bool LoadAccountFromDB(TDbContext& db, TServerAccount& account, bool commitAfter);
bool LoadGroupFromDB(TDbContext& db, TServerGroup& group, bool commitAfter);
bool LoadZoneFromDB(TDbContext& db, TServerZone& zone, bool commitAfter);
bool LoadChannelFromDB(TDbContext& db, TServerChannel& channel, bool commitAfter);

// Stores (oaChanged, olaAdded) or deletes (olaDeleted) the object's row;
// other actions and other classes do nothing.
void SaveCIDObject(TDbContext& db, TCIDObject& object, TObjectAction action);

}  // namespace ciddb
