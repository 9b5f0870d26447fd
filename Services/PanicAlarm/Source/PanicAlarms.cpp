#include "PanicAlarms.h"

#include <cstdio>
#include <utility>

#include "ClientConnections.h"
#include "ClientEvent.h"
#include "ContextLightClient.h"
#include "DbContext.h"
#include "DbProtocol.h"
#include "ListLock.h"
#include "Debug.h"
#include "Exceptions.h"
#include "JournalCodes.h"
#include "MonitorServer.h"
#include "ScopedQuery.h"
#include "ServerLightClient.h"
#include "Swallowed.h"
#include "SysObjectList.h"
#include "Ticks.h"

namespace {

constexpr const char* kAcceptSQL = "SELECT ACCEPT_USER_ID FROM ALARMS WHERE EVENT_ID = :EVENT_ID";
// Bounded above by the mark read before it: rows written after the
// generator was read wait for the next scan and are never selected twice.
// The service's own rows about its alarm output (component 8, code 9703)
// never raise an alarm: a failing output would journal itself without end.
constexpr const char* kTriggerSQL =
    "SELECT   PT.ALARM_MESSAGE FROM   LOG L   JOIN PA_TRIGGERS PT ON PT.ENABLED = 1 AND PT.EVENT_CODE = "
    "L.EVENT_CODE AND ((PT.OBJECT_ID IS NULL) OR (PT.OBJECT_ID = L.OBJECT_ID)) WHERE   L.ID > :LAST_EVENT_ID AND "
    "L.ID <= :NEW_EVENT_ID AND NOT (L.EVENT_CODE = 9703 AND L.COMPONENT_ID IS NOT DISTINCT FROM 8) ORDER BY   L.ID";
static_assert(kPanicComponentId == 8 && kEventAlarmOutputFailed == 9703, "kTriggerSQL names both");
constexpr const char* kTriggerListSQL =
    "SELECT   ID,   NAME,   DESCRIPTION,   ENABLED,   EVENT_CODE,   OBJECT_ID,   ALARM_MESSAGE FROM   PA_TRIGGERS "
    "ORDER BY   ID";
constexpr const char* kTriggerInsertSQL =
    "INSERT INTO PA_TRIGGERS (NAME, DESCRIPTION, ENABLED, EVENT_CODE, OBJECT_ID, ALARM_MESSAGE) VALUES (:NAME, "
    ":DESCRIPTION, :ENABLED, :EVENT_CODE, :OBJECT_ID, :ALARM_MESSAGE) RETURNING ID";
constexpr const char* kTriggerUpdateSQL =
    "UPDATE PA_TRIGGERS SET   NAME = :NAME,   DESCRIPTION = :DESCRIPTION,   ENABLED = :ENABLED,   EVENT_CODE = "
    ":EVENT_CODE,   OBJECT_ID = :OBJECT_ID,   ALARM_MESSAGE = :ALARM_MESSAGE WHERE   ID = :ID";
constexpr const char* kTriggerDeleteSQL = "DELETE FROM PA_TRIGGERS WHERE ID = :ID";
constexpr const char* kQueryGroup = "grp_alarms";
constexpr int32_t kServiceId = kPanicComponentId;

// Runs Body on a cached query, then closes it and ends its transaction,
// also when Body fails.
template <class F>
void RunCached(TDbQuery& q, F body) {
  try {
    body();
  } catch (...) {
    try {
      q.Close();
      q.CommitIfActive();
    } catch (...) {
      // The body's failure is the one to report.
      plat::ReportSwallowed("Ending a failed cached query");
    }
    throw;
  }
  q.Close();
  q.CommitIfActive();
}

Exception NotFound(int32_t key) { return Exception("Light client id " + std::to_string(key) + " not found!"); }

Variant UserVariant(int64_t userId) { return userId == -1 ? Variant::Null() : Variant(userId); }

std::string Trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

// The six trigger values of an insert or update, in their order.
void ReadTriggerValues(TBufferProtocol& params, TDbQuery& q) {
  q.SetParam("NAME", Variant(params.ReadString()));
  q.SetParam("DESCRIPTION", Variant(params.ReadString()));
  q.SetParam("ENABLED", Variant(static_cast<int32_t>(params.ReadBoolean() ? 1 : 0)));
  q.SetParam("EVENT_CODE", Variant(params.ReadInteger()));
  Variant object = params.ReadVariant();
  q.SetParam("OBJECT_ID", object.IsClear() ? Variant::Null() : object);
  q.SetParam("ALARM_MESSAGE", Variant(params.ReadString()));
}

}  // namespace

