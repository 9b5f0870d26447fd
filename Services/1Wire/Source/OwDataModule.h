#pragma once
// The 1-Wire service's data module: owns the database, its version check and
// the service client, wires their events to its handlers, makes controllers
// and nodes from the core server's object list and their rows, stores them
// back when they change, starts and stops the polling threads, opens and
// closes the polling gate with the database, publishes the service's status
// from the controllers' flags, answers "Search" and writes the journal.
//
// Threads: the service client's loop, the commands and the stop on the
// service worker thread (S); object creation, list loading and a lost core
// link on the core link's thread (P); readings and events on the polling
// threads. Lock order: the object list, then a controller's node list; the
// object list, then the global database lock. Polling threads take the
// database lock only outside their pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OwServices.h"
#include "ServiceDataModule.h"
#include "ServiceIds.h"

class TServerController;

class TOwDataModule : public TServiceDataModule {
 public:
  static constexpr uint8_t kServiceId = kOneWireServiceId;
  static constexpr double kBuildDate = 45638.5;           // 2024-12-13 12:00
  static constexpr double kLastKnownDBVersion = 42008;   // 2015-01-04
  static constexpr const char* kLoadGroup = "grp_load_objects";

  // DataModuleCreate: binds the services of the controllers and nodes.
  TOwDataModule();
  // Stops the polling threads; the loop must have ended.
  ~TOwDataModule() override;
  TOwDataModule(const TOwDataModule&) = delete;
  TOwDataModule& operator=(const TOwDataModule&) = delete;

  // The service client's loop, until it is stopped. S.
  void Run();

  // What the controllers and nodes reach the module by; each one made here
  // is bound to it.
  TOwServices Services;

  // The controller with that ID; none for -1 or an unknown ID (the search
  // then answers false); EBugCheckError "Object %d is not a controller!"
  // for another class.
  // REQUIRES: the object list's lock.
  TServerController* FindController(int32_t id);
  // The "Search" command. S.
  void DoSearch(TZelCommand& command);

 private:
  // The service client's events, each handled by the handler below it.
  void OnWork() override { ServiceClientWork(); }
  void OnSvcLogError(const std::string& text) override;
  void OnRegisterCommands() override;
  void OnGetCommandInfo(const pZelCommand c, TZelCommandInfo& info) override {
    info = c->Name == "SetSysObject" ? 1 : 0;
  }
  std::unique_ptr<TCustomSysObject> OnObjectCreate(TBufferProtocol& b, const TGeneralSysObject& p) override {
    return ServiceClientObjectCreate(b, p);
  }
  void OnListLoaded() override { ServiceClientListLoaded(); }
  void OnObjectUpdated(TCustomSysObject* o, TObjectAction a, bool& send) override {
    ServiceClientObjectUpdated(o, a, send);
  }
  void OnObjectSave(TCustomSysObject* o, TObjectAction a) override { ServiceClientObjectSave(o, a); }
  void OnObjectStatus(TCustomSysObject* object, bool& send) override;
  void OnDBConnected() override;
  void OnDBLostConnect() override;
  void OnDisconnected(const std::exception*) override { StopReaders(); }
  void OnBeforeStop() override { StopReaders(); }
  void OnGetServiceConfig(TSysService& s) override { ServiceClientGetServiceConfig(s); }

  void ServiceClientWork();
  std::unique_ptr<TCustomSysObject> ServiceClientObjectCreate(TBufferProtocol& buffer, const TGeneralSysObject& probe);
  void ServiceClientListLoaded();
  void ServiceClientObjectUpdated(TCustomSysObject* object, TObjectAction action, bool& send);
  void ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action);
  void ServiceClientGetServiceConfig(TSysService& service);
  void StopReaders();

  bool LoadControllerFromDB(TServerController& controller);
  bool LoadNodeFromDB(class TServerNode& node);
  void SaveController(TServerController& controller, TObjectAction action);
  void SaveNode(class TServerNode& node, TObjectAction action);
  void StoreReading(int32_t node_id, double value, const Variant& flag);
  void SendEvent(int32_t parent_id, uint16_t code, int32_t object_id);

  double database_version_ = 0;
};
