#pragma once
// The client objects of the main window (ClientObjects): rebuilt from the
// service's "GetClients" payload, changed by the status records that Poll
// delivers, looked up by object ID by the plan. Main thread only.
//
// The list owns its objects; a panel destroys its partitions and zones, which
// leave the list through their destruction notice.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ClientObjects.h"
#include "MonitorLine.h"

// The client class's type name for Type (exact), nullptr when there is none.
const char* ClientClassByTypeName(const std::string& type);

class TClientList {
 public:
  TClientList() = default;
  ~TClientList();
  TClientList(const TClientList&) = delete;
  TClientList& operator=(const TClientList&) = delete;

  // Fetches "GetClients" as a main-thread command and rebuilds the list.
  // Errors (a refusal, a lost line, a malformed payload) pass to the caller;
  // the objects read so far stay.
  void LoadClients(TMonitorLine& line);
  // Rebuilds the list from a payload: Int32 own station, then per object
  // Int32 ID, String type name, Int32 record length N and N record bytes.
  // 0 <= N <= the bytes left, else EMonitorError; unknown types and records
  // that do not parse within their N bytes are skipped.
  void Load(const std::string& payload);
  // Reads a status section into the object with that ID, in one status
  // update that is closed whatever happens. Unknown IDs are dropped; a
  // section that does not parse is logged and dropped.
  void ApplyObjectStatus(int32_t object_id, const std::string& status);
  // The first object with that ID, or nullptr.
  TCustomSysObject* FindClientObject(int32_t object_id) const;
  void ClearClients();

  const std::vector<TCustomSysObject*>& Objects() const { return objects_; }
  // The first value of the last payload; -1 when none.
  int32_t OwnStationId = -1;
  // The alarm panel service's object (ID 4), or nullptr.
  TClientService* ParadoxServiceObject = nullptr;
  // Registered on every partition as its status handler (arming notices).
  std::function<void(TClientPartition*)> OnPartitionChanged;

 private:
  void Remove(TCustomSysObject* object);
  void ParadoxServiceStatusChanged();

  std::vector<TCustomSysObject*> objects_;
};
