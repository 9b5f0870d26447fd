#include "CIDDataModule.h"

#include "AccountChecks.h"
#include "CIDDatabase.h"
#include "Debug.h"
#include "Exceptions.h"
#include "ListLock.h"
#include "ScopeGuard.h"
#include "ServerAccount.h"
#include "ServerChannel.h"
#include "ServerGroup.h"
#include "ServerZone.h"
#include "SysService.h"
#include "Ticks.h"

namespace {

const char* const kEventSQL =
    "EXECUTE PROCEDURE PR_CID_EVENT(   :ACCOUNT_ID,   :OBJECT_ID,   :EVENT_CODE,   :ACCOUNT_IDX,   :GROUP_IDX,   "
    ":ZONE_IDX,   :ENABLE_ALARMS)";
const char* const kNowSQL = "select cast('now' as timestamp) from rdb$database";
const char* const kEventGroup = "grp_cid_event";

const char* const kPropDatabaseVersion = "Database version";
const char* const kPropReportTolerance = "Report tolerance";
const char* const kPropMaintenanceInterval = "Maintenance alarm interval";

Variant LinkOrId(const TCIDObject& object) {
  return object.LinkObject().IsClear() ? Variant(object.ID()) : object.LinkObject();
}

}  // namespace

TCIDDataModule::TCIDDataModule(const TCIDModuleConfig& config)
    : TServiceDataModule(kServiceId, kLastKnownDBVersion), config_(config), last_account_check_(GetTickCount()) {
  if (config_.DebugMode) DebugEnable();
}

void TCIDDataModule::OnListLoaded() { FreeQueries(ciddb::kLoadGroup); }

void TCIDDataModule::OnObjectUpdated(TCustomSysObject* object, TObjectAction, bool& send) {
  send = dynamic_cast<TCIDObject*>(object) != nullptr;
}

void TCIDDataModule::Run() {
  DebugWrite("Service starting..");
  ServiceClient.Run();
  DebugWrite("Service stopping..");
}

void TCIDDataModule::LogServiceEvent(int priority, uint16_t code, const Variant& object, const std::string& text1,
                                     const std::string& text2) {
  ServiceClient.LogEventEx(Variant::Null(), Variant::Null(), -1, static_cast<uint8_t>(priority), code, object,
                           Variant::Null(), text1, text2);
}

void TCIDDataModule::ServiceClientWork() {
  ServiceClient.AcceptingCommands = true;
  TSysObjectList* list = ServiceClient.ObjectList();
  if (list == nullptr) return;
  int enabled = 0;
  bool allOnline = true;
  bool wasLost = database_lost_.exchange(false);
  {
    TListLock hold(*list, "TCIDDataModule.Work");
    int32_t index = 0;
    TServerChannel* channel = nullptr;
    while (list->FindNext(index, false, channel)) {
      if (wasLost) channel->ExpectResends();
      if (!channel->Enabled()) continue;
      ++enabled;
      if (!channel->ProcessChannel()) allOnline = false;
    }
  }
  if (enabled == 0)
    ServiceClient.SetServiceStatus("trouble", TSysService::kStatusTrouble, "No enabled channels defined");
  else if (!allOnline)
    ServiceClient.SetServiceStatus("trouble", TSysService::kStatusTrouble, "One or more channels offline");
  else
    ServiceClient.SetServiceStatus("online", TSysService::kStatusOnline, "");
  CheckAccounts();
}

double TCIDDataModule::DatabaseNow() {
  TDbContext& db = ServiceClient.DbContext();
  TCriticalSectionLock lock(db.DatabaseLock);
  TDbQuery& q = db.GetCachedQuery(kNowSQL, kEventGroup);
  q.ExecQuery();
  double now = q.Field(0).AsDouble();
  q.Close();
  q.CommitIfActive();
  return now;
}

TServerAccount* TCIDDataModule::FindAccount(uint16_t accountIdx) {
  TSysObjectList* list = ServiceClient.ObjectList();
  if (list == nullptr) return nullptr;
  TListLock hold(*list, "TCIDDataModule.FindAccount");
  int32_t index = 0;
  TServerAccount* account = nullptr;
  while (list->FindNext(index, false, account))
    if (account->AccountIdx() == accountIdx) return account;
  return nullptr;
}

