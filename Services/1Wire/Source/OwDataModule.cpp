#include "OwDataModule.h"

#include <cstdio>
#include <vector>

#include "Debug.h"
#include "OwCommon.h"
#include "Exceptions.h"
#include "ListLock.h"
#include "ObjectRow.h"
#include "OwServices.h"
#include "ScopeGuard.h"
#include "ServerController.h"
#include "ServerNode.h"
#include "ServiceApplication.h"
#include "SysService.h"

namespace {

const char* const kControllerLoadSQL =
    "SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   COM_TYPE,   COM_ADDRESS,   COM_PASSWORD,   COM_TIMEOUT,   "
    "ENCRYPTION,   ENCRYPTION_KEY FROM   VW_OW_CONTROLLERS WHERE   ID = :ID";
const char* const kNodeLoadSQL =
    "SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   CONTROLLER_ID,   ROM,   VALUE_MIN,   VALUE_MAX,   ALARM,   "
    "UNIT,   POLLING_INTERVAL,   LOG_MODE,   THRESHOLD FROM   VW_OW_NODES WHERE   ID = :ID";
const char* const kNodeStoreSQL =
    "UPDATE OR INSERT INTO   VW_OW_NODES (ID, NAME, ENABLED, DESCRIPTION, CONTROLLER_ID, ROM, VALUE_MIN, "
    "VALUE_MAX, ALARM, UNIT, POLLING_INTERVAL, LOG_MODE, THRESHOLD) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, "
    ":CONTROLLER_ID, :ROM, :VALUE_MIN, :VALUE_MAX, :ALARM, :UNIT, :POLLING_INTERVAL, :LOG_MODE, :THRESHOLD) "
    "MATCHING   (ID)";
const char* const kNodeDeleteSQL = "DELETE FROM VW_OW_NODES WHERE ID = :ID";
const char* const kControllerStoreSQL =
    "UPDATE OR INSERT INTO   VW_OW_CONTROLLERS (ID, NAME, ENABLED, DESCRIPTION, COM_TYPE, COM_ADDRESS, "
    "COM_TIMEOUT, COM_PASSWORD, ENCRYPTION, ENCRYPTION_KEY) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, "
    ":COM_TYPE, :COM_ADDRESS, :COM_TIMEOUT, :COM_PASSWORD, :ENCRYPTION, :ENCRYPTION_KEY) MATCHING   (ID)";
const char* const kControllerDeleteSQL = "DELETE FROM VW_OW_CONTROLLERS WHERE ID = :ID";
const char* const kReadSQL = "execute procedure pr_ow_read(:node_id, :value, :flag)";
const char* const kReadGroup = "grp_ow_read";

// Every controller of the list. REQUIRES: the list's lock.
std::vector<TServerController*> Controllers(TSysObjectList& list) REQUIRES(list.CriticalSection()) {
  std::vector<TServerController*> out;
  int32_t index = 0;
  TServerController* c = nullptr;
  while (list.FindNext(index, false, c)) out.push_back(c);
  return out;
}

}  // namespace

TOwDataModule::TOwDataModule() : TServiceDataModule(kServiceId, kLastKnownDBVersion) {
  Services.SendEvent = [this](int32_t parent, uint16_t code, int32_t object) { SendEvent(parent, code, object); };
  Services.StoreReading = [this](int32_t node, double value, const Variant& flag) { StoreReading(node, value, flag); };
  Services.LogWarning = [this](const std::string& text) { ServiceClient.LogWarning(text); };
}

TOwDataModule::~TOwDataModule() { StopReaders(); }

void TOwDataModule::Run() {
  DebugWrite("Service starting..");
  ServiceClient.Run();
  DebugWrite("Service stopping..");
  ServiceClient.AcceptingCommands = false;
}

// ---- service client events ----

void TOwDataModule::OnSvcLogError(const std::string& text) {
  DebugWrite("SvcLogError: " + text);
  LogErrorHook(text);
}

void TOwDataModule::OnRegisterCommands() {
  ServiceClient.RegisterCommand("Search", [this](TZelCommand& c) { DoSearch(c); });
}