std::string JournalText(const std::string& text) {
  return text.size() > TPanicAlarms::kJournalText ? text.substr(0, TPanicAlarms::kJournalText) : text;
}

TPanicAlarms::TPanicAlarms(const TPanicServices& services, TClientConnections& connections)
    : services_(services), connections_(connections), output_(services) {
  alarm_tick_ = trigger_tick_ = GetTickCount();
}

bool TPanicAlarms::GlobalAlarmActive() const {
  TMutexLock hold(alarm_mu_);
  return global_active_;
}

std::string TPanicAlarms::GlobalAlarmText() const {
  TMutexLock hold(alarm_mu_);
  return global_text_;
}

int64_t TPanicAlarms::GlobalAlarmEventId() const {
  TMutexLock hold(alarm_mu_);
  return global_event_id_;
}

void TPanicAlarms::Journal(uint16_t code, int64_t userId, const Variant& targetUserId, const Variant& objectId,
                           const Variant& parentId, const std::string& text) {
  if (services_.LogEvent) services_.LogEvent(targetUserId, userId, code, objectId, parentId, JournalText(text));
}

void TPanicAlarms::RaiseAlarm(const Variant& objectId, const Variant& parentId, TContextLightClient* context,
                              const std::string& text, int64_t userId) {
  if (context == nullptr) {
    {
      TMutexLock hold(alarm_mu_);
      global_event_id_ = -1;
      global_text_ = text;
      global_active_ = true;
    }
    connections_.BroadcastClientsUpdate(TClientConnections::kUpdateGlobalRaised, [&text](TBufferProtocol& b) { b.WriteString(AlarmCaption(text)); });
  }
  services_.Server->QueueToClients(ceAlarm, text, context);
  if (services_.AddLogRecord) {
    Variant target = context != nullptr && context->UserId != -1 ? Variant(context->UserId) : Variant::Null();
    std::vector<Variant> values = {Variant(kServiceId),
                                   Variant(userId),
                                   target,
                                   Variant::Null(),
                                   Variant::Null(),
                                   Variant(static_cast<int32_t>(kEventAlarmRaised)),
                                   objectId,
                                   parentId,
                                   Variant(JournalText(AlarmCaption(text))),
                                   Variant::Null(),
                                   Variant::Null(),
                                   Variant::Null(),
                                   Variant::Null(),
                                   Variant(true),
                                   context != nullptr ? Variant(context->Serial()) : Variant::Null()};
    bool global = context == nullptr;
    services_.AddLogRecord(std::move(values), [this, global](const std::vector<Variant>& row, plat::FbQuery& q) {
      WriteAlarmRecord(global, row, q);
    });
  }
  // Last, and on its own thread: the alarm panel can delay nothing above.
  if (context == nullptr) output_.Set(true);
}

void TPanicAlarms::ClearGlobalAlarm(int64_t userId) {
  {
    TMutexLock hold(alarm_mu_);
    global_event_id_ = -1;
    global_text_.clear();
    global_active_ = false;
  }
  output_.Set(false);
  if (!services_.Dynamic) {
    TSysObjectList& list = connections_.List();
    TListLock hold(list, "ClearGlobalAlarm");
    TServerLightClient* station = nullptr;
    for (int32_t i = 0; list.FindNext(i, false, station);) ClearStationAlarm(*station, false, userId);
  }
  {
    // Every connection, also one whose station link has gone meanwhile.
    std::lock_guard<std::recursive_mutex> hold(services_.Server->ConnectionListLock());
    services_.Server->ForEachConnection([&](TContextLightClient& c) { ClearClientAlarm(c, false, userId); });
  }
  connections_.BroadcastClientsUpdate(TClientConnections::kUpdateGlobalAccepted);
  Journal(kEventAlarmCleared, userId, Variant::Null(), Variant::Null(), Variant::Null(), std::string());
}

void TPanicAlarms::ClearStationAlarm(TServerLightClient& station, bool log, int64_t userId) {
  // A 201 not polled yet would set the cleared alarm again.
  if (station.Context() != nullptr) station.Context()->EventQueue().RemoveKind(ceAlarm);
  station.SetAlarmActive(false);
  station.SetOwnAlarm(false);
  station.SetAlarmText(std::string());
  station.SetAlarmEventId(-1);
  if (log) Journal(kEventAlarmCleared, userId, Variant::Null(), Variant(station.ID()), station.DepartmentId(), std::string());
}