void TCIDDataModule::HandleCIDEvent(TciMessage& message) {
  DebugWriteFmt("Event - Account #%u, Type: %d, Q: %d, Code: %d, Group: %d, Zone: %u", message.Account,
                message.MsgType, message.Qualifier, message.EventCode, message.Group, message.Zone);
  try {
    int32_t base = message.Qualifier == 3 ? 5200 : 1000;
    TServerAccount* account = FindAccount(static_cast<uint16_t>(message.Account & 0xFFFF));
    if (account != nullptr && !account->Enabled()) {
      message.AckRequired = true;
      return;
    }
    Variant accountId = Variant::Null(), objectId = Variant::Null();
    bool enableAlarms = true;
    int32_t eventCode = TCIDDataModule::kUnknownAccount;
    if (account != nullptr) {
      account->ProcessEvent(message, DatabaseNow());
      accountId = LinkOrId(*account);
      if (TCIDGroup* group = account->FindGroup(message.Group)) objectId = LinkOrId(*group);
      enableAlarms = !account->Maintenance();
      eventCode = base + message.EventCode;
    }
    TDbContext& db = ServiceClient.DbContext();
    TCriticalSectionLock lock(db.DatabaseLock);
    TDbQuery& q = db.GetCachedWriteQuery(kEventSQL, kEventGroup);
    {
      // Nothing of the report stays half-written; the receiver sends it again.
      plat::OnFailure undo("Undoing TCIDDataModule::HandleCIDEvent", [&] { db.FreeQueries(kEventGroup); });
      q.SetParam("ACCOUNT_ID", accountId);
      q.SetParam("OBJECT_ID", objectId);
      q.SetParam("EVENT_CODE", Variant(eventCode));
      q.SetParam("ACCOUNT_IDX", Variant(static_cast<int32_t>(message.Account)));
      q.SetParam("GROUP_IDX", Variant(static_cast<int32_t>(message.Group)));
      q.SetParam("ZONE_IDX", Variant(static_cast<int32_t>(message.Zone)));
      q.SetParam("ENABLE_ALARMS", Variant(enableAlarms));
      q.ExecQuery();
      q.CommitIfActive();
    }
    message.AckRequired = true;
  } catch (const std::exception& e) {
    DebugWriteFmt("Exception in HandleCIDEvent: %s", e.what());
    ServiceClient.LogWarning(std::string("Report not stored, not acknowledged: ") + e.what());
  }
}

void TCIDDataModule::ServiceClientRegisterCommands() {
  ServiceClient.RegisterCommand("ForceRestore", [this](TZelCommand& c) { DoForceRestore(c); });
}

void TCIDDataModule::DoForceRestore(TZelCommand& command) {
  int32_t id = command.Params.ReadInteger();
  std::string text = command.Params.ReadString();
  TSysObjectList* list = ServiceClient.ObjectList();
  if (list == nullptr) throw EDisplayError("ForceRestore: the object list is not loaded");
  TListLock hold(*list, "TCIDDataModule.DoForceRestore");
  auto* account = dynamic_cast<TServerAccount*>(list->FindById(id));
  if (account == nullptr) throw EDisplayError("ForceRestore: no account with ID " + std::to_string(id));
  ServiceClient.LogEventEx(Variant::Null(), Variant::Null(), command.UserID, 0, kForceRestore, Variant(id),
                           Variant::Null(), text);
  account->SetState(static_cast<uint8_t>(account->State() & ~TServerAccount::kTestReportMissing));
  for (size_t i = 0; i < account->GroupCount(); ++i)
    static_cast<TServerGroup*>(account->GroupAt(i))->SetGroupStatus(TServerGroup::kDisarmed, 0);
  for (size_t i = 0; i < account->ZoneCount(); ++i) static_cast<TServerZone*>(account->ZoneAt(i))->SetZoneState(0);
}

void TCIDDataModule::CheckAccounts() {
  if (TicksSince(last_account_check_) < kAccountCheckInterval) return;
  TSysObjectList* list = ServiceClient.ObjectList();
  if (list == nullptr) return;
  struct Stamp {
    uint32_t& tick;
    ~Stamp() { tick = GetTickCount(); }
  } stamp{last_account_check_};
  TListLock hold(*list, "TCIDDataModule.CheckAccounts");
  cidchecks::CheckAccounts(*list, DatabaseNow(), report_tolerance_, maintenance_interval_,
                           [this](uint16_t code, int32_t id) { LogServiceEvent(0, code, Variant(id), "", ""); });
}