void TOwDataModule::OnObjectStatus(TCustomSysObject* object, bool& send) {
  send = dynamic_cast<TOwObject*>(object) != nullptr;
}

void TOwDataModule::OnDBConnected() { Services.Gate.Set(); }
void TOwDataModule::OnDBLostConnect() { Services.Gate.Reset(); }

void TOwDataModule::ServiceClientWork() {
  ServiceClient.AcceptingCommands = true;
  bool offline = false;
  bool trouble = false;
  if (TSysObjectList* list = ServiceClient.ObjectList()) {
    TListLock hold(*list, "ServiceClientWork");
    for (TServerController* c : Controllers(*list)) {
      if (!c->Enabled()) continue;
      int32_t flags = c->Flags();
      offline = offline || (flags & TOwController::kOnline) == 0;
      trouble = trouble || (flags & TOwController::kTrouble) != 0;
    }
  }
  if (trouble)
    ServiceClient.SetServiceStatus("trouble", TSysService::kStatusTrouble, "One or more controllers have trouble condition");
  else if (offline)
    ServiceClient.SetServiceStatus("error", TSysService::kStatusError, "One or more controllers are offline");
  else
    ServiceClient.SetServiceStatus("online", TSysService::kStatusOnline, "");
}

TServerController* TOwDataModule::FindController(int32_t id) {
  if (id == -1) return nullptr;
  TSysObjectList* list = ServiceClient.ObjectList();
  TCustomSysObject* object = list != nullptr ? list->FindById(id) : nullptr;
  // An unknown ID is an operator's choice, not a fault of the service.
  if (object == nullptr) return nullptr;
  char text[96];
  auto* controller = dynamic_cast<TServerController*>(object);
  if (controller == nullptr) {
    std::snprintf(text, sizeof text, "Object %d is not a controller!", id);
    throw EBugCheckError(text);
  }
  return controller;
}

void TOwDataModule::DoSearch(TZelCommand& command) {
  ServiceClient.CheckAcceptingCommands();
  int32_t id = command.Params.ReadInteger();
  bool only_new = command.Params.ReadBoolean();
  TServerController* controller = nullptr;
  if (TSysObjectList* list = ServiceClient.ObjectList()) {
    TListLock hold(*list, "DoSearch");
    controller = FindController(id);
  }
  // Searched without the list's lock: the search waits for the end of the
  // controller's pass.
  std::vector<uint8_t> found;
  if (controller == nullptr || !controller->Search(found, only_new)) {
    command.Result.WriteBoolean(false);
    return;
  }
  command.Result.WriteBoolean(true);
  command.Result.WriteInteger(static_cast<int32_t>(found.size()));
  if (!found.empty()) command.Result.WriteBuf(found.data(), static_cast<int32_t>(found.size()));
}

std::unique_ptr<TCustomSysObject> TOwDataModule::ServiceClientObjectCreate(TBufferProtocol& buffer,
                                                                           const TGeneralSysObject& probe) {
  if (probe.OwnerServiceID() != kServiceId) return nullptr;
  bool whole_list = LoadingWholeList();
  std::unique_ptr<TCustomSysObject> result;
  {
    plat::OnFailure undo("Undoing TOwDataModule::ServiceClientObjectCreate", [&] {
      if (!whole_list) FreeQueries(kLoadGroup);
    });
    if (probe.TypeName() == TOwController::kTypeName) {
      auto controller = TCustomSysObject::CreateOwned<TServerController>();
      controller->BindServices(Services);
      controller->LoadFromBuffer(buffer);
      if (LoadControllerFromDB(*controller) || !whole_list) result = std::move(controller);
    } else if (probe.TypeName() == TOwNode::kTypeName) {
      auto node = TCustomSysObject::CreateOwned<TServerNode>();
      node->BindServices(Services);
      node->LoadFromBuffer(buffer);
      if (LoadNodeFromDB(*node) || !whole_list) result = std::move(node);
    }
  }
  if (!whole_list) FreeQueries(kLoadGroup);
  return result;
}

