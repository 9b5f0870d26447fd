#pragma once
// The panic alarm service's data module: owns the database, its version
// check, the service client and the monitor server, wires their events to
// its handlers, makes the service's objects by owner and type name, loads and
// stores stations, publishes the service's configuration, answers the core
// commands "Settings" and "GetClientsList" and the core events
// "SysObjectConfig" and "SysObjectStatus", and starts and stops the monitor
// server.
//
// Threads: the service client's loop, the commands, the events and the
// journal writer run on the service worker thread (S); object creation, list
// loading and the object callbacks on the core link's thread (P) or on S
// (command changes); the monitor hooks on connection threads.
// Lock order: the object list, then the monitor server's connection list,
// then a connection's queue; the object list, then the global database lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Mutex.h"
#include "BufferProtocol.h"
#include "ClientConnections.h"
#include "DrawingCache.h"
#include "MonitorServer.h"
#include "PanicAlarms.h"
#include "PanicServices.h"
#include "ServiceDataModule.h"
#include "ServiceCommander.h"
#include "ServiceIds.h"
#include "Variant.h"

class TLightClient;
class TSysService;

// What the data module reads from the service's setup at creation.
struct TPanicModuleConfig {
  int32_t ClientsPort = 4704;
  bool Dynamic = false;       // clients mode
  bool DebugMode = false;     // switch the debug log on at creation
  std::string MonitorExecutable;  // empty: the service executable's folder + "Deskwatch"
  std::string BindAddress;        // empty: every IPv4 address
  uint32_t LoginTimeout = TMonitorServer::kLoginReadTimeout;  // per login line
  uint32_t IdleTimeout = TMonitorServer::kIdleTimeout;        // without a Poll
};

class TPanicDataModule : public TServiceDataModule {
 public:
  static constexpr uint8_t kServiceId = kPanicServiceId;
  static constexpr double kBuildDate = 45624.1450186921;
  static constexpr double kLastKnownDBVersion = 42777;  // 2017-02-11
  static constexpr const char* kLoadGroup = "grp_loadobj";
  // How long the stop waits for monitors to leave: per station (Static), or
  // for all of them (Dynamic); clock milliseconds.
  static constexpr uint32_t kStopWait = 30000;
  // Monitor connections served at once; callers above get "300 Too many connections".
  static constexpr size_t kMaxMonitors = 16384;

  // DataModuleCreate: the server's port, mode and served file from Config.
  explicit TPanicDataModule(const TPanicModuleConfig& config);
  // Stops the monitor server; the loop must have ended.
  ~TPanicDataModule() override;
  TPanicDataModule(const TPanicDataModule&) = delete;
  TPanicDataModule& operator=(const TPanicDataModule&) = delete;

  // The monitor server; its settings are made from Config.
  TMonitorServer Server;
  // The monitor connections, the alarms and the drawing cache; they reach
  // the server, the database and the service client through Services.
  TPanicServices Services;
  std::unique_ptr<TClientConnections> Connections;
  std::unique_ptr<TPanicAlarms> Alarms;
  std::unique_ptr<TDrawingCache> Drawings;

  // The service client's loop, until it is stopped. S.
  void Run() { ServiceClient.Run(); }

  bool Dynamic() const { return config_.Dynamic; }

  // Settings kept in SYS_PROPERTIES (component 8).
  using TClientDefaults = TPanicServices::TClientDefaults;
  TClientDefaults ClientDefaults() const;
  double DatabaseVersion() const { return database_version_; }
  // The mirrored service object of the alarm panel service, or none.
  // REQUIRES: the object list's lock.
  TSysService* ParadoxService() const { return paradox_service_; }

  // The operator of the core command handled on the calling thread, -1 when
  // this thread handles none (monitor connections, the core link's thread).
  int64_t CommandUserOfThisThread() const;

