#pragma once
// The service's cache of site plans: the SYS_AREAS drawing of an area with
// its version, the twelve most recently used kept in memory, the most recent
// first. Picks the plan for a connection (its department's first area
// member, else the clients drawing area), reports the version of exactly the
// plan that GetBackground sends, and tells the watching monitors (204) when
// an area changes.
//
// Lock order: the object list lock is never taken while the cache lock is
// held; the database is never read while it is held. Bytes handed out stay
// valid while their holder keeps them, whatever the cache drops meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Mutex.h"
#include "PanicServices.h"
#include "Variant.h"

class TArea;
class TClientConnections;

class TDrawingCache {
 public:
  static constexpr size_t kCapacity = 12;

  struct TDrawing {
    int32_t Version = -1;
    std::shared_ptr<const std::string> Bytes;  // empty for a Null drawing
  };
  // Reads an area's drawing; none when SYS_AREAS has no row for it.
  using TLoader = std::function<std::optional<TDrawing>(int32_t areaId)>;

  // Without Loader the drawings are read from Services.Db.
  TDrawingCache(const TPanicServices& services, TClientConnections& connections, TLoader loader = nullptr);
  TDrawingCache(const TDrawingCache&) = delete;
  TDrawingCache& operator=(const TDrawingCache&) = delete;

  // The cached drawing (moved to the front), or read and cached; none when
  // the area has no row.
  std::optional<TDrawing> GetAreaDrawing(int32_t areaId);
  // The first area member of the department, or none. Takes the object list lock.
  std::optional<int32_t> DepartmentArea(int32_t departmentId);
  // The plan for a connection's department (Null: the clients drawing area).
  std::optional<TDrawing> GetDrawing(const Variant& departmentId);
  // The version GetDrawing would send for the same department (loading it
  // when needed); -1 when there is none.
  int32_t GetDrawingVersion(const Variant& departmentId);

  int32_t ClientsDrawingAreaId() const { return clients_area_.load(); }
  // A new value is stored and loaded; in Dynamic mode every monitor gets 204.
  void SetClientsDrawingAreaId(int32_t areaId);

  // An area changed: a cached drawing of another version is dropped and
  // read again, and every monitor that watches the area gets 204.
  // REQUIRES: the caller does not hold the object list lock... unless it is
  // the list's own notification thread, which may (the cache lock is taken
  // only inside it).
  void AreaChanged(int32_t areaId, int32_t drawingVersion);
  void AreaDeleted(int32_t areaId);
  // After the object list was loaded (Dynamic mode: the clients drawing area
  // is cached and every monitor gets 204).
  void ListLoaded();

  // Cached area IDs, most recent first (tests).
  std::list<int32_t> CachedAreas() const;

 private:
  struct TEntry {
    int32_t AreaId;
    TDrawing Drawing;
  };
  std::optional<TDrawing> LoadFromDatabase(int32_t areaId);

  const TPanicServices& services_;
  TClientConnections& connections_;
  TLoader loader_;
  std::atomic<int32_t> clients_area_{-1};
  mutable TMutex mu_;     // the cache lock
  std::list<TEntry> entries_ GUARDED_BY(mu_);
};
