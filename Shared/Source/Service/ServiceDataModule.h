#pragma once
// What every service's data module shares: the database, its version check
// and the service client, bound to one another for the service with that ID;
// the stop check of the client's loop; its log texts; and the database
// steps each module repeats (freeing a query group, one write statement,
// storing object statuses, the service object's identity and configuration
// block, the audit text of a saved object).
//
// A module derives from it and is its client's handler: it overrides the
// client events it handles.
// Threads: the client's loop on the service worker thread (S).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "DBUpdateDate.h"
#include "FbDatabase.h"
#include "ServiceClient.h"
#include "ServiceClientHandler.h"

class TBufferProtocol;
class TSysService;

class TServiceDataModule : public TServiceClientHandler {
 public:
  ~TServiceDataModule() override;
  TServiceDataModule(const TServiceDataModule&) = delete;
  TServiceDataModule& operator=(const TServiceDataModule&) = delete;

  // Components; their settings are set by the caller before the loop runs.
  plat::FbDatabase dbDatabase;
  TDBUpdateDate DBUpdateDate;
  TServiceClient ServiceClient{*this};

  // Called on S every pass; true when the service has been told to stop.
  std::function<bool()> OnStopRequested;

  TSysObjectList* ObjectList() const { return ServiceClient.ObjectList(); }

  // "%s \"%s\" changed", "... added", "... deleted" filled with the object's
  // kind and name; empty for any other action.
  static std::string AuditText(TObjectAction action, const std::string& kind, const std::string& name);

 protected:
  // Binds the database and the version check (LastKnownDBVersion);
  // commands are refused until the module accepts them.
  TServiceDataModule(uint8_t serviceId, double lastKnownDBVersion);

  // The client's loop ends at the first pass after OnStopRequested says so.
  void OnProcessMessages() override;
  // The client's log texts go to the service host's logs.
  void OnSvcLogInfo(const std::string& text) override;
  void OnSvcLogWarning(const std::string& text) override;
  void OnSvcLogError(const std::string& text) override;

  bool StopRequested() const { return OnStopRequested && OnStopRequested(); }
  // The object list is being loaded whole (queries of a load group are then
  // freed once, when the list is loaded).
  bool LoadingWholeList() const;
  // Frees a group of cached queries under the database lock.
  void FreeQueries(const char* group);
  // Runs one write statement on its own query and transaction, bound by
  // Bind, and commits it. Takes the database lock.
  void ExecuteWrite(const char* sql, const std::function<void(TDbQuery&)>& bind);
  // Stores the status sections (object ID -> bytes) in SYS_OBJECT_STATUSES
  // in one transaction; on failure the group's queries are freed and the
  // error passes on. Takes the database lock.
  void StoreObjectStatuses(const std::map<int32_t, std::string>& statuses);
  // The "Database version" property of this service. Takes the database lock.
  double ReadDatabaseVersion();
  // Sets the service object's ID, name, description, file version, build
  // date and status.
  void DescribeService(TSysService& service, const std::string& name, const std::string& description,
                       double buildDate, const std::string& statusName, uint8_t status) const;
  // Hands the configuration block to the service object with its Int32 size,
  // as the object reads it; with Notify in one update, so one change notice
  // publishes it.
  static void LoadConfigBlock(TSysService& service, const TBufferProtocol& block, bool notify = false);

 private:
  uint8_t service_id_;
};
