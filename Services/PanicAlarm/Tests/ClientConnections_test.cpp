// Monitor logins in both clients modes, automatic stations, the department
// filter of GetClients and 207, and department member changes, against the
// monitor server on loopback and the embedded database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "ClientEvent.h"
#include "GeneralSysObject.h"
#include "PanicHarness.h"
#include "TestBytes.h"

namespace {

// The IDs of a GetClients stream.
std::vector<int32_t> ClientIds(TTestLineClient& client) {
  client.Expect(200, "GetClients");
  TBufferProtocol stream = BufferOf(client.ReadPayload());
  stream.ReadInteger();  // own station
  std::vector<int32_t> ids;
  while (stream.Remaining() > 0) {
    ids.push_back(stream.ReadInteger());
    stream.ReadString();
    int32_t length = stream.ReadInteger();
    stream.SetPosition(stream.Position() + length);
  }
  return ids;
}

// The StateText of a station's status section as a 207 carries it: State
// as one byte, then the text as a little-endian Int32 length and its bytes.
std::string StateTextOf(const std::string& section) {
  if (section.size() < 5) return "(short section)";
  uint32_t n = 0;
  for (int i = 4; i >= 1; --i) n = (n << 8) | static_cast<uint8_t>(section[static_cast<size_t>(i)]);
  if (section.size() - 5 < n) return "(short text)";
  return section.substr(5, n);
}

}  // namespace

TEST(ClientConnections, StaticLoginFailures) {
  TPanicHarness h(TestName(), false, false);
  h.AddStation(501, 1);
  h.AddStation(505, 5, Variant::Null(), false);
  h.Start();
  auto first = h.Connect("1");
  struct {
    const char* Id;
    const char* Error;
  } cases[] = {
      {"5", "Station disabled"},
      {"6", "Unknown station ID - 6"},
      {"1", "Station ID already connected"},
  };
  for (const auto& c : cases) {
    TTestLineClient client(h.server.BoundPort());
    TReply reply = client.Login(c.Id, "bob");
    EXPECT_EQ(reply.code, 500) << c.Id;
    EXPECT_EQ(reply.Text(), std::string("Error\n") + c.Error);
  }
}

