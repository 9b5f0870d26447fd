#pragma once
// The connection, alarm and drawing classes joined to the monitor server by
// the service's own wiring (MonitorWiring.h), on real pieces: a fresh
// embedded database built from Database/, the monitor server on loopback,
// and (when asked) the stand-in core server with its scripted alarm panel as
// the target of "PGMOverride" and "PartitionControl". In place of the
// service client, the journal is written at once, through PR_LOG_EVENT.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientConnections.h"
#include "ClientDepartment.h"
#include "CoreCommands.h"
#include "CoreErrors.h"
#include "DbContext.h"
#include "DrawingCache.h"
#include "FbDatabase.h"
#include "MonitorServer.h"
#include "MonitorWiring.h"
#include "PanicAlarms.h"
#include "PanicServices.h"
#include "ServerLightClient.h"
#include "StandIn.h"
#include "SysObjectList.h"
#include "TestEngine.h"
#include "TestLineClient.h"
#include "TestService.h"

// The running test's name as a file name.
inline std::string TestName() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// Polls Cond in real time, at most Ms.
template <class F>
bool Eventually(F cond, int ms = 10000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

class TPanicHarness {
 public:
  static constexpr const char* kLogEventSQL =
      "EXECUTE PROCEDURE PR_LOG_EVENT(:COMPONENT_ID, :USER_ID, :TARGET_USER_ID, :LOG_TIME, :PRIORITY, :EVENT_CODE, "
      ":OBJECT_ID, :PARENT_OBJECT_ID, :PARAM1, :PARAM2, :PARAM3, :PARAM4, :PARAM5, :ALARMS)";

  TPanicHarness(const std::string& name, bool dynamic, bool withCore) {
    fb.DatabaseName = TestEngine::Get().FreshDatabase(name);
    fb.Open();
    db.SetDefaultDatabase(&fb);
    if (withCore) {
      core = std::make_unique<StandIn>();
      link = std::make_unique<TestService>(core->port, 8);
      link->Start();
      if (!link->WaitConnects(1)) throw std::runtime_error("the core link did not come up");
      panel = std::make_unique<TServiceCommander>(&link->link, 4);
    }
    services.Dynamic = dynamic;
    services.Server = &server;
    services.Db = &db;
    services.ObjectList = [this] { return &list; };
    services.AddLogRecord = [this](std::vector<Variant> values, TLogRecordWriter writer) {
      WriteRecord(values, writer);
    };
    services.LogEvent = [this](const Variant& target, int64_t user, uint16_t code, const Variant& object,
                               const Variant& parent, const std::string& p1) {
      WriteRecord({Variant(int32_t{8}), Variant(user), target, Variant::Null(), Variant::Null(),
                   Variant(int32_t{code}), object, parent, p1.empty() ? Variant::Null() : Variant(p1),
                   Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant(true)});
    };
    // As the service client broadcasts: the data goes out as the event's
    // bytes (to the stand-in core when there is one). Noted here is the
    // kind: the first byte of the block that follows the Variant value.
    services.Broadcast = [this](const std::string& name, const std::function<void(TBufferProtocol&)>& build) {
      TBufferProtocol data;
      build(data);
      if (link) {
        auto event = StartEvent(link->link.DefaultCommander(), name);
        event->WriteData(data.GetSize(), data.Memory());
        PostEvent(std::move(event));
      }
      data.SetPosition(0);
      data.ReadVariant();
      data.ReadInteger();
      uint8_t kind = data.ReadByte();
      std::lock_guard<std::mutex> hold(mu);
      broadcasts.push_back({name, kind});
    };
    services.PanelCommand = [this](const std::string& name, const std::function<void(TBufferProtocol&)>& build,
                                   uint32_t timeout) {
      if (!panel) return false;
      TServiceCommandPtr c = StartCommand(*panel, name);
      c->Timeout = timeout;
      build(*c);
      try {
        ExecuteCommand(*c);
      } catch (...) {
        FreeCommand(std::move(c));
        throw;
      }
      FreeCommand(std::move(c));
      return true;
    };
    services.LogError = [this](const std::string& text) {
      std::lock_guard<std::mutex> hold(mu);
      errors.push_back(text);
    };
    connections = std::make_unique<TClientConnections>(services);
    alarms = std::make_unique<TPanicAlarms>(services, *connections);
    drawings = std::make_unique<TDrawingCache>(services, *connections);
    server.Port = 0;
    server.BindAddress = "127.0.0.1";
    server.Dynamic = dynamic;
    server.LoginTimeout = 600000;  // a loaded machine may answer a login prompt late
    WireMonitorHooks(server, services, *connections, *alarms, *drawings);
  }

  ~TPanicHarness() {
    server.Stop();
    alarms.reset();
    drawings.reset();
    connections.reset();
    list.Clear();
    if (link) link->Stop();
    db.FreeQueries("");
  }

  void Start() { server.Start(); }

  std::unique_ptr<TTestLineClient> Connect(const std::string& id, const std::string& name = "anna") {
    auto client = std::make_unique<TTestLineClient>(server.BoundPort());
    TReply reply = client->Login(id, name);
    if (reply.code != 200) throw std::runtime_error("login " + id + ": " + reply.Text());
    return client;
  }

  // A station in the object list (and in PA_LIGHT_CLIENTS, so numbering sees it).
  TServerLightClient& AddStation(int32_t id, int32_t number, const Variant& department = Variant::Null(),
                                 bool enabled = true) {
    auto s = TCustomSysObject::CreateOwned<TServerLightClient>();
    s->SetID(id);
    s->SetStationIdx(number);
    s->SetName("Station " + std::to_string(number));
    s->SetEnabled(enabled);
    s->SetDepartmentId(department);
    TServerLightClient* raw = s.get();
    list.Add(s);
    Exec("INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, STATION_IDX) VALUES (" + std::to_string(id) + ", 'S', " +
         std::to_string(number) + ")");
    return *raw;
  }
  TClientDepartment& AddDepartment(int32_t id, const std::vector<int32_t>& members) {
    auto d = TCustomSysObject::Create<TClientDepartment>();
    d->SetID(id);
    for (int32_t m : members) d->AddMember(m, false);
    TClientDepartment* raw = d.get();
    list.Add(d);
    return *raw;
  }

  void Exec(const std::string& sql) {
    TCriticalSectionLock hold(db.DatabaseLock);
    auto q = db.NewPreparedWriteQuery(sql);
    q->ExecQuery();
    q->CommitIfActive();
    db.FreeQuery(q, true);
  }
  // The rows of a select, each as text "a|b|...".
  std::vector<std::string> Rows(const std::string& sql) {
    TCriticalSectionLock hold(db.DatabaseLock);
    auto q = db.NewPreparedQuery(sql);
    std::vector<std::string> rows;
    q->ExecQuery();
    for (; !q->Eof(); q->Next()) {
      std::string row;
      for (int i = 0; i < q->FieldCount(); ++i)
        row += (i ? "|" : "") + (q->FieldIsNull(i) ? std::string("null") : q->Field(i).AsString());
      rows.push_back(row);
    }
    db.FreeQuery(q, true);
    return rows;
  }
  // A work pass of the service worker thread with both timers due.
  void WorkPass() {
    alarms->ResetTimers();
    alarms->ProcessAlarmEvents();
    alarms->ScanLogTriggers();
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> hold(mu);
    return errors;
  }

  plat::FbDatabase fb;
  TDbContext db;
  TSysObjectList list;
  TMonitorServer server;
  TPanicServices services;
  std::unique_ptr<StandIn> core;
  std::unique_ptr<TestService> link;
  std::unique_ptr<TServiceCommander> panel;
  std::unique_ptr<TClientConnections> connections;
  std::unique_ptr<TPanicAlarms> alarms;
  std::unique_ptr<TDrawingCache> drawings;
  std::mutex mu;
  std::vector<std::pair<std::string, uint8_t>> broadcasts;  // name, ClientsUpdate kind
  std::vector<std::string> errors;

 private:
  void WriteRecord(const std::vector<Variant>& values, const TLogRecordWriter& writer = nullptr) {
    TCriticalSectionLock hold(db.DatabaseLock);
    auto q = db.NewPreparedWriteQuery(kLogEventSQL);
    if (writer) {
      writer(values, *q);
    } else {
      for (int i = 0; i < 14; ++i) q->SetParam(i, values[static_cast<size_t>(i)]);
      q->ExecQuery();
    }
    q->CommitIfActive();
    db.FreeQuery(q, true);
  }
};