  // Reads a station's columns and stored status (LAST_STATUS) from the
  // database; nothing when it has no row. REQUIRES: the station is not yet
  // visible to other threads, or the object list's lock is held.
  void LoadStation(TLightClient& station);

  // Core command handlers and event handlers (S); public for the tests.
  void CmdSettings(TZelCommand& command);
  void CmdGetClientsList(TZelCommand& command);
  void EvtSysObjectConfig(TZelEvent& event);
  void EvtSysObjectStatus(TZelEvent& event);

 private:
  // The service client's events, each handled by the handler below it.
  void OnWork() override { ServiceClientWork(); }
  void OnRegisterCommands() override { ServiceClientRegisterCommands(); }
  void OnGetCommandInfo(const pZelCommand c, TZelCommandInfo& i) override { ServiceClientGetCommandInfo(c, i); }
  void OnCommandBefore(pZelCommand c) override { ServiceClientCommandBefore(c); }
  void OnCommandAfter(pZelCommand c) override { ServiceClientCommandAfter(c); }
  std::unique_ptr<TCustomSysObject> OnObjectCreate(TBufferProtocol& b, const TGeneralSysObject& p) override {
    return ServiceClientObjectCreate(b, p);
  }
  void OnListLoaded() override { ServiceClientListLoaded(); }
  void OnObjectUpdated(TCustomSysObject* o, TObjectAction a, bool& send) override {
    ServiceClientObjectUpdated(o, a, send);
  }
  void OnObjectSave(TCustomSysObject* o, TObjectAction a) override { ServiceClientObjectSave(o, a); }
  void OnObjectStatus(TCustomSysObject* o, bool& send) override { ServiceClientObjectStatus(o, send); }
  void OnGetServiceConfig(TSysService& s) override { ServiceClientGetServiceConfig(s); }
  void OnBeforeStop() override { ServiceClientBeforeStop(); }

  // Service client handlers.
  void ServiceClientWork();
  void ServiceClientRegisterCommands();
  void ServiceClientGetCommandInfo(const pZelCommand command, TZelCommandInfo& info);
  void ServiceClientCommandBefore(pZelCommand command);
  void ServiceClientCommandAfter(pZelCommand command);
  std::unique_ptr<TCustomSysObject> ServiceClientObjectCreate(TBufferProtocol& buffer, const TGeneralSysObject& probe);
  void ServiceClientListLoaded();
  void ServiceClientObjectUpdated(TCustomSysObject* object, TObjectAction action, bool& send);
  void ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action);
  void ServiceClientObjectStatus(TCustomSysObject* object, bool& send);
  void ServiceClientGetServiceConfig(TSysService& service);
  void ServiceClientBeforeStop();

  // Writes the service configuration block (without its size).
  void WriteConfigBlock(TBufferProtocol& block) const;
  // Reads the settings of component 8 (the database lock is taken here).
  void ReadSettings();
  // Station statuses are kept here as they change and stored by the worker
  // thread, all that came since its last pass in one transaction: a Poll or
  // a login never waits for a commit.
  void StoreStationStatuses();
  void StopStatic();
  // Services.PanelCommand: a command to the alarm panel service (4).
  bool PanelCommand(const std::string& name, const std::function<void(TBufferProtocol&)>& build, uint32_t timeout);
  void WireMonitorHooks();

  TPanicModuleConfig config_;
  double database_version_ = 0;                     // S and P, at (re)load
  mutable TMutex defaults_mu_;
  TClientDefaults defaults_ GUARDED_BY(defaults_mu_);
  TSysService* paradox_service_ = nullptr;          // guarded by the object list lock
  bool server_started_ = false;                     // S
  TMutex panel_mu_;
  TMutex statuses_mu_;
  std::map<int32_t, std::string> pending_statuses_ GUARDED_BY(statuses_mu_);  // ID -> status section
  std::unique_ptr<TServiceCommander> panel_commander_ GUARDED_BY(panel_mu_);  // for the current core link
};