bool TOwDataModule::LoadControllerFromDB(TServerController& c) {
  return LoadObjectRow(ServiceClient.DbContext(), c, kControllerLoadSQL, kLoadGroup, false, [&](TDbQuery& q) {
    c.SetName(q.FieldByName("NAME").AsString());
    c.SetEnabled(q.FieldByName("ENABLED").AsBoolean());
    c.SetDescription(q.FieldByName("DESCRIPTION"));
    c.SetComType(q.FieldByName("COM_TYPE").AsInteger());
    c.SetComAddress(q.FieldByName("COM_ADDRESS").AsString());
    Variant timeout = q.FieldByName("COM_TIMEOUT");
    c.SetComTimeout(static_cast<uint8_t>(timeout.IsClear() ? 15 : timeout.AsInteger()));
    c.SetComPassword(q.FieldByName("COM_PASSWORD").AsString());
    c.SetEncryption(q.FieldByName("ENCRYPTION").AsBoolean());
    c.SetEncryptionKey(q.FieldByName("ENCRYPTION_KEY").AsString());
  });
}

bool TOwDataModule::LoadNodeFromDB(TServerNode& n) {
  bool found = LoadObjectRow(ServiceClient.DbContext(), n, kNodeLoadSQL, kLoadGroup, false, [&](TDbQuery& q) {
    n.SetName(q.FieldByName("NAME").AsString());
    n.SetEnabled(q.FieldByName("ENABLED").AsBoolean());
    n.SetDescription(q.FieldByName("DESCRIPTION"));
    n.SetControllerID(q.FieldByName("CONTROLLER_ID").AsInteger());
    n.SetRom(q.FieldByName("ROM").AsString());
    n.SetValueMin(q.FieldByName("VALUE_MIN").IsClear() ? Variant::Null() : Variant(q.FieldByName("VALUE_MIN").AsDouble()));
    n.SetValueMax(q.FieldByName("VALUE_MAX").IsClear() ? Variant::Null() : Variant(q.FieldByName("VALUE_MAX").AsDouble()));
    n.SetAlarm(q.FieldByName("ALARM").AsBoolean());
    n.SetUnit(q.FieldByName("UNIT").AsString());
    n.SetPollingInterval(static_cast<uint16_t>(q.FieldByName("POLLING_INTERVAL").AsInteger()));
    n.SetLogMode(static_cast<uint8_t>(q.FieldByName("LOG_MODE").AsInteger()));
    n.SetThreshold(q.FieldByName("THRESHOLD").AsDouble());
  });
  if (found && n.Enabled()) n.SetStatus(TOwNode::kEnabled, n.Value());
  return found;
}

void TOwDataModule::ServiceClientListLoaded() {
  FreeQueries(kLoadGroup);
  TSysObjectList* list = ServiceClient.ObjectList();
  if (list == nullptr) return;
  {
    TListLock hold(*list, "ServiceClientListLoaded");
    DeleteOrphanedNodes(*list);
    for (TServerController* c : Controllers(*list))
      if (c->Enabled()) c->StartReader();
  }
  Services.Gate.Set();
}

void TOwDataModule::ServiceClientObjectUpdated(TCustomSysObject* object, TObjectAction action, bool& send) {
  send = dynamic_cast<TOwObject*>(object) != nullptr;
  auto* controller = dynamic_cast<TServerController*>(object);
  if (controller == nullptr) return;
  if ((action == oaChanged || action == olaAdded) && controller->Enabled()) controller->StartReader();
  else if (action == oaChanged || action == olaAdded || action == olaDeleted) controller->StopReader(true);
}

void TOwDataModule::StopReaders() {
  TSysObjectList* list = ServiceClient.ObjectList();
  if (list == nullptr) return;
  TListLock hold(*list, "StopReaders");
  std::vector<TServerController*> controllers = Controllers(*list);
  for (TServerController* c : controllers) c->StopReader(false);
  // Threads waiting for the gate wake and see their stop.
  Services.Gate.Set();
  for (TServerController* c : controllers) c->StopReader(true);
}

