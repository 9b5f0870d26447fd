#pragma once
// The alarm logic of the panic alarm service: raising a global alarm (every
// monitor) or a connection alarm (one monitor or station), the alarm output,
// the journal rows (9700 raised, 9701 cleared, 9702 message, 11 disarmed),
// the one-second check of ALARMS for the acceptance of each alarm, the scan
// of the journal for rows that PA_TRIGGERS turns into alarms, and the core
// and monitor commands that raise, clear and message.
//
// An alarm never waits for the alarm panel: the monitors get it, and the
// journal its row, before the output is switched (see TAlarmOutput).
//
// Lock order: the object list, then the connection list, then the alarm
// lock; the global database lock is taken alone. Connection threads take the
// alarm lock alone.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Mutex.h"
#include "AlarmOutput.h"
#include "BufferProtocol.h"
#include "PanicServices.h"
#include "Variant.h"

namespace plat {
class FbQuery;
}
class TClientConnections;
class TContextLightClient;
class TServerLightClient;

class TPanicAlarms {
 public:
  static constexpr uint32_t kTimerInterval = 1000;  // ms between acceptance checks and trigger scans
  static constexpr size_t kJournalText = 200;       // longest text of a journal row
  static constexpr uint32_t kPartitionTimeout = 10000;  // ms for "PartitionControl"'s reply

  TPanicAlarms(const TPanicServices& services, TClientConnections& connections);
  TPanicAlarms(const TPanicAlarms&) = delete;
  TPanicAlarms& operator=(const TPanicAlarms&) = delete;

  // "Alarm PGM ID", -1 = no output.
  int32_t AlarmPgmId() const { return output_.PgmId.load(); }
  void SetAlarmPgmId(int32_t value) { output_.PgmId = value; }
  TAlarmOutput& Output() { return output_; }

  // Raises the alarm for Context, or the global alarm without one; queues
  // 201 and adds the 9700 record. Never blocks on the alarm panel.
  void RaiseAlarm(const Variant& objectId, const Variant& parentId, TContextLightClient* context,
                  const std::string& text, int64_t userId);
  // Resets the global alarm, every station's and connection's alarm, and
  // writes one 9701 row.
  void ClearGlobalAlarm(int64_t userId);
  // REQUIRES: the object list lock.
  void ClearStationAlarm(TServerLightClient& station, bool log, int64_t userId);
  // REQUIRES: the connection list lock.
  void ClearClientAlarm(TContextLightClient& context, bool log, int64_t userId);

  bool GlobalAlarmActive() const;
  std::string GlobalAlarmText() const;
  int64_t GlobalAlarmEventId() const;

  // Writes the 9700 row of a global alarm (Global) or of a connection's
  // alarm (the journal batch's thread, database lock held): runs LogEvent
  // (the PR_LOG_EVENT query) with the first fourteen values and keeps the
  // event ID it returns for the acceptance check.
  void WriteAlarmRecord(bool global, const std::vector<Variant>& values, plat::FbQuery& logEvent);

  // Work pass of the service worker thread; each runs once a second.
  // Hands the journaled event IDs to their stations or connections, then
  // clears every alarm that ALARMS shows accepted.
  void ProcessAlarmEvents();
  // Raises one global alarm per journal row since the last scan that an
  // enabled trigger matches. The first scan only marks where to start.
  void ScanLogTriggers();
  // Both timers become due at once (tests).
  void ResetTimers();

  // Core commands (service worker thread); parameters as the core sends them.
  void AlarmTrigger(TBufferProtocol& params, int64_t userId);
  void AlarmRestore(TBufferProtocol& params, int64_t userId);
  void SendMessage(TBufferProtocol& params, int64_t userId);
  void UpdateTrigger(TBufferProtocol& params, TBufferProtocol& reply);

  // Monitor commands (the connection's thread).
  void MonitorAlarm(TContextLightClient& context, const std::string& text);
  void DisarmPartition(TContextLightClient& context, int32_t partitionId);

 private:
  struct TPendingEvent {
    int32_t Key;
    int64_t EventId;
  };
  // The accepting user of the alarm journaled as EventId, or -1 when it is
  // not accepted yet. Takes the global database lock.
  int64_t AcceptingUser(int64_t eventId);
  void Journal(uint16_t code, int64_t userId, const Variant& targetUserId, const Variant& objectId,
               const Variant& parentId, const std::string& text);

  const TPanicServices& services_;
  TClientConnections& connections_;
  TAlarmOutput output_;

  mutable TMutex alarm_mu_;  // the alarm lock
  bool global_active_ GUARDED_BY(alarm_mu_) = false;
  std::string global_text_ GUARDED_BY(alarm_mu_);
  int64_t global_event_id_ GUARDED_BY(alarm_mu_) = -1;
  std::vector<TPendingEvent> pending_ GUARDED_BY(alarm_mu_);

  // Worker thread only.
  int64_t last_log_id_ = -1;
  uint32_t alarm_tick_ = 0;
  uint32_t trigger_tick_ = 0;
};

// Text cut to the journal's 200 characters.
std::string JournalText(const std::string& text);