std::unique_ptr<TCustomSysObject> TCIDDataModule::ServiceClientObjectCreate(TBufferProtocol& buffer,
                                                                            const TGeneralSysObject& probe) {
  if (probe.OwnerServiceID() != kServiceId) return nullptr;
  const std::string& type = probe.TypeName();
  bool wholeList = LoadingWholeList();
  TDbContext& db = ServiceClient.DbContext();
  std::unique_ptr<TCustomSysObject> made;
  if (type == TServerAccount::kTypeName) {
    auto account = TCustomSysObject::CreateOwned<TServerAccount>();
    account->LoadFromBuffer(buffer);
    ciddb::LoadAccountFromDB(db, *account, !wholeList);
    made = std::move(account);
  } else if (type == TServerGroup::kTypeName) {
    // Linked to its account as soon as it is read, so the account owns it:
    // it is handed to the list raw and never freed here.
    auto group = TCustomSysObject::CreateOwned<TServerGroup>();
    group->LoadFromBuffer(buffer);
    ciddb::LoadGroupFromDB(db, *group, !wholeList);
    made = std::move(group);
  } else if (type == TServerZone::kTypeName) {
    auto zone = TCustomSysObject::CreateOwned<TServerZone>();
    zone->LoadFromBuffer(buffer);
    ciddb::LoadZoneFromDB(db, *zone, !wholeList);
    made = std::move(zone);
  } else if (type == TServerChannel::kTypeName) {
    auto channel = TCustomSysObject::CreateOwned<TServerChannel>();
    channel->LoadFromBuffer(buffer);
    ciddb::LoadChannelFromDB(db, *channel, !wholeList);
    channel->OnCIDEvent = [this](TciMessage& m) { HandleCIDEvent(m); };
    channel->OnServiceEvent = [this](int priority, uint16_t code, int32_t id, const std::string& t1,
                                     const std::string& t2) { LogServiceEvent(priority, code, Variant(id), t1, t2); };
    made = std::move(channel);
  } else {
    return nullptr;
  }
  if (!wholeList) FreeQueries(ciddb::kLoadGroup);
  return made;
}

void TCIDDataModule::ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action) {
  auto* cid = dynamic_cast<TCIDObject*>(object);
  if (cid == nullptr) return;
  std::string text = AuditText(action, cid->GetDisplayName(), cid->Name());
  if (text.empty()) return;
  ciddb::SaveCIDObject(ServiceClient.DbContext(), *cid, action);
  TZelCommand* command = ServiceClient.GetCurrentCommand();
  if (command == nullptr) return;
  ServiceClient.LogEvent(0, text, command->UserID);
}

void TCIDDataModule::ServiceClientObjectStatus(TCustomSysObject* object, bool& send) {
  auto* cid = dynamic_cast<TCIDObject*>(object);
  send = cid != nullptr;
  if (cid == nullptr || dynamic_cast<TCIDChannel*>(cid) != nullptr) return;
  TBufferProtocol status(16);
  cid->WriteStatus(status);
  StoreObjectStatuses({{cid->ID(), std::string(reinterpret_cast<const char*>(status.Memory()),
                                               static_cast<size_t>(status.GetSize()))}});
}

void TCIDDataModule::ReadSettings() {
  TDbContext& db = ServiceClient.DbContext();
  TCriticalSectionLock lock(db.DatabaseLock);
  {
    plat::OnFailure undo("Undoing TCIDDataModule::ReadSettings", [&] { db.FreeQueries(TDbContext::kSettingsGroup); });
    database_version_ = db.ReadPropertyDate(kServiceId, kPropDatabaseVersion, 0);
    report_tolerance_ = static_cast<uint8_t>(db.ReadPropertyInt(kServiceId, kPropReportTolerance, 5));
    maintenance_interval_ = db.ReadPropertyInt(kServiceId, kPropMaintenanceInterval, 30);
  }
  db.FreeQueries(TDbContext::kSettingsGroup);
}

void TCIDDataModule::ServiceClientGetServiceConfig(TSysService& service) {
  DescribeService(service, "Zelkor ContactID Service", "Zelkor system module for ContactID", kBuildDate, "offline",
                  TSysService::kStatusOffline);
  ReadSettings();
  TBufferProtocol block(64);
  block.WriteDouble(kBuildDate);
  block.WriteDouble(database_version_);
  block.WriteByte(report_tolerance_);
  block.WriteInteger(maintenance_interval_);
  service.ClearConfig();
  LoadConfigBlock(service, block);
}