void TPanicAlarms::ClearClientAlarm(TContextLightClient& context, bool log, int64_t userId) {
  context.EventQueue().RemoveKind(ceAlarm);
  context.AlarmActive = false;
  context.OwnAlarm = false;
  context.SetAlarmText(std::string());
  context.AlarmEventId = -1;
  if (!log) return;
  Journal(kEventAlarmCleared, userId, UserVariant(context.UserId), Variant::Null(), context.DepartmentId(), std::string());
  int32_t serial = context.Serial();
  connections_.BroadcastClientsUpdate(TClientConnections::kUpdateAlarmAccepted, [serial](TBufferProtocol& b) { b.WriteInteger(serial); });
}

void TPanicAlarms::WriteAlarmRecord(bool global, const std::vector<Variant>& values, plat::FbQuery& logEvent) {
  if (values.size() < 15)
    throw Exception("Alarm journal record with " + std::to_string(values.size()) + " values (15 expected)");
  for (int i = 0; i < 14; ++i) logEvent.SetParam(i, values[static_cast<size_t>(i)]);
  logEvent.ExecQuery();
  int64_t eventId = logEvent.FieldByName("OUT_EVENT_ID").AsInt64();
  TMutexLock hold(alarm_mu_);
  if (global) {
    // A global alarm cleared before its row was written stays cleared.
    if (global_active_) global_event_id_ = eventId;
    return;
  }
  const Variant& key = services_.Dynamic ? values[14] : values[6];
  if (!key.IsClear()) pending_.push_back({key.AsInteger(), eventId});
}

int64_t TPanicAlarms::AcceptingUser(int64_t eventId) {
  TDbContext& db = *services_.Db;
  TCriticalSectionLock hold(db.DatabaseLock);
  TDbQuery& q = db.GetCachedQuery(kAcceptSQL, kQueryGroup);
  int64_t user = -1;
  RunCached(q, [&] {
    q.SetParam("EVENT_ID", Variant(eventId));
    q.ExecQuery();
    if (!q.Eof() && !q.FieldIsNull(0)) user = q.Field(0).AsInt64();
  });
  return user;
}

void TPanicAlarms::ResetTimers() {
  alarm_tick_ = GetTickCount() - kTimerInterval - 1;
  trigger_tick_ = alarm_tick_;
}

void TPanicAlarms::ProcessAlarmEvents() {
  if (!TimeoutElapsed(alarm_tick_, kTimerInterval)) return;
  struct TTickSetter {
    uint32_t& tick;
    ~TTickSetter() { tick = GetTickCount(); }
  } setter{alarm_tick_};

  std::vector<TPendingEvent> taken;
  {
    TMutexLock hold(alarm_mu_);
    taken.swap(pending_);
  }
  // Each check reads the database with no list lock held; what is cleared is
  // looked up again afterwards.
  struct TCheck {
    int32_t Key;
    int64_t EventId;
  };
  std::vector<TCheck> checks;
  if (services_.Dynamic) {
    std::lock_guard<std::recursive_mutex> hold(services_.Server->ConnectionListLock());
    for (const TPendingEvent& e : taken)
      services_.Server->ForEachConnection([&](TContextLightClient& c) {
        if (c.Serial() == e.Key) c.AlarmEventId = e.EventId;
      });
    services_.Server->ForEachConnection([&](TContextLightClient& c) {
      if (c.AlarmEventId != -1) checks.push_back({c.Serial(), c.AlarmEventId});
    });
  } else {
    TSysObjectList& list = connections_.List();
    TListLock hold(list, "ProcessAlarmEvents");
    for (const TPendingEvent& e : taken)
      if (TServerLightClient* station = TClientConnections::FindStation(list, e.Key))
        station->SetAlarmEventId(e.EventId);
    TServerLightClient* station = nullptr;
    for (int32_t i = 0; list.FindNext(i, false, station);)
      if (station->AlarmEventId() != -1) checks.push_back({station->ID(), station->AlarmEventId()});
  }

  int64_t globalId = GlobalAlarmEventId();
  if (globalId != -1) {
    int64_t user = AcceptingUser(globalId);
    if (user != -1 && GlobalAlarmEventId() == globalId) ClearGlobalAlarm(user);
  }
  for (const TCheck& check : checks) {
    int64_t user = AcceptingUser(check.EventId);
    if (user == -1) continue;
    if (services_.Dynamic) {
      std::lock_guard<std::recursive_mutex> hold(services_.Server->ConnectionListLock());
      TContextLightClient* c = connections_.FindConnection(check.Key);
      if (c != nullptr && c->AlarmEventId == check.EventId) ClearClientAlarm(*c, true, user);
    } else {
      TSysObjectList& list = connections_.List();
      TListLock hold(list, "ProcessAlarmEvents");
      TServerLightClient* station = TClientConnections::FindStation(list, check.Key);
      if (station != nullptr && station->AlarmEventId() == check.EventId) ClearStationAlarm(*station, true, user);
    }
  }
}

