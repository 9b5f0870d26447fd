#include "ClientConnections.h"

#include <cstring>
#include <vector>

#include "ClientDepartment.h"
#include "ClientEvent.h"
#include "ClientObjectRecords.h"
#include "ContextLightClient.h"
#include "DbContext.h"
#include "Debug.h"
#include "Exceptions.h"
#include "ListLock.h"
#include "MonitorProtocol.h"
#include "MonitorServer.h"
#include "MonitorText.h"
#include "ScopedQuery.h"
#include "ServerLightClient.h"
#include "ServiceIds.h"
#include "SysObjectList.h"
#include "Ticks.h"
#include "Clock.h"
#include "ScopeGuard.h"

namespace {

constexpr const char* kEmployeeSQL =
    "select u.id, u.department_id, u.fullname from users u where u.valid = 1 and u.employee_number = "
    ":employee_number";
constexpr const char* kLoginGroup = "grp_login";
constexpr const char* kMaxStationSQL = "SELECT MAX(STATION_IDX) FROM PA_LIGHT_CLIENTS";

bool IsMirroredPanelObject(const TCustomSysObject& object) {
  if (object.OwnerServiceID() != kParadoxServiceId) return false;
  const std::string& type = object.TypeName();
  return type == "Panel" || type == "Partition" || type == "Zone";
}

bool IsStationId(const std::string& id) { return !id.empty() && id != monitor::kStationIdByAddress; }

}  // namespace

TSysObjectList& TClientConnections::List() const {
  TSysObjectList* list = services_.ObjectList ? services_.ObjectList() : nullptr;
  if (list == nullptr) throw EDisplayError("The service is not ready! Try again later.");
  return *list;
}

TServerLightClient* TClientConnections::FindStation(TSysObjectList& list, int32_t id) {
  return dynamic_cast<TServerLightClient*>(list.FindById(id));
}

TContextLightClient* TClientConnections::FindConnection(int32_t serial) {
  TContextLightClient* found = nullptr;
  services_.Server->ForEachConnection([&](TContextLightClient& c) {
    if (found == nullptr && c.Serial() == serial) found = &c;
  });
  return found;
}

void TClientConnections::Login(TContextLightClient& context) {
  if (services_.Dynamic) {
    LoginEmployee(context);
    {
      TMutexLock hold(announced_mu_);
      announced_.insert(context.Serial());
    }
    BroadcastClientsUpdate(kUpdateLoggedIn, [&context](TBufferProtocol& b) { WriteClientRecord(context, b); });
  } else {
    LoginStation(context);
  }
  statuses_.Join(context);
}

void TClientConnections::LoginEmployee(TContextLightClient& context) {
  TDbContext& db = *services_.Db;
  TCriticalSectionLock hold(db.DatabaseLock);
  // Prepared once; its read-only read-committed transaction stays open, as
  // it sees every commit: a login costs the lookup alone, not a statement
  // compile and a transaction start (a write of the header page) each.
  TDbQuery& q = db.GetCachedQuery(kEmployeeSQL, kLoginGroup);
  try {
    q.SetParam("employee_number", Variant(context.IdText));
    q.ExecQuery();
    if (q.Eof()) throw EDisplayError("Employee number not valid!");
    context.UserId = q.Field(0).AsInt64();
    context.InitDepartmentId(q.Field(1).IsClear() ? Variant::Null() : Variant(q.Field(1).AsInteger()));
    context.FullName = q.Field(2).IsClear() ? std::string() : q.Field(2).AsString();
  } catch (const EDisplayError&) {
    throw;
  } catch (...) {
    db.FreeQueries(kLoginGroup);  // a lost connection: prepare anew next time
    throw;
  }
}

void TClientConnections::AttachStation(TServerLightClient& station, TContextLightClient& context) {
  station.BeginStatusUpdate();
  {
    plat::OnFailure undo("Undoing TClientConnections::AttachStation", [&] { station.EndStatusUpdate(); });
    station.LinkContext(&context);
    context.UserId = -1;
    context.InitDepartmentId(station.DepartmentId());
    context.FullName = station.Name();
    station.SetUserName(context.UserName);
    station.SetAddress(context.PeerAddress);
    station.SetStateTime(NowLocalDateTime());
  }
  station.EndStatusUpdate();
}

