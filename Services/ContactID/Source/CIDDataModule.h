#pragma once
// The ContactID service's data module: owns the database, its version check
// and the service client, wires their events to its handlers, makes the
// service's accounts, groups, zones and receiver channels, polls every
// enabled channel from the work handler, turns each report into object
// states and a PR_CID_EVENT call (acknowledged only once committed), checks
// the accounts' test reports and maintenance, answers "ForceRestore" and
// publishes the service's status and settings.
//
// Threads: the work handler, the commands and the report handler run on the
// service worker thread (S); object creation and list loading on the core
// link's thread (P). Lock order: the object list, then the global database
// lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CIDMessage.h"
#include "ServiceDataModule.h"
#include "ServiceIds.h"
#include "Variant.h"

class TServerAccount;
class TSysService;

struct TCIDModuleConfig {
  bool DebugMode = false;  // switch the debug log on at creation
};

class TCIDDataModule : public TServiceDataModule {
 public:
  static constexpr uint8_t kServiceId = kContactIdServiceId;
  static constexpr double kBuildDate = 45624.1450186921;
  static constexpr double kLastKnownDBVersion = 42008;  // 2015-01-04
  static constexpr uint32_t kAccountCheckInterval = 60000;

  // Journal codes.
  static constexpr uint16_t kUnknownAccount = 9305;
  static constexpr uint16_t kForceRestore = 9308;

  explicit TCIDDataModule(const TCIDModuleConfig& config);
  TCIDDataModule(const TCIDDataModule&) = delete;
  TCIDDataModule& operator=(const TCIDDataModule&) = delete;

  // The service client's loop, until it is stopped. S.
  void Run();

  // The receiver's report handler: stores the report and sets AckRequired
  // only once it is committed. S, object list locked.
  void HandleCIDEvent(TciMessage& message);
  // "ForceRestore": an int32 account ID and a text. S.
  void DoForceRestore(TZelCommand& command);
  // The test-report and maintenance checks, once a minute. S.
  void CheckAccounts();

 private:
  // The service client's events, each handled by the handler below it.
  void OnWork() override { ServiceClientWork(); }
  void OnRegisterCommands() override { ServiceClientRegisterCommands(); }
  void OnGetCommandInfo(const pZelCommand command, TZelCommandInfo& info) override {
    info = command->Name == "SetSysObject" || command->Name == "ForceRestore" ? 1 : 0;
  }
  std::unique_ptr<TCustomSysObject> OnObjectCreate(TBufferProtocol& b, const TGeneralSysObject& p) override {
    return ServiceClientObjectCreate(b, p);
  }
  void OnListLoaded() override;
  void OnObjectUpdated(TCustomSysObject* object, TObjectAction action, bool& send) override;
  void OnObjectSave(TCustomSysObject* o, TObjectAction a) override { ServiceClientObjectSave(o, a); }
  void OnObjectStatus(TCustomSysObject* o, bool& send) override { ServiceClientObjectStatus(o, send); }
  void OnGetServiceConfig(TSysService& s) override { ServiceClientGetServiceConfig(s); }
  void OnDBLostConnect() override { database_lost_ = true; }

  void ServiceClientWork();
  void ServiceClientRegisterCommands();
  std::unique_ptr<TCustomSysObject> ServiceClientObjectCreate(TBufferProtocol& buffer, const TGeneralSysObject& probe);
  void ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action);
  void ServiceClientObjectStatus(TCustomSysObject* object, bool& send);
  void ServiceClientGetServiceConfig(TSysService& service);
  void LogServiceEvent(int priority, uint16_t code, const Variant& object, const std::string& text1,
                       const std::string& text2);
  // The database server's current time. Takes the database lock.
  double DatabaseNow();
  void ReadSettings();
  TServerAccount* FindAccount(uint16_t accountIdx);

  TCIDModuleConfig config_;
  double database_version_ = 0;   // P
  uint8_t report_tolerance_ = 5;  // minutes; P writes, S reads
  int32_t maintenance_interval_ = 30;  // minutes
  uint32_t last_account_check_;   // S
  // The database connection was lost since the last work pass; set by the
  // thread whose call found it.
  std::atomic<bool> database_lost_{false};
};
