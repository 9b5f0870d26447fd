#include "SyncDataModule.h"

#include "ConsoleLog.h"
#include "Debug.h"
#include "DebugCriticalSection.h"
#include "Department.h"
#include "Exceptions.h"
#include "GeneralSysObject.h"
#include "ObjectRow.h"
#include "ScopeGuard.h"
#include "ServerSyncSystem.h"
#include "ServiceLogRecords.h"
#include "SyncChanges.h"
#include "SyncCycle.h"
#include "SysService.h"
#include "Ticks.h"

namespace {

const char* const kLoadSQL =
    "SELECT   ID,   NAME,   ENABLED,   HOST,   PORT,   PASSWD,   INTERVAL,   DEPARTMENT_ID,   COLOR FROM   "
    "VW_SYNC_SYSTEMS WHERE   ID = :ID";
const char* const kStoreSQL =
    "UPDATE OR INSERT INTO   VW_SYNC_SYSTEMS (ID, NAME, ENABLED, HOST, PORT, INTERVAL, PASSWD, DEPARTMENT_ID, COLOR) "
    "VALUES   (:ID, :NAME, :ENABLED, :HOST, :PORT, :INTERVAL, :PASSWD, :DEPARTMENT_ID, :COLOR) MATCHING   (ID)";
const char* const kDeleteSQL = "DELETE FROM VW_SYNC_SYSTEMS WHERE ID = :ID";

TServerSyncSystem* FindSyncSystem(TSysObjectList& list, int32_t id) {
  auto* system = dynamic_cast<TServerSyncSystem*>(list.FindById(id));
  if (system == nullptr) throw EDisplayError("Sync system id not found - " + std::to_string(id));
  return system;
}

}  // namespace

TSyncDataModule::TSyncDataModule(bool debugMode)
    : TServiceDataModule(kServiceId, kLastKnownDBVersion), debug_mode_(debugMode) {
  if (debug_mode_) DebugEnable();

  Services.ObjectList = [this] { return ServiceClient.ObjectList(); };
  Services.LogObjectEvent = [this](uint16_t code, int32_t id, const std::string& text) {
    ServiceClient.LogObjectEvent(code, Variant(id), -1, text);
  };
  Services.FlushJournal = [this] { ServiceClient.LogBuffer().FlushAndWait(false); };
  Services.ApplyChanges = [this](TServerSyncSystem& system, TBufferProtocol& changes) {
    ApplyChangeBlock(system, changes);
  };
  Services.SendLogRecords = [this](bool flag, const TBufferProtocol& records) {
    TServiceLogRecords out(ServiceClient);
    out.RecordsFlag = flag;
    out.WriteData(records.GetSize(), records.Memory());
    out.Flush();
  };
  scheduler_ = std::make_unique<TSyncScheduler>(Services);
  scheduler_->Pump = [this] { ServiceClient.LogBuffer().ProcessMessages(); };
}

TSyncDataModule::~TSyncDataModule() { scheduler_->Stop(); }

// ---- service client events ----

void TSyncDataModule::OnConnected() {
  if (!debug_mode_) return;
  TCoreConnection* link = ServiceClient.CoreConnection();
  if (link == nullptr) return;
  link->OnCommandStarted = [this](const std::string& name) {
    trace_tick_ = GetTickCount();
    ConsoleLog("Command to core: " + name, false, 1);
  };
  link->OnCommandFinished = [this] { ConsoleLog("Command time: " + std::to_string(TicksSince(trace_tick_)), false, 1); };
}

void TSyncDataModule::OnObjectStatus(TCustomSysObject* object, bool& send) {
  send = dynamic_cast<TSyncSystem*>(object) != nullptr;
}

// ---- the work pass ----

void TSyncDataModule::ServiceClientWork() {
  ServiceClient.AcceptingCommands = true;
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  TSyncScheduler::TPassResult pass = scheduler_->WorkPass(*list);
  if (pass.Failed) ServiceClient.SetServiceStatus("error", TSysService::kStatusError, "");
  else if (pass.ErrorSum > 0) ServiceClient.SetServiceStatus("trouble", TSysService::kStatusTrouble, "");
  else ServiceClient.SetServiceStatus("online", TSysService::kStatusOnline, "");
  if (colors_dirty_.exchange(false)) {
    TCriticalSectionLock lock(list->CriticalSection());
    if (TDefaultSysService* service = ServiceClient.ServiceObject()) BuildServiceData(*service, true);
  }
}