void TPanicAlarms::ScanLogTriggers() {
  if (!TimeoutElapsed(trigger_tick_, kTimerInterval)) return;
  std::vector<std::string> messages;
  {
    struct TTickSetter {
      uint32_t& tick;
      ~TTickSetter() { tick = GetTickCount(); }
    } setter{trigger_tick_};
    TDbContext& db = *services_.Db;
    TCriticalSectionLock hold(db.DatabaseLock);
    int64_t mark = db.GenID("GEN_LOG_ID", 0);
    if (last_log_id_ < 0) {
      last_log_id_ = mark;
      return;
    }
    int64_t old = last_log_id_;
    last_log_id_ = mark;
    if (mark <= old) return;
    TDbQuery& q = db.GetCachedQuery(kTriggerSQL, kQueryGroup);
    // On a failure the rows of this window are not scanned again: a broken
    // trigger must not raise the same alarms on every pass.
    RunCached(q, [&] {
      q.SetParam("LAST_EVENT_ID", Variant(old));
      q.SetParam("NEW_EVENT_ID", Variant(mark));
      q.ExecQuery();
      for (; !q.Eof(); q.Next()) messages.push_back(q.FieldIsNull(0) ? std::string() : q.Field(0).AsString());
    });
  }
  for (const std::string& message : messages)
    RaiseAlarm(Variant::Null(), Variant::Null(), nullptr, message, -1);
}

void TPanicAlarms::AlarmTrigger(TBufferProtocol& params, int64_t userId) {
  int32_t key = params.ReadInteger();
  std::string text = params.ReadString();
  if (key == -1) {
    RaiseAlarm(Variant::Null(), Variant::Null(), nullptr, text, userId);
    return;
  }
  if (services_.Dynamic) {
    std::lock_guard<std::recursive_mutex> hold(services_.Server->ConnectionListLock());
    TContextLightClient* c = connections_.FindConnection(key);
    if (c == nullptr) throw NotFound(key);
    c->AlarmEventId = -1;
    RaiseAlarm(Variant::Null(), c->DepartmentId(), c, text, userId);
    int32_t serial = c->Serial();
    connections_.BroadcastClientsUpdate(TClientConnections::kUpdateAlarmRaised, [&](TBufferProtocol& b) {
      b.WriteInteger(serial);
      b.WriteString(AlarmCaption(text));
    });
    return;
  }
  TSysObjectList& list = connections_.List();
  TListLock hold(list, "AlarmTrigger");
  std::lock_guard<std::recursive_mutex> conn(services_.Server->ConnectionListLock());
  TServerLightClient* station = TClientConnections::FindStation(list, key);
  if (station == nullptr) throw NotFound(key);
  TContextLightClient* c = station->Context();
  if (c == nullptr) throw Exception("Light client is offline!");
  station->SetAlarmEventId(-1);
  RaiseAlarm(Variant(key), c->DepartmentId(), c, text, userId);
}

void TPanicAlarms::AlarmRestore(TBufferProtocol& params, int64_t userId) {
  int32_t key = params.ReadInteger();
  if (key == -1) {
    ClearGlobalAlarm(userId);
    return;
  }
  if (services_.Dynamic) {
    std::lock_guard<std::recursive_mutex> hold(services_.Server->ConnectionListLock());
    if (TContextLightClient* c = connections_.FindConnection(key)) ClearClientAlarm(*c, true, userId);
    return;
  }
  TSysObjectList& list = connections_.List();
  TListLock hold(list, "AlarmRestore");
  std::lock_guard<std::recursive_mutex> conn(services_.Server->ConnectionListLock());
  TServerLightClient* station = TClientConnections::FindStation(list, key);
  if (station == nullptr) throw NotFound(key);
  ClearStationAlarm(*station, true, userId);
}

