/*
 * Wires the monitor server, the client connections, the alarms and the drawing cache together
 * through a shared services table, whose lambdas forward to the service client. The service
 * client's callbacks then drive the module: objects from the core are built by owner service id
 * and type name, stations are loaded from and saved to VW_PA_LIGHT_CLIENTS, and station status
 * changes are queued and stored in batches by each work pass. Settings flow from service
 * properties into the client defaults, are written back by the Settings command, and are published
 * through the service object's configuration block. The monitor server starts on the first work
 * pass and stops in the before-stop handler, which then stores the stations' last statuses.
 */
#include "PanicDataModule.h"

#include <set>
#include <vector>

#include "Area.h"
#include "ClientDepartment.h"
#include "Clock.h"
#include "CoreCommands.h"
#include "Debug.h"
#include "Exceptions.h"
#include "LightClient.h"
#include "MonitorWiring.h"
#include "ObjectRow.h"
#include "ScopeGuard.h"
#include "ServerLightClient.h"
#include "ServerOtherObject.h"
#include "ServiceApplication.h"
#include "SysService.h"
#include "Ticks.h"
#include "Utils.h"

namespace {

// The operator of the core command the calling thread is handling: set by
// the service client's command brackets on the service thread only, so a
// monitor thread that creates a station never borrows the worker's command.
thread_local int64_t tCommandUser = -1;
// Nesting depth of the command brackets on this thread; tCommandUser only counts while it is above
// zero, so a nested command keeps the outer command's operator.
thread_local int tCommandDepth = 0;

// Loads one station row by ID, including the stored status blob LAST_STATUS.
const char* const kStationLoadSQL =
    "SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   DEPARTMENT_ID,   STATION_IDX,   AUTO_STARTUP,   "
    "CONFIRM_NEW_ALARM,   STOP_SCREENSAVER,   POPUP_ON_ALARM,   PLAY_ALARM_SOUND,   PREVENT_EXIT,   LAST_STATUS "
    "FROM   VW_PA_LIGHT_CLIENTS WHERE   ID = :ID";
// Upserts a station by ID; LAST_STATUS is not among the columns, so saving a station's settings
// leaves its stored status as it is.
const char* const kStationStoreSQL =
    "UPDATE OR INSERT INTO   VW_PA_LIGHT_CLIENTS (ID, NAME, ENABLED, DESCRIPTION, DEPARTMENT_ID, STATION_IDX, "
    "AUTO_STARTUP, CONFIRM_NEW_ALARM, STOP_SCREENSAVER, POPUP_ON_ALARM, PLAY_ALARM_SOUND, PREVENT_EXIT) VALUES   "
    "(:ID, :NAME, :ENABLED, :DESCRIPTION, :DEPARTMENT_ID, :STATION_IDX, :AUTO_STARTUP, :CONFIRM_NEW_ALARM, "
    ":STOP_SCREENSAVER, :POPUP_ON_ALARM, :PLAY_ALARM_SOUND, :PREVENT_EXIT) MATCHING   (ID)";
const char* const kStationDeleteSQL = "DELETE FROM VW_PA_LIGHT_CLIENTS WHERE ID = :ID";

// Property names under kServiceId; ReadSettings and CmdSettings must use the same keys, or a
// written setting is not found on the next read.
const char* const kPropDatabaseVersion = "Database version";
const char* const kPropAlarmPgmId = "Alarm PGM ID";
const char* const kPropDrawingArea = "Clients drawing area id";
const char* const kPropAutoStartup = "Client auto startup";
const char* const kPropConfirm = "Client confirm new alarm";
const char* const kPropScreensaver = "Client stop screensaver";
const char* const kPropPopup = "Client popup on alarms";
const char* const kPropSound = "Client alarm sound";
const char* const kPropPreventExit = "Client prevent exit";

// The status section of any object, read or reset through the base class's
// protected operations (the core sends statuses of every kind of object).
struct TStatusAccess : TCustomSysObject {
  // Naming the protected member through the derived struct yields a pointer to a TCustomSysObject
  // member, which can then be applied to any object, not only to a TStatusAccess.
  static void Read(TCustomSysObject& object, TBufferProtocol& buffer, int32_t size) {
    (object.*(&TStatusAccess::ReadStatus))(buffer, size);
  }
  static void Reset(TCustomSysObject& object) { (object.*(&TStatusAccess::SetDefaults))(); }
};

// Keeps everything up to and including the last '/': "/opt/zel/svc" gives "/opt/zel/". A path
// without '/' gives an empty folder, so the default monitor path becomes just "Deskwatch".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Variant BoolVar(bool value) { return Variant(value); }

}  // namespace

