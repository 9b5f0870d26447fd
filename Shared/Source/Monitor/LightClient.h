#pragma once
// A desktop monitor station (light client) as a system object of the panic
// alarm service. The service and the desktop monitor both derive from it, so
// both read and write its two record sections through this one class.
//
// Configuration: StationIdx, six monitor options, DepartmentId.
// Status: State bits, StateText, Address, UserName, StateTime.

#include <cstdint>
#include <string>

#include "CustomSysObject.h"
#include "ServiceIds.h"
#include "Variant.h"

class TLightClient : public TCustomSysObject {
  ZK_SYS_OBJECT_CLASS(TLightClient, "LightClient")

 public:
  static constexpr uint8_t kOwnerServiceId = kPanicServiceId;
  // Bits of State; 0 = disabled and not connected.
  static constexpr uint8_t kStateEnabled = 1;
  static constexpr uint8_t kStateConnected = 2;
  static constexpr uint8_t kStateAlarm = 4;
  static constexpr uint8_t kStateOwnAlarm = 8;

  bool HasCustomData() const override { return true; }

  int32_t StationIdx() const { return station_idx_; }
  bool AutoStartup() const { return auto_startup_; }
  bool ConfirmNewAlarm() const { return confirm_new_alarm_; }
  bool StopScreensaver() const { return stop_screensaver_; }
  bool PopupOnAlarm() const { return popup_on_alarm_; }
  bool PlayAlarmSound() const { return play_alarm_sound_; }
  bool PreventExit() const { return prevent_exit_; }
  // Null = the station belongs to no department.
  const Variant& DepartmentId() const { return department_id_; }

  uint8_t State() const { return state_; }
  const std::string& StateText() const { return state_text_; }
  const std::string& Address() const { return address_; }
  const std::string& UserName() const { return user_name_; }
  // Days since 1899-12-30.
  double StateTime() const { return state_time_; }

  // Configuration setters: change pattern, nothing when unchanged.
  void SetStationIdx(int32_t value) { SetField(station_idx_, value); }
  void SetAutoStartup(bool value) { SetField(auto_startup_, value); }
  void SetConfirmNewAlarm(bool value) { SetField(confirm_new_alarm_, value); }
  void SetStopScreensaver(bool value) { SetField(stop_screensaver_, value); }
  void SetPopupOnAlarm(bool value) { SetField(popup_on_alarm_, value); }
  void SetPlayAlarmSound(bool value) { SetField(play_alarm_sound_, value); }
  void SetPreventExit(bool value) { SetField(prevent_exit_, value); }
  // Virtual so that the service can mirror the value into the station's
  // monitor connection. Null equals Null.
  virtual void SetDepartmentId(const Variant& value);

  // Status setters: status pattern, nothing when unchanged.
  void SetState(uint8_t value) { SetStatusField(state_, value); }
  void SetStateText(const std::string& value) { SetStatusField(state_text_, value); }
  void SetAddress(const std::string& value) { SetStatusField(address_, value); }
  void SetUserName(const std::string& value) { SetStatusField(user_name_, value); }
  void SetStateTime(double value) { SetStatusField(state_time_, value); }

  // The two sections; public so that status records can be built and applied
  // on their own (monitor status events, the stored LAST_STATUS blob).
  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  // Inside one status update: at most one status notification.
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TLightClient();
  // State 1 and empty texts, in one status update; StateTime stays.
  void SetDefaults() override;

 private:
  int32_t station_idx_ = 0;
  bool auto_startup_ = true;
  bool confirm_new_alarm_ = true;
  bool stop_screensaver_ = true;
  bool popup_on_alarm_ = true;
  bool play_alarm_sound_ = true;
  bool prevent_exit_ = false;
  Variant department_id_ = Variant::Null();

  uint8_t state_ = kStateEnabled;
  std::string state_text_;
  std::string address_;
  std::string user_name_;
  double state_time_ = 0;
};

// The caption part of an alarm text ("caption" or "caption=URL"): the text
// before its first "=", or the whole text without one.
std::string AlarmCaption(const std::string& text);
