#pragma once
// The state the service keeps for one monitor connection: who logged in, the
// linked station (Static clients mode), the event queue, the alarm and
// sticky flags that Poll answers from, and the time of the last Poll.
//
// Made by the monitor server when a caller is accepted; lives as long as the
// connection. Login fields are written by the connection's commands
// before the connection joins the server's connection list and only read
// afterwards; the flags are atomics; the texts that other threads change
// (AlarmText, DepartmentId) are guarded by the context's own lock.

#include <any>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Mutex.h"
#include "ClientEventQueue.h"
#include "EventConnection.h"
#include "Variant.h"

class TLightClient;

class TContextLightClient {
 public:
  // Takes the next serial and LastPollTick := now.
  // Queued events wake the connection's waiting Poll.
  explicit TContextLightClient(plat::EventConnection& connection);
  TContextLightClient(const TContextLightClient&) = delete;
  TContextLightClient& operator=(const TContextLightClient&) = delete;

  plat::EventConnection& Connection() { return connection_; }
  TClientEventQueue& EventQueue() { return queue_; }
  // Number of the connection within the process: 1, 2, ... 2147483647, 1, ...
  int32_t Serial() const { return serial_; }
  // The process-wide counter behind Serial (tests set it near the wrap).
  static int32_t NextSerial();
  static void SetNextSerial(int32_t value);

  // Login, written before the connection is listed.
  std::string IdText;       // the login ID as normalized
  std::string UserName;     // the login name line
  std::string PeerAddress;  // dotted IPv4 address
  std::string FullName;     // employee's name (Dynamic) or station's name (Static)
  int64_t UserId = 0;       // users.id (Dynamic); -1 in Static mode

  // The linked station (Static mode); none when it was deleted.
  TLightClient* Station() const { return station_.load(); }
  void SetStation(TLightClient* station) { station_.store(station); }

  // Null = no department. SetDepartmentId is the change made while logged
  // in: when it differs it queues 204 (fetch the plan again); the login
  // assigns it with InitDepartmentId, which queues nothing.
  Variant DepartmentId() const;
  void SetDepartmentId(const Variant& value);
  void InitDepartmentId(const Variant& value);

  std::string AlarmText() const;
  void SetAlarmText(const std::string& value);
  std::atomic<bool> AlarmActive{false};
  std::atomic<bool> OwnAlarm{false};
  // Sticky: Poll answers 203 until GetSettings, 204 until GetBackground.
  std::atomic<bool> SettingsChanged{false};
  std::atomic<bool> BackgroundChanged{false};
  std::atomic<int64_t> AlarmEventId{-1};
  // End of the last Poll (or the accept), on the 32-bit tick line.
  std::atomic<uint32_t> LastPollTick{0};

  // Free for the data module's own per-connection state.
  std::any Data;

 private:
  friend class TMonitorServer;
  friend class TStatusBoard;

  plat::EventConnection& connection_;
  TClientEventQueue queue_;
  const int32_t serial_;
  std::atomic<TLightClient*> station_{nullptr};
  mutable TMutex mu_;
  Variant department_id_ GUARDED_BY(mu_) = Variant::Null();
  std::string alarm_text_ GUARDED_BY(mu_);

  // The connection's commands only (one at a time).
  int login_step_ = 0;        // 0 ID line, 1 name line, 2 logged in
  bool logged_in_ = false;
  bool refused_ = false;      // the login failed and was answered
  bool reply_sent_ = false;   // the running command has answered

  // The status board's (guarded by its lock).
  uint64_t status_seen_ = 0;      // every status change up to this one was sent or passed over
  bool status_waiting_ = false;   // in the board's list of waiting connections
  size_t status_wait_slot_ = 0;   // its place there
};