void TOwDataModule::ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action) {
  if (action != oaChanged && action != olaAdded && action != olaDeleted) return;
  if (auto* node = dynamic_cast<TServerNode*>(object)) SaveNode(*node, action);
  else if (auto* controller = dynamic_cast<TServerController*>(object)) SaveController(*controller, action);
  else return;
  TZelCommand* command = ServiceClient.GetCurrentCommand();
  if (command == nullptr) return;
  ServiceClient.LogObjectEvent(11, Variant(object->ID()), command->UserID,
                               AuditText(action, object->GetDisplayName(), object->Name()));
}

void TOwDataModule::SaveNode(TServerNode& n, TObjectAction action) {
  ExecuteWrite(action == olaDeleted ? kNodeDeleteSQL : kNodeStoreSQL, [&](TDbQuery& q) {
    q.SetParam("ID", Variant(n.ID()));
    if (action == olaDeleted) return;
    q.SetParam("NAME", Variant(n.Name()));
    q.SetParam("ENABLED", Variant(n.Enabled()));
    q.SetParam("DESCRIPTION", n.Description());
    q.SetParam("CONTROLLER_ID", Variant(n.ControllerID()));
    q.SetParam("ROM", Variant(n.Rom()));
    q.SetParam("VALUE_MIN", n.ValueMin());
    q.SetParam("VALUE_MAX", n.ValueMax());
    q.SetParam("ALARM", Variant(n.Alarm()));
    q.SetParam("UNIT", Variant(n.Unit()));
    q.SetParam("POLLING_INTERVAL", Variant(int32_t{n.PollingInterval()}));
    q.SetParam("LOG_MODE", Variant(int32_t{n.LogMode()}));
    q.SetParam("THRESHOLD", Variant(n.Threshold()));
  });
}

void TOwDataModule::SaveController(TServerController& c, TObjectAction action) {
  ExecuteWrite(action == olaDeleted ? kControllerDeleteSQL : kControllerStoreSQL, [&](TDbQuery& q) {
    q.SetParam("ID", Variant(c.ID()));
    if (action == olaDeleted) return;
    q.SetParam("NAME", Variant(c.Name()));
    q.SetParam("ENABLED", Variant(c.Enabled()));
    q.SetParam("DESCRIPTION", c.Description());
    q.SetParam("COM_TYPE", Variant(c.ComType()));
    q.SetParam("COM_ADDRESS", Variant(c.ComAddress()));
    q.SetParam("COM_TIMEOUT", Variant(int32_t{c.ComTimeout()}));
    q.SetParam("COM_PASSWORD", Variant(c.ComPassword()));
    q.SetParam("ENCRYPTION", Variant(c.Encryption()));
    q.SetParam("ENCRYPTION_KEY", c.EncryptionKey().empty() ? Variant::Null() : Variant(c.EncryptionKey()));
  });
}

void TOwDataModule::StoreReading(int32_t node_id, double value, const Variant& flag) {
  TDbContext& db = ServiceClient.DbContext();
  TCriticalSectionLock lock(db.DatabaseLock);
  TDbQuery& q = db.GetCachedWriteQuery(kReadSQL, kReadGroup);
  {
    plat::OnFailure undo("Undoing TOwDataModule::StoreReading", [&] { db.FreeQueries(kReadGroup); });
    q.SetParam("node_id", Variant(node_id));
    q.SetParam("value", Variant(value));
    q.SetParam("flag", flag);
    q.ExecQuery();
    q.CommitIfActive();
  }
}

void TOwDataModule::SendEvent(int32_t parent_id, uint16_t code, int32_t object_id) {
  ServiceClient.LogEventEx(Variant::Null(), Variant::Null(), -1, 0, code, Variant(object_id), Variant(parent_id), "");
}

void TOwDataModule::ServiceClientGetServiceConfig(TSysService& service) {
  service.BeginUpdate();
  {
    plat::OnFailure undo("Undoing TOwDataModule::ServiceClientGetServiceConfig", [&] { service.CancelUpdate(); });
    DescribeService(service, "Zelkor 1-Wire Service", "Zelkor system module for 1-Wire networks", kBuildDate,
                    "online", TSysService::kStatusOnline);
  }
  service.EndUpdate();
  database_version_ = ReadDatabaseVersion();
  TBufferProtocol block(32);
  block.WriteDouble(kBuildDate);
  block.WriteDouble(database_version_);
  LoadConfigBlock(service, block);
}
