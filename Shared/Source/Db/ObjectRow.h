#pragma once
// Loading one system object from its row: the services keep each object's
// own columns in a view read by its ID.

#include <functional>

#include "CustomSysObject.h"
#include "DbContext.h"

// Runs the cached query Sql of Group with :ID set to the object's ID. When it
// gives a row, Fill sets the object's fields inside one update (cancelled when
// Fill raises), then Stored, when given, applies the rest of the row (a
// stored status). False when there is no row. The query is closed however it
// ends; with CommitAfter its read transaction ends too (not while a whole
// list is loaded, whose queries are freed together). Takes the database lock.
bool LoadObjectRow(TDbContext& db, TCustomSysObject& object, const char* sql, const char* group, bool commitAfter,
                   const std::function<void(TDbQuery&)>& fill, const std::function<void(TDbQuery&)>& stored = {});
