#include "ObjectRow.h"

#include <mutex>

#include "ScopeGuard.h"

bool LoadObjectRow(TDbContext& db, TCustomSysObject& object, const char* sql, const char* group, bool commitAfter,
                   const std::function<void(TDbQuery&)>& fill, const std::function<void(TDbQuery&)>& stored) {
  TCriticalSectionLock lock(db.DatabaseLock);
  TDbQuery& q = db.GetCachedQuery(sql, group);
  q.SetParam("ID", Variant(object.ID()));
  q.ExecQuery();
  bool found = !q.Eof();
  if (found) {
    object.BeginUpdate();
    {
      plat::OnFailure undo("Undoing LoadObjectRow", [&] {
        object.CancelUpdate();
        q.Close();
      });
      fill(q);
    }
    object.EndUpdate();
    if (stored) stored(q);
  }
  q.Close();
  if (commitAfter) q.CommitIfActive();
  return found;
}