void TClientConnections::LoginStation(TContextLightClient& context) {
  const std::string& id = context.IdText;
  TSysObjectList& list = List();
  {
    TListLock hold(list, "LoginStation");
    TServerLightClient* found = nullptr;
    TServerLightClient* station = nullptr;
    // The ID is the number in plain decimal: compared as a number, so that
    // a storm of logins at a large site costs no text per station passed.
    int32_t number = 0;
    bool byNumber = IsStationId(id) && TryStrToInt32(id, number) && std::to_string(number) == id;
    for (int32_t i = 0; found == nullptr && list.FindNext(i, false, station);) {
      if (byNumber ? station->StationIdx() == number
          : IsStationId(id) ? std::to_string(station->StationIdx()) == id
                            : station->Context() == nullptr && station->Address() == context.PeerAddress)
        found = station;
    }
    if (found != nullptr) {
      if (!found->Enabled()) throw EDisplayError("Station disabled");
      if (found->Context() != nullptr) throw EDisplayError("Station ID already connected");
      AttachStation(*found, context);
      return;
    }
  }
  if (IsStationId(id)) throw EDisplayError("Unknown station ID - " + id);
  TMutexLock one(create_mu_);
  CreateStation(context);
}

TServerLightClient* TClientConnections::CreateStation(TContextLightClient& context) {
  TDbContext& db = *services_.Db;
  int32_t number = 1;
  int64_t newId = 0;
  {
    TCriticalSectionLock hold(db.DatabaseLock);
    TScopedQuery q(db, db.NewPreparedQuery(kMaxStationSQL));
    q->ExecQuery();
    if (!q->Eof() && !q->Field(0).IsClear()) number = q->Field(0).AsInteger() + 1;
    newId = db.GenID("GEN_SYS_OBJECTS_ID", 1);
  }
  TSysObjectList& list = List();
  TListLock hold(list, "CreateStation");
  // A station listed but not stored yet still holds its number.
  TServerLightClient* other = nullptr;
  for (int32_t i = 0; list.FindNext(i, false, other);)
    if (other->StationIdx() >= number) number = other->StationIdx() + 1;
  // Another process's login may have taken the generator's value already.
  if (list.FindById(static_cast<int32_t>(newId)) != nullptr)
    throw EDisplayError("Station ID " + std::to_string(newId) + " is taken");

  std::unique_ptr<TServerLightClient> station = TCustomSysObject::CreateOwned<TServerLightClient>();
  TPanicServices::TClientDefaults defaults = services_.ClientDefaults ? services_.ClientDefaults()
                                                                      : TPanicServices::TClientDefaults();
  station->SetID(static_cast<int32_t>(newId));
  station->SetStationIdx(number);
  char name[128];
  std::snprintf(name, sizeof name, "Station %d (%s)", number, context.PeerAddress.c_str());
  station->SetName(name);
  station->SetDescription(Variant("Automatically created client"));
  station->SetUserName(context.UserName);
  station->SetAddress(context.PeerAddress);
  station->SetAutoStartup(defaults.AutoStartup);
  station->SetConfirmNewAlarm(defaults.ConfirmNewAlarm);
  station->SetStopScreensaver(defaults.StopScreensaver);
  station->SetPopupOnAlarm(defaults.PopupOnAlarm);
  station->SetPlayAlarmSound(defaults.PlayAlarmSound);
  station->SetPreventExit(defaults.PreventExit);
  // Added as a command's change: stored in the database and published.
  station->SetFromCommand(true);
  TServerLightClient* added = station.get();
  list.Add(station);  // on failure the object stays in `station` and is freed
  added->SetFromCommand(false);
  AttachStation(*added, context);
  return added;
}

void TClientConnections::Logout(TContextLightClient& context) {
  statuses_.Leave(context);
  if (services_.Dynamic) {
    bool announced;
    {
      TMutexLock hold(announced_mu_);
      announced = announced_.erase(context.Serial()) > 0;
    }
    if (announced) {
      int32_t serial = context.Serial();
      BroadcastClientsUpdate(kUpdateEnded, [serial](TBufferProtocol& b) { b.WriteInteger(serial); });
    }
    return;
  }
  TSysObjectList* list = services_.ObjectList ? services_.ObjectList() : nullptr;
  if (list == nullptr) {
    context.SetStation(nullptr);
    return;
  }
  TListLock hold(*list, "Logout");
  auto* station = dynamic_cast<TServerLightClient*>(context.Station());
  if (station != nullptr && station->Context() == &context) station->LinkContext(nullptr);
  context.SetStation(nullptr);
}

