#pragma once
// The service side of the monitor connections: identifying a monitor at
// login (a station in Static clients mode, an employee in Dynamic mode),
// the link between a connection and its station, the department filter, the
// fan-out of events to the connections that watch an object, the station
// state after each Poll, the reactions to station, department and status
// changes, the connection records and "ClientsUpdate" broadcasts, and ending
// every connection at stop.
//
// The data module owns one and routes the monitor server's Login, Logout,
// PollDone and VisitClients hooks and its object callbacks here.
//
// Lock order: the object list, then the server's connection list, then a
// connection's queue. The global database lock is taken alone (login
// queries). Nothing here waits while it holds the object list lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <set>
#include <thread>
#include <string>

#include "Mutex.h"
#include "BufferProtocol.h"
#include "CustomSysObject.h"
#include "PanicServices.h"
#include "StatusBoard.h"

class TClientDepartment;
class TContextLightClient;
class TServerLightClient;
class TSysObjectList;

class TClientConnections {
 public:
  static constexpr uint32_t kDisconnectWait = 30000;  // ms, for the stations' monitors to quit
  static constexpr uint32_t kDisconnectStep = 100;

  explicit TClientConnections(const TPanicServices& services) : services_(services) {}
  // Stops the station state thread.
  ~TClientConnections();
  TClientConnections(const TClientConnections&) = delete;
  TClientConnections& operator=(const TClientConnections&) = delete;

  // Hooks of the monitor server (connection threads).
  // Static: links the station by number, or for "-1" the free station last
  // used from the peer's address, or a new station. Dynamic: the employee.
  // Raises with the login failure text.
  void Login(TContextLightClient& context);
  // Unlinks the station; in Dynamic mode "ClientsUpdate" 3 for a connection
  // that had been announced.
  void Logout(TContextLightClient& context);
  // The station's State after a Poll (alarm bits 4 and 8, or 3). Static
  // mode hands the station to the station state thread, which brings the
  // states of all stations polled meanwhile up to date under one hold of
  // the object list lock: a Poll never waits for that lock, nor for the
  // status events that a state change sends to every watching monitor.
  void PollDone(TContextLightClient& context);
  // GetClients: object 4 and the stations and mirrored alarm panel objects
  // the connection's department admits. Returns the own station's ID or -1.
  int32_t VisitClients(TContextLightClient& context, const std::function<void(TCustomSysObject&)>& visit);

  // True when the connection has no department, or Id is its own station or
  // a member of its department. REQUIRES: the object list lock.
  bool ClientSeesObject(TSysObjectList& list, TContextLightClient& context, int32_t id);
  // Queues the event for every connection whose department admits Id.
  void QueueToObjectWatchers(uint8_t kind, int32_t id, const std::string& data = std::string());

  // Poll's object statuses (the status board): the next one the connection
  // has not been sent and may see, or none.
  std::shared_ptr<const std::string> TakeStatus(TContextLightClient& context);
  // Nothing left: true when the connection now waits for the next status it
  // may see; false when one came meanwhile.
  bool WaitForStatus(TContextLightClient& context);
  // Queues the event for every connection of that department.
  void QueueToDepartment(int32_t departmentId, uint8_t kind);

  // Object callbacks (the core connection's or the command's thread; the
  // caller holds the object list lock, as the list's notifications do).
  // A station changed, was added or deleted: 203 for its connection, or 205
  // when it was deleted or disabled.
  void StationUpdated(TServerLightClient& station, TObjectAction action);
  // A department's change: 204 for its monitors when its members changed.
  void DepartmentUpdated(TClientDepartment& department);
  // A status of a station, a mirrored alarm panel object or object 4: its
  // newest 207 for the connections that watch it.
  void ObjectStatusChanged(TCustomSysObject& object);
  // An object was deleted: its status is sent no more.
  void ObjectDeleted(int32_t id);

  // 205 for the station's connection; with Wait, waits up to 30 s for it to
  // end. REQUIRES for Wait: the caller does not hold the object list lock.
  void DisconnectStation(int32_t stationId, bool wait);
  // Stop: 205 for every connection (through the stations in Static mode),
  // then waits until all have ended or Timeout ms have passed. Holds no lock
  // while it waits. Returns the connections still open.
  size_t DisconnectAll(uint32_t timeout = kDisconnectWait);

  // The connection record: Int32 Serial, Int64 UserId, String FullName,
  // Variant DepartmentId, String UserName, String PeerAddress, String IdText,
  // Byte state (4 own alarm, 3 alarm, 2 none), String alarm text.
  static void WriteClientRecord(TContextLightClient& context, TBufferProtocol& buffer);
  // "GetClientsList": every connection's record in Dynamic mode; nothing in
  // Static mode.
  void WriteClientsList(TBufferProtocol& buffer);
  // Kinds of "ClientsUpdate" (the first byte of its block).
  static constexpr uint8_t kUpdateLoggedIn = 1;         // the connection record
  static constexpr uint8_t kUpdateEnded = 3;            // Int32 serial
  static constexpr uint8_t kUpdateAlarmAccepted = 10;   // Int32 serial
  static constexpr uint8_t kUpdateGlobalAccepted = 11;  // nothing
  static constexpr uint8_t kUpdateAlarmRaised = 12;     // Int32 serial, String caption
  static constexpr uint8_t kUpdateGlobalRaised = 13;    // String caption
  // Connection states in the connection record.
  static constexpr uint8_t kClientIdle = 2;
  static constexpr uint8_t kClientAlarm = 3;
  static constexpr uint8_t kClientOwnAlarm = 4;

  // "ClientsUpdate" to the core server, Dynamic mode only: the value Null,
  // then a sized block of Kind and what Build adds.
  void BroadcastClientsUpdate(uint8_t kind, const std::function<void(TBufferProtocol&)>& build = nullptr);

  // The station with that ID, or none. REQUIRES: the object list lock.
  static TServerLightClient* FindStation(TSysObjectList& list, int32_t id);
  // The logged-in connection with that serial, or none. REQUIRES: the
  // server's connection list lock.
  TContextLightClient* FindConnection(int32_t serial);

  // The object list, or EDisplayError when the service has none yet.
  TSysObjectList& List() const;

 private:
  void LoginStation(TContextLightClient& context);
  void LoginEmployee(TContextLightClient& context);
  // Numbers, stores and lists a new station for the connection's address.
  // REQUIRES: create_mu_ held, the object list lock not held.
  TServerLightClient* CreateStation(TContextLightClient& context);
  // Links Station and fills the connection's login fields from it.
  // REQUIRES: the object list lock.
  static void AttachStation(TServerLightClient& station, TContextLightClient& context);

  // ClientSeesObject for the status board. REQUIRES: the object list lock
  // wherever the board calls it.
  TStatusBoard::TSees SeesUnder(TSysObjectList& list);

  void UpdateStationStates();
  // The station's State from its connection's flags. REQUIRES: the object
  // list lock.
  static void UpdateStationState(TServerLightClient& station);

  const TPanicServices& services_;
  TStatusBoard statuses_;
  TMutex polled_mu_;
  std::condition_variable polled_cv_;
  std::set<int32_t> polled_ GUARDED_BY(polled_mu_);  // stations polled since the last pass
  bool polled_stop_ GUARDED_BY(polled_mu_) = false;
  std::thread state_thread_;  // started by the first Static Poll
  // One automatic station at a time: its number and its object stay unique.
  TMutex create_mu_;
  TMutex announced_mu_;
  std::set<int32_t> announced_ GUARDED_BY(announced_mu_);  // serials told to the core server
};
