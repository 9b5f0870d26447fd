/*
 * Wires the service data module into its TServiceClient and gives the service's code helpers for
 * the database and its own service object. The constructor points the client at dbDatabase, the
 * service ID and the DBUpdateDate version check. Each database helper holds the context's
 * DatabaseLock for its whole run, and on failure frees the query group or ends the property read
 * before the error passes on.
 */
#include "ServiceDataModule.h"

#include <cstdio>

#include "BufferProtocol.h"
#include "DebugCriticalSection.h"
#include "FileVersion.h"
#include "ScopedQuery.h"
#include "ScopeGuard.h"
#include "ServiceApplication.h"
#include "SysService.h"

namespace {

const char* const kStatusStoreSQL =
    "UPDATE OR INSERT INTO SYS_OBJECT_STATUSES (   OBJECT_ID,   STATUS,   CHANGE_TIME) VALUES (   :OBJECT_ID,   "
    ":STATUS,   'NOW') MATCHING (   OBJECT_ID)";
const char* const kStatusGroup = "grp_status";
const char* const kPropDatabaseVersion = "Database version";

}  // namespace

// AcceptingCommands starts false, so object commands are refused until the service sets it.
TServiceDataModule::TServiceDataModule(uint8_t serviceId, double lastKnownDBVersion) : service_id_(serviceId) {
  DBUpdateDate.SetLastKnownDBVersion(lastKnownDBVersion);
  ServiceClient.Database = &dbDatabase;
  ServiceClient.ServiceID = serviceId;
  ServiceClient.ServiceLanguage = "en";
  ServiceClient.AcceptingCommands = false;
  ServiceClient.SetDBUpdateDate(&DBUpdateDate);
  ServiceClient.DbContext().SetDefaultDatabase(&dbDatabase);
}

TServiceDataModule::~TServiceDataModule() = default;

// Runs at the start of every pass of the client's loop, so a stop request ends Run after the
// current pass.
void TServiceDataModule::OnProcessMessages() {
  if (StopRequested()) ServiceClient.Stop();
}

void TServiceDataModule::OnSvcLogInfo(const std::string& text) { LogInfoHook(text); }
void TServiceDataModule::OnSvcLogWarning(const std::string& text) { LogWarningHook(text); }
void TServiceDataModule::OnSvcLogError(const std::string& text) { LogErrorHook(text); }

std::string TServiceDataModule::AuditText(TObjectAction action, const std::string& kind, const std::string& name) {
  // An added object of kind "Zone" named "North" gives Zone "North" added; any other action gives
  // an empty text.
  const char* verb = action == oaChanged ? "changed" : action == olaAdded ? "added" : action == olaDeleted ? "deleted" : nullptr;
  if (verb == nullptr) return std::string();
  return kind + " \"" + name + "\" " + verb;
}

bool TServiceDataModule::LoadingWholeList() const {
  TSysObjectList* list = ObjectList();
  return list != nullptr && list->LoadingList();
}

void TServiceDataModule::FreeQueries(const char* group) {
  TCriticalSectionLock lock(ServiceClient.DbContext().DatabaseLock);
  ServiceClient.DbContext().FreeQueries(group);
}

void TServiceDataModule::ExecuteWrite(const char* sql, const std::function<void(TDbQuery&)>& bind) {
  ::ExecuteWrite(ServiceClient.DbContext(), sql, bind);
}

// All rows go through one cached query and are committed after the last; on failure the status
// group's queries are freed so the next call prepares fresh ones. An empty map executes nothing.
void TServiceDataModule::StoreObjectStatuses(const std::map<int32_t, std::string>& statuses) {
  TDbContext& db = ServiceClient.DbContext();
  TCriticalSectionLock lock(db.DatabaseLock);
  TDbQuery& q = db.GetCachedWriteQuery(kStatusStoreSQL, kStatusGroup);
  {
    plat::OnFailure undo("Undoing TServiceDataModule::StoreObjectStatuses", [&] { db.FreeQueries(kStatusGroup); });
    for (const auto& [id, status] : statuses) {
      q.SetParam("OBJECT_ID", Variant(id));
      q.SetParam("STATUS", Variant(status));
      q.ExecQuery();
    }
    q.CommitIfActive();
  }
}

double TServiceDataModule::ReadDatabaseVersion() {
  TDbContext& db = ServiceClient.DbContext();
  TCriticalSectionLock lock(db.DatabaseLock);
  double version = 0;
  {
    // FinishProperties(false) runs on failure here and after success below, so the property read
    // is ended before the lock goes.
    plat::OnFailure undo("Undoing TServiceDataModule::ReadDatabaseVersion", [&] { db.FinishProperties(false); });
    version = db.ReadPropertyDate(service_id_, kPropDatabaseVersion, 0);
  }
  db.FinishProperties(false);
  return version;
}

void TServiceDataModule::DescribeService(TSysService& service, const std::string& name, const std::string& description,
                                         double buildDate, const std::string& statusName, uint8_t status) const {
  service.SetID(service_id_);
  service.SetName(name);
  service.SetDescription(Variant(description));
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  // Only major and minor come from the file version; if it cannot be read, the version fields stay
  // as they were.
  if (GetFileVersion(major, minor, release, build)) {
    service.SetVersionMajor(major);
    service.SetVersionMinor(minor);
  }
  service.SetBuildDate(buildDate);
  service.SetStatus(statusName, status, "");
}

void TServiceDataModule::LoadConfigBlock(TSysService& service, const TBufferProtocol& block, bool notify) {
  // ReadConfigBlock reads a size-prefixed block, so the raw block is copied behind a 4-byte
  // length: a 100-byte block becomes 104 bytes, read from position 0.
  TBufferProtocol framed(block.GetSize() + 4);
  framed.WriteInteger(block.GetSize());
  framed.WriteData(block.GetSize(), block.Memory());
  framed.SetPosition(0);
  // With notify, the read runs inside an update: EndUpdate on success, CancelUpdate if it fails.
  if (notify) service.BeginUpdate();
  {
    plat::OnFailure undo("Undoing TServiceDataModule::LoadConfigBlock", [&] { if (notify) service.CancelUpdate(); });
    service.ReadConfigBlock(framed, framed.GetSize());
  }
  if (notify) service.EndUpdate();
}