TClientConnections::~TClientConnections() {
  {
    TMutexLock hold(polled_mu_);
    polled_stop_ = true;
  }
  polled_cv_.notify_all();
  if (state_thread_.joinable()) state_thread_.join();
}

void TClientConnections::PollDone(TContextLightClient& context) {
  if (services_.Dynamic) return;
  TLightClient* station = context.Station();
  if (station == nullptr) return;
  {
    TMutexLock hold(polled_mu_);
    polled_.insert(station->ID());
    if (!state_thread_.joinable()) state_thread_ = std::thread([this] { UpdateStationStates(); });
  }
  polled_cv_.notify_one();
}

void TClientConnections::UpdateStationStates() {
  TMutexLock lock(polled_mu_);
  for (;;) {
    polled_cv_.wait(lock.Unique(), [this]() REQUIRES(polled_mu_) { return polled_stop_ || !polled_.empty(); });
    if (polled_stop_) return;
    std::set<int32_t> ids;
    ids.swap(polled_);
    lock.Unlock();
    try {
      TSysObjectList& list = List();
      TListLock hold(list, "PollDone");
      for (int32_t id : ids) {
        TServerLightClient* station = FindStation(list, id);
        // Still linked: its connection lives while the list lock is held.
        if (station != nullptr && station->Context() != nullptr && station->Enabled()) UpdateStationState(*station);
      }
    } catch (const std::exception& e) {
      if (services_.LogError) services_.LogError(std::string("Station states not updated: ") + e.what());
    }
    lock.Lock();
  }
}

void TClientConnections::UpdateStationState(TServerLightClient& station) {
  station.MirrorContextAlarm();
  if (station.OwnAlarm() && station.AlarmActive())
    station.SetStateAndText(station.State() | TLightClient::kStateOwnAlarm, station.AlarmText());
  else if (station.AlarmActive())
    station.SetStateAndText(station.State() | TLightClient::kStateAlarm, station.AlarmText());
  else
    station.SetStateAndText(TLightClient::kStateEnabled | TLightClient::kStateConnected, "");
}

bool TClientConnections::ClientSeesObject(TSysObjectList& list, TContextLightClient& context, int32_t id) {
  Variant department = context.DepartmentId();
  if (department.IsClear()) return true;
  // Looked up on every call: the index makes it cheap, and no reference to a
  // department can outlive it.
  auto* object = dynamic_cast<TDepartment*>(list.FindById(department.AsInteger()));
  if (object == nullptr) return false;
  TLightClient* own = context.Station();
  if (own != nullptr && own->ID() == id) return true;
  return object->Contains(id);
}

int32_t TClientConnections::VisitClients(TContextLightClient& context,
                                         const std::function<void(TCustomSysObject&)>& visit) {
  TSysObjectList& list = List();
  TListLock hold(list, "VisitClients");
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    TCustomSysObject* object = list.GetItem(i);
    if (object->ID() == kParadoxServiceId ||
        ((dynamic_cast<TServerLightClient*>(object) != nullptr || IsMirroredPanelObject(*object)) &&
         ClientSeesObject(list, context, object->ID())))
      visit(*object);
  }
  TLightClient* own = context.Station();
  return own != nullptr ? own->ID() : -1;
}

void TClientConnections::QueueToObjectWatchers(uint8_t kind, int32_t id, const std::string& data) {
  TSysObjectList& list = List();
  TListLock hold(list, "QueueToObjectWatchers");
  services_.Server->ForEachConnection([&](TContextLightClient& c) {
    if (ClientSeesObject(list, c, id)) c.EventQueue().Push(kind, data);
  });
}

TStatusBoard::TSees TClientConnections::SeesUnder(TSysObjectList& list) {
  return [this, &list](TContextLightClient& c, int32_t id) { return ClientSeesObject(list, c, id); };
}

std::shared_ptr<const std::string> TClientConnections::TakeStatus(TContextLightClient& context) {
  // A monitor without a department sees everything: no object list lock,
  // so that the Polls of a status storm do not queue up for it.
  if (context.DepartmentId().IsClear())
    return statuses_.Take(context, [](TContextLightClient&, int32_t) { return true; });
  TSysObjectList& list = List();
  TListLock hold(list, "TakeStatus");
  return statuses_.Take(context, SeesUnder(list));
}

bool TClientConnections::WaitForStatus(TContextLightClient& context) {
  if (context.DepartmentId().IsClear())
    return statuses_.Wait(context, [](TContextLightClient&, int32_t) { return true; });
  TSysObjectList& list = List();
  TListLock hold(list, "WaitForStatus");
  return statuses_.Wait(context, SeesUnder(list));
}

