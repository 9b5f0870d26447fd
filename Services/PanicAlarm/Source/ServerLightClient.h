#pragma once
// The service's station: a TLightClient that the service owns (statuses
// that arrive from the core server are ignored) with the alarm of the station
// and the link to the monitor connection that uses it (Static clients mode).
//
// Locking: every call below REQUIRES the object list lock, so that the link
// and the alarm fields change on one thread at a time. The alarm setters pass
// their value on to the linked connection; the connection's own fields are
// atomics that Poll reads without any lock.

#include <cstdint>
#include <string>

#include "LightClient.h"

class TContextLightClient;

class TServerLightClient : public TLightClient {
  ZK_SYS_OBJECT_CLASS(TServerLightClient, "LightClient")

 public:
  // Unlinks the connection (its Station becomes none) before the station goes.
  ~TServerLightClient() override;

  TContextLightClient* Context() const { return context_; }
  // Links Context (none to unlink): the old connection loses its station;
  // State gets bit 2 while linked and loses it on unlinking (0 when the
  // station is disabled), StateTime := now, StateText := empty, all in one
  // status change. The connection's Station is set to this station.
  void LinkContext(TContextLightClient* context);

  int64_t AlarmEventId() const { return alarm_event_id_; }
  const std::string& AlarmText() const { return alarm_text_; }
  bool AlarmActive() const { return alarm_active_; }
  bool OwnAlarm() const { return own_alarm_; }
  void SetAlarmEventId(int64_t value);
  void SetAlarmText(const std::string& value);
  void SetAlarmActive(bool value);
  void SetOwnAlarm(bool value);
  // Takes the alarm flags that the connection's Polls set (201 taken).
  void MirrorContextAlarm();

  // State 1 when enabled, 0 when disabled, after the base setter.
  void SetEnabled(bool value) override;
  // Passes a changed department on to the linked connection (204 for it).
  void SetDepartmentId(const Variant& value) override;
  // State and StateText in one status change when either differs.
  void SetStateAndText(uint8_t state, const std::string& text);

 protected:
  TServerLightClient();

 private:
  TContextLightClient* context_ = nullptr;
  int64_t alarm_event_id_ = -1;
  std::string alarm_text_;
  bool alarm_active_ = false;
  bool own_alarm_ = false;
};