void TSyncDataModule::ServiceClientBeforeStop() {
  scheduler_->Stop();
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  TCriticalSectionLock lock(list->CriticalSection());
  int32_t index = 0;
  TServerSyncSystem* system = nullptr;
  while (list->FindNext(index, false, system)) system->Disconnected();
}

// ---- commands ----

void TSyncDataModule::ServiceClientRegisterCommands() {
  ServiceClient.RegisterCommand("Perform", [this](TZelCommand& c) { RequestSync(c); });
  ServiceClient.RegisterCommand("Config", [this](TZelCommand& c) { ConfigCommand(c); });
}

void TSyncDataModule::RequestSync(TZelCommand& command) {
  ServiceClient.CheckAcceptingCommands();
  int32_t id = command.Params.ReadInteger();
  TSysObjectList* list = ObjectList();
  if (list == nullptr) throw EDisplayError("Sync system id not found - " + std::to_string(id));
  TCriticalSectionLock lock(list->CriticalSection());
  FindSyncSystem(*list, id)->SetSyncRequested(true);
}

void TSyncDataModule::ConfigCommand(TZelCommand& command) {
  ServiceClient.CheckAcceptingCommands();
  int32_t id = command.Params.ReadInteger();
  TSysObjectList* list = ObjectList();
  if (list == nullptr) throw EDisplayError("Sync system id not found - " + std::to_string(id));
  TSyncTarget target;
  {
    TCriticalSectionLock lock(list->CriticalSection());
    target = TSyncTarget::Of(*FindSyncSystem(*list, id));
  }
  // The relay talks to the client without the list's lock.
  RelaySyncConfig(target, Services, command.Params, command.Result, [this] { return WaitingOnCycle(); });
}

bool TSyncDataModule::WaitingOnCycle() {
  ServiceClient.LogBuffer().ProcessMessages();
  return StopRequested() || ServiceClient.Stopping();
}

// ---- objects ----

std::unique_ptr<TCustomSysObject> TSyncDataModule::ServiceClientObjectCreate(TBufferProtocol& buffer,
                                                                             const TGeneralSysObject& probe) {
  bool initialLoad = LoadingWholeList();
  if (probe.OwnerServiceID() == 0 && probe.TypeName() == TDepartment::kTypeName && !initialLoad) {
    std::unique_ptr<TDepartment> department = TCustomSysObject::CreateOwned<TDepartment>();
    department->LoadFromBuffer(buffer);
    return department;
  }
  if (probe.OwnerServiceID() != kServiceId || probe.TypeName() != TSyncSystem::kTypeName) return nullptr;
  std::unique_ptr<TServerSyncSystem> system = TCustomSysObject::CreateOwned<TServerSyncSystem>();
  system->LoadFromBuffer(buffer);
  LoadSyncSystem(*system);
  if (!initialLoad) FreeQueries(kLoadGroup);
  return system;
}

void TSyncDataModule::LoadSyncSystem(TServerSyncSystem& system) {
  LoadObjectRow(ServiceClient.DbContext(), system, kLoadSQL, kLoadGroup, !LoadingWholeList(), [&](TDbQuery& q) {
    system.SetName(q.FieldByName("NAME").AsString());
    system.SetHost(q.FieldByName("HOST").AsString());
    system.SetPort(q.FieldByName("PORT").AsInteger());
    system.SetInterval(static_cast<uint16_t>(q.FieldByName("INTERVAL").AsInteger()));
    system.SetEnabled(q.FieldByName("ENABLED").AsBoolean());
    system.SetPassword(q.FieldByName("PASSWD").AsString());
    system.SetDepartmentID(q.FieldByName("DEPARTMENT_ID"));
    system.SetColor(q.FieldByName("COLOR"));
  });
  // The enabled mask mirrors the flag however it was set.
  system.SetStatus(system.Enabled() ? static_cast<uint16_t>(system.Status() | TSyncSystem::kStatusEnabled)
                                    : static_cast<uint16_t>(system.Status() & ~TSyncSystem::kStatusEnabled));
}

void TSyncDataModule::ServiceClientListLoaded() {
  FreeQueries(kLoadGroup);
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  TCriticalSectionLock lock(list->CriticalSection());
  if (TDefaultSysService* service = ServiceClient.ServiceObject()) ServiceClientGetServiceConfig(*service);
}