TEST(ClientConnections, AutomaticStationsAreUniqueUnderConcurrentLogins) {
  TPanicHarness h(TestName(), false, false);
  TServerLightClient& last = h.AddStation(501, 3);
  last.SetAddress("127.0.0.1");
  h.Start();
  // The station this computer used last.
  auto own = h.Connect("-1");
  EXPECT_TRUE(Eventually([&] {
    TCriticalSectionLock hold(h.list.CriticalSection());
    return last.Context() != nullptr;
  }));

  constexpr int kLogins = 6;
  std::vector<std::unique_ptr<TTestLineClient>> clients(kLogins);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLogins; ++i) threads.emplace_back([&, i] { clients[i] = h.Connect("-1", "m" + std::to_string(i)); });
  for (auto& t : threads) t.join();

  TCriticalSectionLock hold(h.list.CriticalSection());
  std::set<int32_t> numbers, ids;
  TServerLightClient* s = nullptr;
  for (int32_t i = 0; h.list.FindNext(i, false, s);) {
    if (s == &last) continue;
    numbers.insert(s->StationIdx());
    ids.insert(s->ID());
    EXPECT_EQ(s->Name(), "Station " + std::to_string(s->StationIdx()) + " (127.0.0.1)");
    EXPECT_EQ(s->Description(), Variant("Automatically created client"));
    EXPECT_NE(s->Context(), nullptr);
  }
  EXPECT_EQ(numbers, (std::set<int32_t>{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(ids.size(), static_cast<size_t>(kLogins));
}

TEST(ClientConnections, DepartmentFilterAndMemberChanges) {
  TPanicHarness h(TestName(), false, false);
  auto service = TCustomSysObject::Create<TGeneralSysObject>();
  service->SetID(4);
  h.list.Add(service);
  h.AddStation(501, 1, Variant(int32_t{900}));
  h.AddStation(502, 2);
  TServerLightClient& third = h.AddStation(503, 3);
  TClientDepartment& department = h.AddDepartment(900, {502});
  department.RegisterHandler([&](TCustomSysObject* object, TObjectAction action) {
    if (action == oaChanged) h.connections->DepartmentUpdated(*static_cast<TClientDepartment*>(object));
  });
  h.Start();
  auto member = h.Connect("1");
  auto free = h.Connect("3");
  EXPECT_EQ(ClientIds(*member), (std::vector<int32_t>{4, 501, 502}));
  EXPECT_EQ(ClientIds(*free), (std::vector<int32_t>{4, 501, 502, 503}));

  // Status events reach only the monitors that see the object.
  h.list.Lock("test");
  third.SetStateText("busy");
  h.connections->ObjectStatusChanged(third);
  h.list.Unlock("test");
  EXPECT_EQ(free->Expect(207, "Poll").size() > 0, true);
  EXPECT_EQ(member->Expect(200, "Poll"), "Ok");
  EXPECT_FALSE(member->ReadLine(200));  // no 208

  // A member change as it arrives from the core ("SysObjectConfig").
  auto apply = [&](const std::vector<int32_t>& members, const std::string& name) {
    auto copy = TCustomSysObject::Create<TClientDepartment>();
    copy->SetID(900);
    copy->SetName(name);
    for (int32_t m : members) copy->AddMember(m, false);
    TBufferProtocol entry;
    TSysObjectList::SaveAction(copy.get(), oaChanged, entry);
    entry.SetPosition(0);
    static const char key = 0;
    h.list.ApplyAction(entry, &key);
  };
  apply({503, 502}, "");
  EXPECT_EQ(member->ReadReply(2000).code, 208);
  EXPECT_EQ(member->Expect(204, "Poll"), "Ok");
  EXPECT_EQ(ClientIds(*member), (std::vector<int32_t>{4, 501, 502, 503}));
  member->Expect(200, "GetBackground");
  member->ReadPayload();
  // The same members in another order, and a new name: no plan to fetch.
  apply({502, 503}, "Renamed");
  EXPECT_EQ(member->Expect(200, "Poll"), "Ok");
}

TEST(ClientConnections, DynamicLoginsAreEmployeesAndReportedToTheCore) {
  TPanicHarness h(TestName(), true, false);
  h.Exec("INSERT INTO USERS (ID, DEPARTMENT_ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (41, 900, 'Anna Berg', 1, 'E7')");
  h.Exec("INSERT INTO USERS (ID, DEPARTMENT_ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (42, NULL, 'Old', 0, 'E8')");
  h.Start();
  for (const char* id : {"E8", "E9", "' or 1=1 --"}) {
    TTestLineClient client(h.server.BoundPort());
    TReply reply = client.Login(id, "anna");
    EXPECT_EQ(reply.Text(), "Error\nEmployee number not valid!") << id;
  }
  auto client = h.Connect("E7", "anna");
  TBufferProtocol list;
  h.connections->WriteClientsList(list);
  list.SetPosition(0);
  list.ReadInteger();  // serial
  EXPECT_EQ(list.ReadInt64(), 41);
  EXPECT_EQ(list.ReadString(), "Anna Berg");
  EXPECT_EQ(list.ReadVariant(), Variant(int32_t{900}));
  EXPECT_EQ(list.ReadString(), "anna");
  EXPECT_EQ(list.ReadString(), "127.0.0.1");
  EXPECT_EQ(list.ReadString(), "E7");
  EXPECT_EQ(list.ReadByte(), 2);
  EXPECT_EQ(list.ReadString(), "");
  EXPECT_EQ(list.Remaining(), 0);

  client->Expect(200, "Quit");
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> hold(h.mu);
    return h.broadcasts.size() == 2;
  }));
  std::lock_guard<std::mutex> hold(h.mu);
  EXPECT_EQ(h.broadcasts, (std::vector<std::pair<std::string, uint8_t>>{{"ClientsUpdate", 1}, {"ClientsUpdate", 3}}));
}

