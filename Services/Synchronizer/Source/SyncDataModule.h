#pragma once
// The synchronization service's data module: owns the database, its version
// check, the service client and the cycle scheduler; makes and loads the sync
// systems (stored in VW_SYNC_SYSTEMS), runs their cycles on every work pass,
// sets the service status from them, answers the core commands "Perform"
// and "Config", applies what a client's change block may change (departments
// only, audited; anything else refused and journaled), and publishes the
// service object with the sync systems' colours.
//
// Threads: the service client's loop, the work pass and the commands on the
// service worker thread (S); object creation and list loading on the core
// link's thread (P); each cycle on its own thread (C), which takes the object
// list's lock only to record its steps and apply the changes.
// Lock order: the object list, then the global database lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BufferProtocol.h"
#include "ServiceDataModule.h"
#include "ServiceIds.h"
#include "SyncScheduler.h"
#include "SyncServices.h"

class TServerSyncSystem;
class TSysService;

class TSyncDataModule : public TServiceDataModule {
 public:
  static constexpr uint8_t kServiceId = kSyncServiceId;
  static constexpr double kBuildDate = 45624.1450186921;
  static constexpr double kLastKnownDBVersion = 45241;  // 2023-11-11
  static constexpr const char* kLoadGroup = "grp_loadobj";
  static constexpr const char* kDisplayName = "Zelkor Sync Service";
  static constexpr const char* kDescription = "Zelkor system module for synchronization clients";
  // Journal codes.
  static constexpr uint16_t kEventAudit = 11;
  static constexpr uint16_t kEventSyncStart = 300;
  static constexpr uint16_t kEventSyncDone = 301;
  static constexpr uint16_t kEventSyncErrors = 302;
  static constexpr uint16_t kEventSyncFailed = 303;

  explicit TSyncDataModule(bool debugMode);
  // Stops every cycle; the loop must have ended.
  ~TSyncDataModule() override;
  TSyncDataModule(const TSyncDataModule&) = delete;
  TSyncDataModule& operator=(const TSyncDataModule&) = delete;

  // What the cycles reach the module through.
  TSyncServices Services;

  // The service client's loop, until it is stopped. S.
  void Run() { ServiceClient.Run(); }

  // Applies a client's change block (REQUIRES: the list's lock; C).
  void ApplyChangeBlock(TServerSyncSystem& system, TBufferProtocol& changes);
  // Reads the system's row; nothing when there is none.
  void LoadSyncSystem(TServerSyncSystem& system);

 private:
  // The service client's events, each handled by the handler below it.
  void OnConnected() override;
  void OnWork() override { ServiceClientWork(); }
  void OnRegisterCommands() override { ServiceClientRegisterCommands(); }
  void OnGetCommandInfo(const pZelCommand command, TZelCommandInfo& info) override {
    if (command->Name == "SetSysObject") info = 1;
  }
  void OnBeforeStop() override { ServiceClientBeforeStop(); }
  void OnObjectUpdated(TCustomSysObject* o, TObjectAction a, bool& send) override {
    ServiceClientObjectUpdated(o, a, send);
  }
  void OnObjectSave(TCustomSysObject* o, TObjectAction a) override { ServiceClientObjectSave(o, a); }
  std::unique_ptr<TCustomSysObject> OnObjectCreate(TBufferProtocol& b, const TGeneralSysObject& p) override {
    return ServiceClientObjectCreate(b, p);
  }
  void OnListLoaded() override { ServiceClientListLoaded(); }
  void OnObjectStatus(TCustomSysObject* object, bool& send) override;
  void OnGetServiceConfig(TSysService& s) override { ServiceClientGetServiceConfig(s); }

  void ServiceClientWork();
  void ServiceClientRegisterCommands();
  void ServiceClientObjectUpdated(TCustomSysObject* object, TObjectAction action, bool& send);
  void ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action);
  std::unique_ptr<TCustomSysObject> ServiceClientObjectCreate(TBufferProtocol& buffer, const TGeneralSysObject& probe);
  void ServiceClientListLoaded();
  void ServiceClientGetServiceConfig(TSysService& service);
  void ServiceClientBeforeStop();
  void RequestSync(TZelCommand& command);
  void ConfigCommand(TZelCommand& command);
  // The service object's configuration block: build date, database version
  // and the colour of every sync system that has one. REQUIRES: the list's
  // lock (not checked by the analysis: the list is reached through the
  // service client, which the lock rule cannot name).
  void BuildServiceData(TSysService& service, bool notify) NO_THREAD_SAFETY_ANALYSIS;
  void SaveSyncSystem(TServerSyncSystem& system, TObjectAction action);
  // Keeps the journal and the core link going while S waits for a cycle.
  bool WaitingOnCycle();

  bool debug_mode_;
  std::unique_ptr<TSyncScheduler> scheduler_;
  std::atomic<bool> colors_dirty_{false};
  double db_version_ = 0;  // P at load, S afterwards
  uint32_t trace_tick_ = 0;
  const char change_key_ = 0;  // tells the list which applier works
};