void TSyncDataModule::ServiceClientObjectUpdated(TCustomSysObject* object, TObjectAction, bool& send) {
  auto* department = dynamic_cast<TDepartment*>(object);
  send = dynamic_cast<TSyncSystem*>(object) != nullptr || object == ServiceClient.ServiceObject() ||
         (department != nullptr && department->Owned());
  auto* system = dynamic_cast<TServerSyncSystem*>(object);
  if (system != nullptr && system->ColorChanged()) colors_dirty_ = true;
}

void TSyncDataModule::ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action) {
  if (auto* system = dynamic_cast<TServerSyncSystem*>(object)) {
    SaveSyncSystem(*system, action);
    // The next cycle connects with the new configuration.
    if (!system->InFlight()) system->Disconnected();
    system->Link()->Pause(TServerSyncSystem::kDisconnectPause);
    TZelCommand* command = ServiceClient.GetCurrentCommand();
    std::string text = AuditText(action, system->GetDisplayName(), system->Name());
    if (command != nullptr && !text.empty())
      ServiceClient.LogObjectEvent(kEventAudit, Variant(system->ID()), command->UserID, text);
    return;
  }
  if (auto* department = dynamic_cast<TDepartment*>(object)) {
    // Every change a client's block made to a department is audited.
    std::string text = AuditText(action, department->GetDisplayName(), department->Name());
    if (!text.empty()) ServiceClient.LogObjectEvent(kEventAudit, Variant(department->ID()), -1, text);
  }
}

void TSyncDataModule::SaveSyncSystem(TServerSyncSystem& system, TObjectAction action) {
  if (action != oaChanged && action != olaAdded && action != olaDeleted) return;
  ExecuteWrite(action == olaDeleted ? kDeleteSQL : kStoreSQL, [&](TDbQuery& q) {
    q.SetParam("ID", Variant(system.ID()));
    if (action == olaDeleted) return;
    q.SetParam("NAME", Variant(system.Name()));
    q.SetParam("ENABLED", Variant(system.Enabled()));
    q.SetParam("HOST", Variant(system.Host()));
    q.SetParam("PORT", Variant(system.Port()));
    q.SetParam("INTERVAL", Variant(static_cast<int32_t>(system.Interval())));
    q.SetParam("PASSWD", Variant(system.Password()));
    q.SetParam("DEPARTMENT_ID", system.DepartmentID().IsEmpty() ? Variant::Null() : system.DepartmentID());
    q.SetParam("COLOR", system.Color());
  });
}

// ---- the client's changes ----

void TSyncDataModule::ApplyChangeBlock(TServerSyncSystem& system, TBufferProtocol& changes) {
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  TCriticalSectionLock lock(list->CriticalSection());
  ApplySyncChanges(*list, system, changes, &change_key_, [this, &system](const std::string& text) {
    // Journal rows keep 200 characters of text; the service log keeps all.
    ServiceClient.LogObjectEvent(kEventAudit, Variant(system.ID()), -1, text.substr(0, 200));
    ServiceClient.LogWarning(text);
  });
}

// ---- the service object ----

void TSyncDataModule::ServiceClientGetServiceConfig(TSysService& service) {
  service.BeginUpdate();
  {
    plat::OnFailure undo("Undoing TSyncDataModule::ServiceClientGetServiceConfig", [&] { service.CancelUpdate(); });
    DescribeService(service, kDisplayName, kDescription, kBuildDate, "offline", TSysService::kStatusOffline);
  }
  service.EndUpdate();
  db_version_ = ReadDatabaseVersion();
  BuildServiceData(service, false);
}

void TSyncDataModule::BuildServiceData(TSysService& service, bool notify) {
  TBufferProtocol block(64);
  block.WriteDouble(kBuildDate);
  block.WriteDouble(db_version_);
  int32_t countAt = block.Position();
  block.WriteInteger(0);
  int32_t count = 0;
  if (TSysObjectList* list = ObjectList()) {
    int32_t index = 0;
    TServerSyncSystem* system = nullptr;
    while (list->FindNext(index, false, system)) {
      if (system->Color().IsClear()) continue;
      block.WriteInteger(system->ID());
      block.WriteInteger(system->Color().AsInteger());
      ++count;
    }
  }
  block.WriteIntegerAt(count, countAt);
  LoadConfigBlock(service, block, notify);
}