TPanicDataModule::TPanicDataModule(const TPanicModuleConfig& config)
    : TServiceDataModule(kServiceId, kLastKnownDBVersion), config_(config) {
  // Creation: the served monitor file, the server's binding, the database
  // routines' default database, and the debug log.
  Server.MonitorExecutable =
      config_.MonitorExecutable.empty() ? FolderOf(ExecutablePath()) + "Deskwatch" : config_.MonitorExecutable;
  Server.Port = static_cast<uint16_t>(config_.ClientsPort);
  Server.BindAddress = config_.BindAddress;
  Server.Dynamic = config_.Dynamic;
  Server.LoginTimeout = config_.LoginTimeout;
  Server.IdleTimeout = config_.IdleTimeout;
  // The cap only keeps a flood of callers from exhausting the process's
  // descriptors, far above the monitors of a site.
  Server.MaxConnections = kMaxMonitors;
  // Server warnings go to the service client's log.
  Server.Hooks.LogWarning = [this](const std::string& text) { ServiceClient.LogWarning(text); };

  if (config_.DebugMode) DebugEnable();

  // Every entry below captures this, so the components made from Services reach the server,
  // database and logs only through the module.
  Services.Dynamic = config_.Dynamic;
  Services.Server = &Server;
  Services.Db = &ServiceClient.DbContext();
  Services.ObjectList = [this] { return ServiceClient.ObjectList(); };
  Services.AddLogRecord = [this](std::vector<Variant> values, TLogRecordWriter writer) {
    ServiceClient.AddLogRecord(std::move(values), std::move(writer));
  };
  Services.LogEvent = [this](const Variant& target, int64_t user, uint16_t code, const Variant& object,
                             const Variant& parent, const std::string& p1) {
    ServiceClient.LogEventEx(Variant::Null(), target, user, 0, code, object, parent, p1);
  };
  Services.Broadcast = [this](const std::string& name, const std::function<void(TBufferProtocol&)>& build) {
    ServiceClient.BroadcastEventData(name, build);
  };
  Services.PanelCommand = [this](const std::string& name, const std::function<void(TBufferProtocol&)>& build,
                                 uint32_t timeout) { return PanelCommand(name, build, timeout); };
  Services.CommandUser = [this] { return CommandUserOfThisThread(); };
  Services.LogError = [this](const std::string& text) { ServiceClient.LogError(text); };
  Services.LogWarning = [this](const std::string& text) { ServiceClient.LogWarning(text); };
  Services.ClientDefaults = [this] { return ClientDefaults(); };
  // Connections comes first because the alarms and the drawing cache both take it by reference.
  Connections = std::make_unique<TClientConnections>(Services);
  Alarms = std::make_unique<TPanicAlarms>(Services, *Connections);
  Drawings = std::make_unique<TDrawingCache>(Services, *Connections);
  // Runs last, once all three components the hooks call into exist.
  WireMonitorHooks();
}

// Stops the server in the destructor body, before any member it calls into is destroyed.
TPanicDataModule::~TPanicDataModule() { Server.Stop(); }

void TPanicDataModule::WireMonitorHooks() { ::WireMonitorHooks(Server, Services, *Connections, *Alarms, *Drawings); }

