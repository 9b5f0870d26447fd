#include "LightClient.h"

#include "StatusUpdateScope.h"

TLightClient::TLightClient() {
  SetCaptionField("Light client");
  SetOwnerServiceID(kOwnerServiceId);
}

void TLightClient::SetDepartmentId(const Variant& value) { SetField(department_id_, value); }

void TLightClient::SetDefaults() {
  TStatusUpdateScope update(*this);
  SetState(kStateEnabled);
  SetStateText("");
  SetAddress("");
  SetUserName("");
  update.End();
}

void TLightClient::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(station_idx_);
  buffer.WriteBoolean(auto_startup_);
  buffer.WriteBoolean(confirm_new_alarm_);
  buffer.WriteBoolean(stop_screensaver_);
  buffer.WriteBoolean(popup_on_alarm_);
  buffer.WriteBoolean(play_alarm_sound_);
  buffer.WriteBoolean(prevent_exit_);
  buffer.WriteVariant(department_id_);
}

void TLightClient::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetStationIdx(buffer.ReadInteger());
  SetAutoStartup(buffer.ReadBoolean());
  SetConfirmNewAlarm(buffer.ReadBoolean());
  SetStopScreensaver(buffer.ReadBoolean());
  SetPopupOnAlarm(buffer.ReadBoolean());
  SetPlayAlarmSound(buffer.ReadBoolean());
  SetPreventExit(buffer.ReadBoolean());
  SetDepartmentId(buffer.ReadVariant());
}

void TLightClient::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteByte(state_);
  buffer.WriteString(state_text_);
  buffer.WriteString(address_);
  buffer.WriteString(user_name_);
  buffer.WriteDateTime(state_time_);
}

void TLightClient::ReadStatus(TBufferProtocol& buffer, int32_t) {
  TStatusUpdateScope update(*this);
  SetState(buffer.ReadByte());
  SetStateText(buffer.ReadString());
  SetAddress(buffer.ReadString());
  SetUserName(buffer.ReadString());
  SetStateTime(buffer.ReadDateTime());
  update.End();
}

std::string AlarmCaption(const std::string& text) { return text.substr(0, text.find('=')); }