TEST(ClientConnections, StopDisconnectsEveryMonitorWithoutHoldingTheList) {
  TPanicHarness h(TestName(), false, false);
  h.AddStation(501, 1);
  h.AddStation(502, 2);
  h.Start();
  auto a = h.Connect("1");
  auto b = h.Connect("2");
  for (TTestLineClient* c : {a.get(), b.get()}) EXPECT_EQ(c->Expect(200, "Poll"), "Ok");
  // The monitors answer the 205 as the desktop monitor does: Poll, then Quit.
  std::vector<int> codes;
  std::thread monitors([&] {
    for (TTestLineClient* c : {a.get(), b.get()}) {
      codes.push_back(c->ReadReply().code);
      c->Send("Poll");
      codes.push_back(c->ReadReply().code);
      c->Send("Quit");
    }
  });
  EXPECT_EQ(h.connections->DisconnectAll(10000), 0u);
  monitors.join();
  EXPECT_EQ(codes, (std::vector<int>{208, 205, 208, 205}));
  TCriticalSectionLock hold(h.list.CriticalSection());
  EXPECT_EQ(h.connections->FindStation(h.list, 501)->Context(), nullptr);
}

TEST(ClientConnections, StationChangesReachItsMonitor) {
  TPanicHarness h(TestName(), false, false);
  TServerLightClient& station = h.AddStation(501, 1);
  h.Start();
  auto a = h.Connect("1");
  auto change = [&](const std::function<void()>& edit, TObjectAction action) {
    TCriticalSectionLock hold(h.list.CriticalSection());
    edit();
    h.connections->StationUpdated(station, action);
  };
  // A new department: fetch the plan (204) and the settings (203).
  change([&] { station.SetDepartmentId(Variant(int32_t{900})); }, oaChanged);
  EXPECT_EQ(a->Expect(204, "Poll"), "Ok");
  EXPECT_EQ(a->Expect(203, "Poll"), "Ok");
  // Disabled: the monitor is sent away.
  change([&] { station.SetEnabled(false); }, oaChanged);
  EXPECT_EQ(a->Expect(205, "Poll"), "Server disconnect");
  EXPECT_EQ(station.State(), 0);
  // Deleted: the link is gone, Poll answers 205 by itself.
  {
    TCriticalSectionLock hold(h.list.CriticalSection());
    h.list.Delete(&station);
  }
  EXPECT_EQ(a->Expect(205, "Poll"), "Server disconnect");
}

TEST(ClientConnections, AMonitorThatDoesNotPollGetsTheLastStatusAndEveryAlarm) {
  TPanicHarness h(TestName(), false, false);
  h.AddStation(501, 1);
  TServerLightClient& watched = h.AddStation(503, 3);
  h.Start();
  auto a = h.Connect("1");
  auto status = [&](int i) {
    TCriticalSectionLock hold(h.list.CriticalSection());
    watched.SetStateText("s" + std::to_string(i));
    h.connections->ObjectStatusChanged(watched);
  };
  for (int i = 0; i < 1000; ++i) {
    status(i);
    if (i % 250 == 249) h.alarms->RaiseAlarm(Variant::Null(), Variant::Null(), nullptr, "A" + std::to_string(i), -1);
  }
  h.alarms->RaiseAlarm(Variant::Null(), Variant::Null(), nullptr, "Last", -1);
  // The alarms in their order, ahead of the status; the status once, the
  // newest.
  for (const char* alarm : {"A249", "A499", "A749", "A999", "Last"}) EXPECT_EQ(a->Expect(201, "Poll"), alarm);
  EXPECT_EQ(a->Expect(207, "Poll"), "503=LightClient");
  EXPECT_EQ(StateTextOf(a->ReadPayload()), "s999");
  EXPECT_EQ(a->Expect(201, "Poll"), "Last");  // the alarm in progress, no more statuses
}