// Returns false when there is no object list, no mirrored panel service, the panel service is
// offline, or there is no core connection; otherwise it runs the command and returns true.
bool TPanicDataModule::PanelCommand(const std::string& name, const std::function<void(TBufferProtocol&)>& build,
                                    uint32_t timeout) {
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return false;
  {
    // paradox_service_ is guarded by the object list's lock, so the lock is held while it is read.
    TCriticalSectionLock lock(list->CriticalSection());
    if (paradox_service_ == nullptr || !paradox_service_->Online()) return false;
  }
  TServiceCommander* commander;
  {
    // panel_mu_ only covers finding or making the commander; the command itself runs after the
    // lock is released.
    TMutexLock lock(panel_mu_);
    TCoreConnection* link = ServiceClient.CoreConnection();
    if (link == nullptr) return false;
    // The commander is bound to one core connection and is remade when the link has changed, e.g.
    // after a reconnect.
    if (!panel_commander_ || panel_commander_->Connection() != link)
      panel_commander_ = std::make_unique<TServiceCommander>(link, 4);
    commander = panel_commander_.get();
  }
  TServiceCommandPtr command = StartCommand(*commander, name);
  build(*command);
  command->Timeout = timeout;
  ExecuteCommand(*command);
  FreeCommand(std::move(command));
  return true;
}

// Returns a copy taken under the lock, so a caller on a connection thread sees one consistent set
// of flags.
TPanicDataModule::TClientDefaults TPanicDataModule::ClientDefaults() const {
  TMutexLock lock(defaults_mu_);
  return defaults_;
}

int64_t TPanicDataModule::CommandUserOfThisThread() const { return tCommandDepth > 0 ? tCommandUser : -1; }

// ---- service client events ----

void TPanicDataModule::ServiceClientWork() {
  // Only the first pass starts the server; later passes skip this.
  if (!server_started_) {
    // Monitors can connect only once the database and the core link are up.
    Server.Start();
    server_started_ = true;
  }
  ServiceClient.AcceptingCommands = true;
  ServiceClient.SetServiceStatus("online", TSysService::kStatusOnline, "");
  Alarms->ProcessAlarmEvents();
  Alarms->ScanLogTriggers();
  // Stores whatever station statuses were queued since the previous pass.
  StoreStationStatuses();
}

void TPanicDataModule::ServiceClientRegisterCommands() {
  // The alarm commands pass the parameters and the command's operator on to the alarms;
  // UpdateTrigger answers through the command's result instead.
  ServiceClient.RegisterCommand("AlarmTrigger", [this](TZelCommand& c) { Alarms->AlarmTrigger(c.Params, c.UserID); });
  ServiceClient.RegisterCommand("AlarmRestore", [this](TZelCommand& c) { Alarms->AlarmRestore(c.Params, c.UserID); });
  ServiceClient.RegisterCommand("SendMessage", [this](TZelCommand& c) { Alarms->SendMessage(c.Params, c.UserID); });
  ServiceClient.RegisterCommand("UpdateTrigger", [this](TZelCommand& c) { Alarms->UpdateTrigger(c.Params, c.Result); });
  ServiceClient.RegisterCommand("Settings", [this](TZelCommand& c) { CmdSettings(c); });
  ServiceClient.RegisterCommand("GetClientsList", [this](TZelCommand& c) { CmdGetClientsList(c); });
  ServiceClient.RegisterEvent("SysObjectConfig", 0, [this](TZelEvent& e) { EvtSysObjectConfig(e); });
  ServiceClient.RegisterEvent("SysObjectStatus", 0, [this](TZelEvent& e) { EvtSysObjectStatus(e); });
}

void TPanicDataModule::ServiceClientGetCommandInfo(const pZelCommand command, TZelCommandInfo& info) {
  // SetSysObject, UpdateTrigger and Settings get info 1; every other command leaves info as it
  // came.
  if (command->Name == "SetSysObject" || command->Name == "UpdateTrigger" || command->Name == "Settings") info = 1;
}

