/*
 * Caches site plans per area in a list of at most twelve entries, most recently used first, filled
 * through a loader that by default reads SYS_AREAS under the database lock. A connection's plan
 * follows its department: Null means the clients drawing area, otherwise the department's first
 * area member. Area changes and a new clients area refresh entries and queue 204 to the monitors
 * concerned.
 */
#include "DrawingCache.h"

#include "ClientConnections.h"
#include "ClientEvent.h"
#include "DbContext.h"
#include "ListLock.h"
#include "Department.h"
#include "Area.h"
#include "MonitorServer.h"
#include "ScopedQuery.h"
#include "SysObjectList.h"

namespace {
constexpr const char* kDrawingSQL =
    "SELECT DRAWING_DATA, DRAWING_VERSION FROM SYS_AREAS WHERE OBJECT_ID = :AREA_ID";
}

TDrawingCache::TDrawingCache(const TPanicServices& services, TClientConnections& connections, TLoader loader)
    : services_(services), connections_(connections), loader_(std::move(loader)) {
  // With no loader given, drawings are read by LoadFromDatabase.
  if (!loader_) loader_ = [this](int32_t areaId) { return LoadFromDatabase(areaId); };
}

std::optional<TDrawingCache::TDrawing> TDrawingCache::LoadFromDatabase(int32_t areaId) {
  TDbContext& db = *services_.Db;
  TCriticalSectionLock hold(db.DatabaseLock);
  TScopedQuery q(db, db.NewPreparedQuery(kDrawingSQL));
  q->SetParam("AREA_ID", Variant(areaId));
  q->ExecQuery();
  if (q->Eof()) return std::nullopt;
  TDrawing d;
  // A Null DRAWING_DATA becomes empty bytes and a Null version becomes 0; only a missing row gives
  // none.
  d.Bytes = std::make_shared<const std::string>(q->FieldIsNull(0) ? std::string() : q->Field(0).AsString());
  d.Version = q->FieldIsNull(1) ? 0 : q->Field(1).AsInteger();
  return d;
}

std::optional<TDrawingCache::TDrawing> TDrawingCache::GetAreaDrawing(int32_t areaId) {
  {
    TMutexLock hold(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->AreaId == areaId) {
        // splice moves the hit to the front without copying, so the back always holds the least
        // recently used entry.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().Drawing;
      }
  }
  // The loader runs after the cache lock is released, so the database is never read while it is
  // held.
  std::optional<TDrawing> loaded = loader_(areaId);
  if (!loaded) return std::nullopt;
  if (!loaded->Bytes) loaded->Bytes = std::make_shared<const std::string>();
  TMutexLock hold(mu_);
  entries_.push_front({areaId, *loaded});
  // For example, caching a thirteenth distinct area drops the one used longest ago.
  if (entries_.size() > kCapacity) entries_.pop_back();
  return loaded;
}

std::optional<int32_t> TDrawingCache::DepartmentArea(int32_t departmentId) {
  TSysObjectList& list = connections_.List();
  TListLock hold(list, "DepartmentArea");
  std::optional<int32_t> area;
  if (auto* department = dynamic_cast<TDepartment*>(list.FindById(departmentId)))
    for (int32_t member : department->Members())
      if (dynamic_cast<TArea*>(list.FindById(member)) != nullptr) {
        area = member;
        break;
      }
  return area;
}

std::optional<TDrawingCache::TDrawing> TDrawingCache::GetDrawing(const Variant& departmentId) {
  if (departmentId.IsClear()) return GetAreaDrawing(ClientsDrawingAreaId());
  std::optional<int32_t> area = DepartmentArea(departmentId.AsInteger());
  if (!area) return std::nullopt;
  return GetAreaDrawing(*area);
}

int32_t TDrawingCache::GetDrawingVersion(const Variant& departmentId) {
  std::optional<TDrawing> drawing = GetDrawing(departmentId);
  return drawing ? drawing->Version : -1;
}

void TDrawingCache::SetClientsDrawingAreaId(int32_t areaId) {
  // exchange stores the new ID and returns the old one; setting the same ID again reloads nothing
  // and notifies no one.
  if (clients_area_.exchange(areaId) == areaId) return;
  GetAreaDrawing(areaId);
  if (services_.Dynamic) services_.Server->QueueToClients(ceBackgroundChanged, std::string());
}

void TDrawingCache::AreaChanged(int32_t areaId, int32_t drawingVersion) {
  {
    TMutexLock hold(mu_);
    // Only an entry of a different version is dropped, so an unchanged version keeps its bytes and
    // the following GetAreaDrawing is a cache hit.
    entries_.remove_if([&](const TEntry& e) { return e.AreaId == areaId && e.Drawing.Version != drawingVersion; });
  }
  GetAreaDrawing(areaId);
  connections_.QueueToObjectWatchers(ceBackgroundChanged, areaId);
}

void TDrawingCache::AreaDeleted(int32_t areaId) {
  TMutexLock hold(mu_);
  entries_.remove_if([&](const TEntry& e) { return e.AreaId == areaId; });
}

void TDrawingCache::ListLoaded() {
  if (!services_.Dynamic) return;
  GetAreaDrawing(ClientsDrawingAreaId());
  services_.Server->QueueToClients(ceBackgroundChanged, std::string());
}

std::list<int32_t> TDrawingCache::CachedAreas() const {
  TMutexLock hold(mu_);
  std::list<int32_t> ids;
  for (const TEntry& e : entries_) ids.push_back(e.AreaId);
  return ids;
}