void TClientConnections::QueueToDepartment(int32_t departmentId, uint8_t kind) {
  services_.Server->ForEachConnection([&](TContextLightClient& c) {
    Variant department = c.DepartmentId();
    if (!department.IsClear() && department.AsInteger() == departmentId) c.EventQueue().Push(kind);
  });
}

void TClientConnections::StationUpdated(TServerLightClient& station, TObjectAction action) {
  std::lock_guard<std::recursive_mutex> hold(services_.Server->ConnectionListLock());
  TContextLightClient* context = station.Context();
  if (context == nullptr) return;
  bool deleted = action == olaDeleted || action == olaBeforeDelete || action == oaDestroy;
  context->EventQueue().Push(station.Enabled() && !deleted ? ceSettingsChanged : ceServerDisconnect);
}

void TClientConnections::DepartmentUpdated(TClientDepartment& department) {
  if (department.MembersChanged()) QueueToDepartment(department.ID(), ceBackgroundChanged);
}

void TClientConnections::ObjectStatusChanged(TCustomSysObject& object) {
  bool watched = object.ID() == kParadoxServiceId || dynamic_cast<TServerLightClient*>(&object) != nullptr ||
                 IsMirroredPanelObject(object);
  if (!watched) return;
  TSysObjectList& list = List();
  TListLock hold(list, "ObjectStatusChanged");
  statuses_.Set(object.ID(), std::make_shared<const std::string>(BuildObjectStatusEvent(object)), SeesUnder(list));
}

void TClientConnections::ObjectDeleted(int32_t id) { statuses_.Forget(id); }

void TClientConnections::DisconnectStation(int32_t stationId, bool wait) {
  TSysObjectList& list = List();
  {
    TListLock hold(list, "DisconnectStation");
    TServerLightClient* station = FindStation(list, stationId);
    if (station == nullptr || station->Context() == nullptr) return;
    station->Context()->EventQueue().Push(ceServerDisconnect);
  }
  uint32_t start = GetTickCount();
  while (wait && !TimeoutElapsed(start, kDisconnectWait)) {
    {
      TListLock hold(list, "DisconnectStation");
      TServerLightClient* station = FindStation(list, stationId);
      if (station == nullptr || station->Context() == nullptr) return;
    }
    plat::Clock::SleepMs(kDisconnectStep);
  }
}

size_t TClientConnections::DisconnectAll(uint32_t timeout) {
  services_.Server->QueueToClients(ceServerDisconnect, std::string());
  uint32_t start = GetTickCount();
  for (;;) {
    size_t open = 0;
    services_.Server->ForEachConnection([&open](TContextLightClient&) { ++open; });
    if (open == 0 || TimeoutElapsed(start, timeout)) return open;
    plat::Clock::SleepMs(kDisconnectStep);
  }
}

void TClientConnections::WriteClientRecord(TContextLightClient& context, TBufferProtocol& buffer) {
  bool own = context.OwnAlarm;
  bool active = context.AlarmActive;
  buffer.WriteInteger(context.Serial());
  buffer.WriteInt64(context.UserId);
  buffer.WriteString(context.FullName);
  buffer.WriteVariant(context.DepartmentId());
  buffer.WriteString(context.UserName);
  buffer.WriteString(context.PeerAddress);
  buffer.WriteString(context.IdText);
  buffer.WriteByte(own ? kClientOwnAlarm : active ? kClientAlarm : kClientIdle);
  buffer.WriteString(own || active ? context.AlarmText() : std::string());
}

void TClientConnections::WriteClientsList(TBufferProtocol& buffer) {
  if (!services_.Dynamic) return;
  services_.Server->ForEachConnection([&buffer](TContextLightClient& c) { WriteClientRecord(c, buffer); });
}

void TClientConnections::BroadcastClientsUpdate(uint8_t kind, const std::function<void(TBufferProtocol&)>& build) {
  if (!services_.Dynamic || !services_.Broadcast) return;
  services_.Broadcast("ClientsUpdate", [&](TBufferProtocol& data) {
    // A broadcast is a Variant value (Null here), then the update as a block
    // with its size.
    TBufferProtocol update(32);
    update.WriteByte(kind);
    if (build) build(update);
    data.WriteVariant(Variant::Null());
    data.WriteBlock(update.Block(), true);
  });
}