void TPanicDataModule::ServiceClientCommandBefore(pZelCommand command) {
  // Only the outermost bracket records the operator. Before(user 7), then a nested Before(user 9):
  // the depth goes 1, 2, and the user stays 7.
  if (tCommandDepth++ == 0) tCommandUser = command->UserID;
}

void TPanicDataModule::ServiceClientCommandAfter(pZelCommand) {
  // The depth check keeps an After without a matching Before from going below zero; the user is
  // cleared when the outermost command ends.
  if (tCommandDepth > 0 && --tCommandDepth == 0) tCommandUser = -1;
}

// Chooses by owner service id: 0 for areas and departments, kServiceId for this service's
// stations, 4 for the panel service's objects and its service object. Any other owner or type
// gives nullptr.
std::unique_ptr<TCustomSysObject> TPanicDataModule::ServiceClientObjectCreate(TBufferProtocol& buffer,
                                                                              const TGeneralSysObject& probe) {
  const std::string& type = probe.TypeName();
  switch (probe.OwnerServiceID()) {
    case 0:
      if (type == TArea::kTypeName) {
        std::unique_ptr<TArea> area = TCustomSysObject::Create<TArea>();
        area->LoadFromBuffer(buffer);
        TArea* raw = area.get();
        raw->RegisterHandler([this, raw](TCustomSysObject*, TObjectAction action) {
          // Drawing changes of an area reach the drawing cache with the area's current drawing
          // version; deletions drop the area from it.
          if (action == oaChanged) Drawings->AreaChanged(raw->ID(), static_cast<int32_t>(raw->DrawingVersion()));
          else if (action == olaDeleted) Drawings->AreaDeleted(raw->ID());
        });
        return area;
      }
      if (type == TClientDepartment::kTypeName) {
        std::unique_ptr<TClientDepartment> department = TCustomSysObject::Create<TClientDepartment>();
        department->LoadFromBuffer(buffer);
        TClientDepartment* raw = department.get();
        raw->RegisterHandler([this, raw](TCustomSysObject*, TObjectAction action) {
          if (action == oaChanged) Connections->DepartmentUpdated(*raw);
        });
        return department;
      }
      return nullptr;
    case kServiceId:
      if (type == TLightClient::kTypeName) {
        // Stations are this service's own objects, so their columns and stored status are added
        // from the database on top of what the buffer held.
        std::unique_ptr<TServerLightClient> station = TCustomSysObject::CreateOwned<TServerLightClient>();
        station->LoadFromBuffer(buffer);
        LoadStation(*station);
        // During a whole-list load the load group's queries are kept for the next station and
        // freed once in ServiceClientListLoaded; a single creation frees them at once.
        if (!LoadingWholeList()) FreeQueries(kLoadGroup);
        return station;
      }
      return nullptr;
    case 4:
      if (type == "Panel" || type == "Partition" || type == "Zone") {
        std::unique_ptr<TServerOtherObject> other = TCustomSysObject::Create<TServerOtherObject>();
        other->LoadFromBuffer(buffer);
        return other;
      }
      if (type == TSysService::kTypeName) {
        std::unique_ptr<TSysService> service = TCustomSysObject::CreateReadOnly<TSysService>();
        service->LoadFromBuffer(buffer);
        TSysService* raw = service.get();
        // Remembers the panel service object; the handler clears it only while it still points at
        // this object, so a newer service object stored meanwhile is kept.
        paradox_service_ = raw;
        raw->RegisterHandler([this, raw](TCustomSysObject*, TObjectAction action) {
          if ((action == olaDeleted || action == oaDestroy) && paradox_service_ == raw) paradox_service_ = nullptr;
        });
        return service;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

void TPanicDataModule::ServiceClientListLoaded() {
  FreeQueries(kLoadGroup);
  Drawings->ListLoaded();
}

void TPanicDataModule::ServiceClientObjectUpdated(TCustomSysObject* object, TObjectAction action, bool&) {
  // Other actions are ignored. A deletion is reported by ID for every kind of object, and stations
  // are also passed whole to StationUpdated.
  if (action != oaChanged && action != olaAdded && action != olaDeleted) return;
  if (action == olaDeleted) Connections->ObjectDeleted(object->ID());
  if (auto* station = dynamic_cast<TServerLightClient*>(object)) Connections->StationUpdated(*station, action);
}

// Writes only light clients and only when AuditText gives a non-empty text; that text is then
// logged with the command's operator, or -1 outside a command.
void TPanicDataModule::ServiceClientObjectSave(TCustomSysObject* object, TObjectAction action) {
  auto* station = dynamic_cast<TLightClient*>(object);
  if (station == nullptr) return;
  std::string text = AuditText(action, station->Caption(), station->Name());
  if (text.empty()) return;
  ExecuteWrite(action == olaDeleted ? kStationDeleteSQL : kStationStoreSQL, [&](TDbQuery& q) {
    q.SetParam("ID", Variant(station->ID()));
    // A delete needs only the ID.
    if (action == olaDeleted) return;
    q.SetParam("NAME", Variant(station->Name()));
    q.SetParam("ENABLED", BoolVar(station->Enabled()));
    q.SetParam("DESCRIPTION", station->Description());
    q.SetParam("DEPARTMENT_ID", station->DepartmentId());
    q.SetParam("STATION_IDX", Variant(station->StationIdx()));
    q.SetParam("AUTO_STARTUP", BoolVar(station->AutoStartup()));
    q.SetParam("CONFIRM_NEW_ALARM", BoolVar(station->ConfirmNewAlarm()));
    q.SetParam("STOP_SCREENSAVER", BoolVar(station->StopScreensaver()));
    q.SetParam("POPUP_ON_ALARM", BoolVar(station->PopupOnAlarm()));
    q.SetParam("PLAY_ALARM_SOUND", BoolVar(station->PlayAlarmSound()));
    q.SetParam("PREVENT_EXIT", BoolVar(station->PreventExit()));
  });
  ServiceClient.LogEvent(0, text, CommandUserOfThisThread());
}

void TPanicDataModule::ServiceClientObjectStatus(TCustomSysObject* object, bool& send) {
  // Object 4, the panel service's objects and stations reach the connections; only stations are
  // published and queued for storing.
  if (object->ID() == 4 || dynamic_cast<TServerOtherObject*>(object) != nullptr ||
      dynamic_cast<TServerLightClient*>(object) != nullptr)
    Connections->ObjectStatusChanged(*object);
  auto* station = dynamic_cast<TServerLightClient*>(object);
  if (station == nullptr) return;
  // Only the statuses of stations are published and stored.
  send = true;
  TBufferProtocol status(64);
  station->WriteStatus(status);
  TMutexLock hold(statuses_mu_);
  // Keyed by ID, so a newer status replaces an unstored one: three changes of station 12 between
  // passes store only the last.
  pending_statuses_[station->ID()] =
      std::string(reinterpret_cast<const char*>(status.Memory()), static_cast<size_t>(status.GetSize()));
}

void TPanicDataModule::StoreStationStatuses() {
  std::map<int32_t, std::string> statuses;
  {
    TMutexLock hold(statuses_mu_);
    // The swap takes the batch out under the lock, so new statuses keep arriving while it is
    // stored.
    statuses.swap(pending_statuses_);
  }
  if (statuses.empty()) return;
  {
    // Kept for the next pass, unless a newer status came meanwhile.
    plat::OnFailure undo("Undoing TPanicDataModule::StoreStationStatuses", [&] {
      TMutexLock hold(statuses_mu_);
      // std::map::merge does not overwrite existing keys, so when the store fails a status queued
      // meanwhile wins over the one being put back.
      pending_statuses_.merge(statuses);
    });
    StoreObjectStatuses(statuses);
  }
}

// fill copies the columns into the station; stored replays the LAST_STATUS blob as the station's
// status section.
void TPanicDataModule::LoadStation(TLightClient& station) {
  auto fill = [&](TDbQuery& q) {
    station.SetName(q.FieldByName("NAME").AsString());
    station.SetEnabled(q.FieldByName("ENABLED").AsBoolean());
    station.SetDescription(q.FieldByName("DESCRIPTION"));
    station.SetStationIdx(q.FieldByName("STATION_IDX").AsInteger());
    station.SetAutoStartup(q.FieldByName("AUTO_STARTUP").AsBoolean());
    station.SetConfirmNewAlarm(q.FieldByName("CONFIRM_NEW_ALARM").AsBoolean());
    station.SetStopScreensaver(q.FieldByName("STOP_SCREENSAVER").AsBoolean());
    station.SetPopupOnAlarm(q.FieldByName("POPUP_ON_ALARM").AsBoolean());
    station.SetPlayAlarmSound(q.FieldByName("PLAY_ALARM_SOUND").AsBoolean());
    station.SetPreventExit(q.FieldByName("PREVENT_EXIT").AsBoolean());
    station.SetDepartmentId(q.FieldByName("DEPARTMENT_ID"));
  };
  auto stored = [&](TDbQuery& q) {
    Variant last = q.FieldByName("LAST_STATUS");
    // A null or empty LAST_STATUS leaves the station's status untouched.
    std::string bytes = last.IsNull() || last.IsEmpty() ? std::string() : last.AsString();
    if (bytes.empty()) return;
    station.BeginStatusUpdate();
    try {
      TBufferProtocol status(static_cast<int32_t>(bytes.size()));
      status.WriteData(static_cast<int32_t>(bytes.size()), bytes.data());
      status.SetPosition(0);
      station.ReadStatus(status, static_cast<int32_t>(bytes.size()));
    } catch (const std::exception& e) {
      // A broken stored status is only lost history: the station loads.
      DebugWriteFmt("Station %d: stored status ignored: %s", station.ID(), e.what());
    }
    // Whatever state the stored section held is replaced: kStateEnabled for an enabled station,
    // otherwise 0, with an empty state text.
    station.SetState(station.Enabled() ? TLightClient::kStateEnabled : 0);
    station.SetStateText("");
    station.EndStatusUpdate();
  };
  LoadObjectRow(ServiceClient.DbContext(), station, kStationLoadSQL, kLoadGroup, !LoadingWholeList(), fill, stored);
}

void TPanicDataModule::ReadSettings() {
  TDbContext& db = ServiceClient.DbContext();
  TCriticalSectionLock lock(db.DatabaseLock);
  // Starts from the current defaults, so a property missing from the database keeps its present
  // value.
  TClientDefaults d = ClientDefaults();
  int32_t area = -1;
  {
    plat::OnFailure undo("Undoing TPanicDataModule::ReadSettings", [&] { db.FreeQueries(TDbContext::kSettingsGroup); });
    database_version_ = db.ReadPropertyDate(kServiceId, kPropDatabaseVersion, 0);
    Alarms->SetAlarmPgmId(db.ReadPropertyInt(kServiceId, kPropAlarmPgmId, -1));
    area = db.ReadPropertyInt(kServiceId, kPropDrawingArea, -1);
    d.AutoStartup = db.ReadPropertyBool(kServiceId, kPropAutoStartup, d.AutoStartup);
    d.ConfirmNewAlarm = db.ReadPropertyBool(kServiceId, kPropConfirm, d.ConfirmNewAlarm);
    d.StopScreensaver = db.ReadPropertyBool(kServiceId, kPropScreensaver, d.StopScreensaver);
    d.PopupOnAlarm = db.ReadPropertyBool(kServiceId, kPropPopup, d.PopupOnAlarm);
    d.PlayAlarmSound = db.ReadPropertyBool(kServiceId, kPropSound, d.PlayAlarmSound);
    d.PreventExit = db.ReadPropertyBool(kServiceId, kPropPreventExit, d.PreventExit);
  }
  db.FreeQueries(TDbContext::kSettingsGroup);
  {
    // The defaults and the drawing area are applied only after every read has returned.
    TMutexLock dl(defaults_mu_);
    defaults_ = d;
  }
  Drawings->SetClientsDrawingAreaId(area);
}

// The field order is the block's format: build date, database version, PGM ID, drawing area, mode
// byte, then the six client flags in the order of TClientDefaults.
void TPanicDataModule::WriteConfigBlock(TBufferProtocol& block) const {
  TClientDefaults d = ClientDefaults();
  block.WriteDouble(kBuildDate);
  block.WriteDouble(database_version_);
  block.WriteInteger(Alarms->AlarmPgmId());
  block.WriteInteger(Drawings->ClientsDrawingAreaId());
  block.WriteByte(config_.Dynamic ? 1 : 0);
  block.WriteBoolean(d.AutoStartup);
  block.WriteBoolean(d.ConfirmNewAlarm);
  block.WriteBoolean(d.StopScreensaver);
  block.WriteBoolean(d.PopupOnAlarm);
  block.WriteBoolean(d.PlayAlarmSound);
  block.WriteBoolean(d.PreventExit);
}

void TPanicDataModule::ServiceClientGetServiceConfig(TSysService& service) {
  DescribeService(service, "Zelkor Panic Alarm service",
                  "Zelkor system module for watching panic alarms of the desktop monitors", kBuildDate, "online",
                  TSysService::kStatusOnline);
  // The settings are reread first, so the published block shows what the database holds.
  ReadSettings();
  TBufferProtocol block(64);
  WriteConfigBlock(block);
  LoadConfigBlock(service, block);
}

// ---- core commands and events ----

void TPanicDataModule::CmdSettings(TZelCommand& command) {
  // Parameter order: one boolean, the PGM ID, the drawing area, then the six flags; all are read
  // before anything is applied.
  TBufferProtocol& p = command.Params;
  p.ReadBoolean();  // carried by the protocol, not used
  int32_t pgm = p.ReadInteger();
  int32_t area = p.ReadInteger();
  TClientDefaults d;
  d.AutoStartup = p.ReadBoolean();
  d.ConfirmNewAlarm = p.ReadBoolean();
  d.StopScreensaver = p.ReadBoolean();
  d.PopupOnAlarm = p.ReadBoolean();
  d.PlayAlarmSound = p.ReadBoolean();
  d.PreventExit = p.ReadBoolean();

  Alarms->SetAlarmPgmId(pgm);
  Drawings->SetClientsDrawingAreaId(area);
  {
    TMutexLock lock(defaults_mu_);
    defaults_ = d;
  }
  TDbContext& db = ServiceClient.DbContext();
  {
    TCriticalSectionLock lock(db.DatabaseLock);
    {
      // On a failing write FinishProperties(false) is called; after all eight writes
      // FinishProperties(true) is called.
      plat::OnFailure undo("Undoing TPanicDataModule::CmdSettings", [&] { db.FinishProperties(false); });
      db.WritePropertyInt(kServiceId, kPropAlarmPgmId, pgm);
      db.WritePropertyInt(kServiceId, kPropDrawingArea, area);
      db.WritePropertyBool(kServiceId, kPropAutoStartup, d.AutoStartup);
      db.WritePropertyBool(kServiceId, kPropConfirm, d.ConfirmNewAlarm);
      db.WritePropertyBool(kServiceId, kPropScreensaver, d.StopScreensaver);
      db.WritePropertyBool(kServiceId, kPropPopup, d.PopupOnAlarm);
      db.WritePropertyBool(kServiceId, kPropSound, d.PlayAlarmSound);
      db.WritePropertyBool(kServiceId, kPropPreventExit, d.PreventExit);
    }
    db.FinishProperties(true);
  }
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  // The configuration is published under the object list's lock, after the database lock has been
  // released, which keeps the stated lock order.
  TCriticalSectionLock lock(list->CriticalSection());
  TDefaultSysService* service = ServiceClient.ServiceObject();
  if (service == nullptr) return;
  TBufferProtocol block(64);
  WriteConfigBlock(block);
  // One change of the service object publishes the new configuration.
  LoadConfigBlock(*service, block, true);
}

void TPanicDataModule::CmdGetClientsList(TZelCommand& command) { Connections->WriteClientsList(command.Result); }

void TPanicDataModule::EvtSysObjectConfig(TZelEvent& event) {
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  // A static, so its address stays the same each call; it is passed with every action applied from
  // this event.
  static const char applier = 0;
  while (event.Data.Remaining() > 0) list->ApplyAction(event.Data, &applier);
}

void TPanicDataModule::EvtSysObjectStatus(TZelEvent& event) {
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  TBufferProtocol& data = event.Data;
  while (data.Remaining() > 0) {
    // Each entry is an int32 ID, an int32 size, then size bytes. With 5 bytes left the header
    // cannot be read, so the event is rejected.
    if (data.Remaining() < 8)
      throw EBufferError("SysObjectStatus: " + std::to_string(data.Remaining()) + " stray bytes at the end");
    int32_t id = data.ReadInteger();
    int32_t size = data.ReadInteger();
    // Size 10 with 6 bytes left, or any negative size, rejects the rest of the event.
    if (size < 0 || size > data.Remaining())
      throw EBufferError("SysObjectStatus: object " + std::to_string(id) + " has a status length of " +
                         std::to_string(size) + " with " + std::to_string(data.Remaining()) + " bytes left");
    // Each entry is read from its own bounded copy: a reader that stops
    // short or runs long cannot shift the next entry.
    TBufferProtocol section(size > 0 ? size : 1);
    if (size > 0) section.WriteData(size, data.Memory() + data.Position());
    section.SetPosition(0);
    // Steps the event past the section whatever the object's reader consumes.
    data.SetPosition(data.Position() + size);

    TCriticalSectionLock lock(list->CriticalSection());
    TCustomSysObject* object = list->FindById(id);
    // The service is the authority on the state of its own objects.
    if (object == nullptr || ServiceClient.IsOwnObject(object)) continue;
    object->BeginStatusUpdate();
    try {
      // A zero-length section resets the object's status to its defaults.
      if (size != 0) TStatusAccess::Read(*object, section, size);
      else TStatusAccess::Reset(*object);
    } catch (const std::exception& e) {
      ServiceClient.LogWarning("Status of object " + std::to_string(id) + " not applied: " + e.what());
    }
    // Reached even after a failed read, so every BeginStatusUpdate is matched.
    object->EndStatusUpdate();
  }
}

// ---- stopping ----

void TPanicDataModule::ServiceClientBeforeStop() {
  // No new monitor can connect while the existing ones are taken down.
  Server.StopListening();
  // Dynamic mode waits up to kStopWait for all monitors at once; Static mode waits per station.
  if (config_.Dynamic) Connections->DisconnectAll(kStopWait);
  else StopStatic();
  Server.Stop();
  StoreStationStatuses();  // the stations' last states, disconnected
}

// The IDs are gathered under the object list's lock, then each station is disconnected with the
// lock released.
void TPanicDataModule::StopStatic() {
  TSysObjectList* list = ObjectList();
  if (list == nullptr) return;
  std::vector<int32_t> ids;
  {
    TCriticalSectionLock lock(list->CriticalSection());
    int32_t index = 0;
    TServerLightClient* station = nullptr;
    while (list->FindNext(index, false, station)) ids.push_back(station->ID());
  }
  // Station by station, without the object list lock while waiting: the
  // connection threads need it to unlink their stations.
  for (int32_t id : ids) Connections->DisconnectStation(id, true);
}