TEST(ClientConnections, ANewAlarmGoesAheadOfThousandsOfPendingStatusesAndEachNewestStatusComesOnce) {
  TPanicHarness h(TestName(), false, false);
  h.AddStation(501, 1);
  // The stations of a large site, in the object list only.
  constexpr int kObjects = 4000;
  std::vector<TServerLightClient*> stations;
  for (int i = 0; i < kObjects; ++i) {
    auto s = TCustomSysObject::CreateOwned<TServerLightClient>();
    s->SetID(10000 + i);
    s->SetStationIdx(100 + i);
    s->SetName("Desk " + std::to_string(i));
    stations.push_back(s.get());
    h.list.Add(s);
  }
  h.Start();
  auto monitor = h.Connect("1");

  // A restart's storm: every station changes twice, every seventh a third
  // time, before the monitor polls.
  std::map<int32_t, std::string> newest;
  {
    TCriticalSectionLock hold(h.list.CriticalSection());
    auto change = [&](int i, const std::string& text) {
      stations[i]->SetStateText(text);
      h.connections->ObjectStatusChanged(*stations[i]);
      newest[stations[i]->ID()] = text;
    };
    for (const char* round : {"a", "b"})
      for (int i = 0; i < kObjects; ++i) change(i, round + std::to_string(i));
    for (int i = 0; i < kObjects; i += 7) change(i, "c" + std::to_string(i));
  }

  // One Poll; a 207 is decoded from its line ("ID=type") and its payload.
  std::map<int32_t, std::vector<std::string>> got;
  auto poll = [&] {
    monitor->Send("Poll");
    TReply r = monitor->ReadReply();
    if (r.code == 207) {
      std::string text = r.Text();
      size_t eq = text.find('=');
      EXPECT_EQ(text.substr(eq + 1), "LightClient");
      got[std::stoi(text.substr(0, eq))].push_back(StateTextOf(monitor->ReadPayload()));
    }
    return r;
  };
  for (int i = 0; i < 100; ++i) ASSERT_EQ(poll().code, 207);
  h.alarms->RaiseAlarm(Variant::Null(), Variant::Null(), nullptr, "Storm", -1);
  // The very next Poll has the alarm, with thousands of statuses still to go.
  TReply alarm = poll();
  EXPECT_EQ(alarm.code, 201);
  EXPECT_EQ(alarm.Text(), "Storm");
  // Then the rest, and the alarm in progress once nothing is left.
  TReply r;
  for (int i = 0; i <= kObjects && (r = poll()).code == 207; ++i) {
  }
  EXPECT_EQ(r.code, 201);
  EXPECT_EQ(r.Text(), "Storm");
  ASSERT_EQ(got.size(), newest.size());
  for (const auto& [id, texts] : got) EXPECT_EQ(texts, std::vector<std::string>{newest[id]}) << id;
}

TEST(ClientConnections, AStatusWakesTheWaitingMonitorsThatSeeItAndNotOnceItsObjectIsGone) {
  TPanicHarness h(TestName(), false, false);
  h.AddStation(501, 1, Variant(int32_t{900}));
  h.AddStation(502, 2);
  TServerLightClient& other = h.AddStation(503, 3);
  TServerLightClient& member = h.AddStation(504, 4);
  h.AddDepartment(900, {504});
  h.Start();
  auto inDepartment = h.Connect("1");
  auto free = h.Connect("2");
  auto change = [&](TServerLightClient& station, const std::string& text) {
    TCriticalSectionLock hold(h.list.CriticalSection());
    station.SetStateText(text);
    h.connections->ObjectStatusChanged(station);
  };
  for (TTestLineClient* c : {inDepartment.get(), free.get()}) EXPECT_EQ(c->Expect(200, "Poll"), "Ok");
  // Not in the department: only the monitor without one is woken.
  change(other, "x");
  EXPECT_EQ(free->ReadReply().code, 208);
  EXPECT_EQ(free->Expect(207, "Poll"), "503=LightClient");
  EXPECT_EQ(StateTextOf(free->ReadPayload()), "x");
  EXPECT_EQ(free->Expect(200, "Poll"), "Ok");
  EXPECT_FALSE(inDepartment->ReadLine(200));
  // A member: both are woken.
  change(member, "y");
  for (TTestLineClient* c : {inDepartment.get(), free.get()}) {
    EXPECT_EQ(c->ReadReply().code, 208);
    EXPECT_EQ(c->Expect(207, "Poll"), "504=LightClient");
    EXPECT_EQ(StateTextOf(c->ReadPayload()), "y");
  }
  // Changed, then deleted before the monitor polled: nothing to send.
  EXPECT_EQ(free->Expect(200, "Poll"), "Ok");
  change(other, "z");
  EXPECT_EQ(free->ReadReply().code, 208);
  h.connections->ObjectDeleted(other.ID());
  EXPECT_EQ(free->Expect(200, "Poll"), "Ok");
}