void TPanicAlarms::SendMessage(TBufferProtocol& params, int64_t userId) {
  int32_t key = params.ReadInteger();
  std::string text = params.ReadString();
  if (key == -1) {
    services_.Server->QueueToClients(ceMessage, text);
    Journal(kEventMessage, userId, Variant::Null(), Variant::Null(), Variant::Null(), Trimmed(text));
    return;
  }
  if (services_.Dynamic) {
    std::lock_guard<std::recursive_mutex> hold(services_.Server->ConnectionListLock());
    TContextLightClient* c = connections_.FindConnection(key);
    services_.Server->QueueToClients(ceMessage, text, c);
    Variant target = c != nullptr ? UserVariant(c->UserId) : Variant::Null();
    Variant parent = c != nullptr ? c->DepartmentId() : Variant::Null();
    Journal(kEventMessage, userId, target, Variant::Null(), parent, Trimmed(text));
    return;
  }
  TSysObjectList& list = connections_.List();
  TListLock hold(list, "SendMessage");
  std::lock_guard<std::recursive_mutex> conn(services_.Server->ConnectionListLock());
  TServerLightClient* station = TClientConnections::FindStation(list, key);
  if (station == nullptr) throw NotFound(key);
  if (station->Context() == nullptr) throw Exception("Light client is offline!");
  station->Context()->EventQueue().Push(ceMessage, text);
  Journal(kEventMessage, userId, Variant::Null(), Variant(key), station->DepartmentId(), Trimmed(text));
}

void TPanicAlarms::UpdateTrigger(TBufferProtocol& params, TBufferProtocol& reply) {
  uint8_t action = params.ReadByte();
  if (action > 3) throw Exception("Unknown trigger action " + std::to_string(action));
  TDbContext& db = *services_.Db;
  TCriticalSectionLock hold(db.DatabaseLock);
  if (action == 0) {
    TScopedQuery q(db, db.NewPreparedQuery(kTriggerListSQL));
    q->ExecQuery();
    QueryToProtocol(*q, reply);
    return;
  }
  const char* sql = action == 1 ? kTriggerInsertSQL : action == 2 ? kTriggerUpdateSQL : kTriggerDeleteSQL;
  TScopedQuery q(db, db.NewPreparedWriteQuery(sql));
  if (action == 2 || action == 3) q->SetParam("ID", Variant(params.ReadInteger()));
  if (action == 1 || action == 2) ReadTriggerValues(params, *q);
  q->ExecQuery();
  if (action == 1) reply.WriteInteger(q->FieldByName("ID").AsInteger());
  q->CommitIfActive();
}

void TPanicAlarms::MonitorAlarm(TContextLightClient& context, const std::string& text) {
  context.OwnAlarm = true;
  if (services_.Dynamic) {
    RaiseAlarm(Variant::Null(), context.DepartmentId(), nullptr, text, context.UserId);
    int32_t serial = context.Serial();
    connections_.BroadcastClientsUpdate(TClientConnections::kUpdateAlarmRaised, [&](TBufferProtocol& b) {
      b.WriteInteger(serial);
      b.WriteString(AlarmCaption(text));
    });
    return;
  }
  Variant stationId = Variant::Null();
  Variant department = context.DepartmentId();
  {
    TSysObjectList& list = connections_.List();
    TListLock hold(list, "MonitorAlarm");
    auto* station = dynamic_cast<TServerLightClient*>(context.Station());
    if (station == nullptr) throw EDisplayError("Station deleted");
    station->SetOwnAlarm(true);
    stationId = Variant(station->ID());
    department = station->DepartmentId();
  }
  RaiseAlarm(stationId, department, nullptr, text, -1);
}

void TPanicAlarms::DisarmPartition(TContextLightClient& context, int32_t partitionId) {
  int64_t user = services_.Dynamic ? context.UserId : -1;
  bool sent = services_.PanelCommand && services_.PanelCommand(
                                            "PartitionControl",
                                            [&](TBufferProtocol& p) {
                                              p.WriteInteger(partitionId);
                                              p.WriteByte(6);
                                              p.WriteInt64(context.UserId);
                                            },
                                            kPartitionTimeout);
  if (!sent) throw EDisplayError("Paradox service offline");
  std::string text;
  if (services_.Dynamic) {
    text = "Arming canceled (" + context.UserName + ")";
  } else {
    std::string station = context.FullName;
    text = "Arming canceled by \"" + station + "\" (" + context.UserName + ")";
  }
  Journal(kEventPartitionDisarmed, user, Variant::Null(), Variant(partitionId), context.DepartmentId(), text);
}
