#include "ServerLightClient.h"

#include "ContextLightClient.h"
#include "StatusUpdateScope.h"
#include "Debug.h"

TServerLightClient::TServerLightClient() = default;

TServerLightClient::~TServerLightClient() {
  if (context_ != nullptr && context_->Station() == this) context_->SetStation(nullptr);
  context_ = nullptr;
}

void TServerLightClient::LinkContext(TContextLightClient* context) {
  if (context_ == context) return;
  if (context_ != nullptr && context_->Station() == this) context_->SetStation(nullptr);
  context_ = context;
  if (context_ != nullptr) context_->SetStation(this);
  TStatusUpdateScope update(*this);
  if (context_ != nullptr)
    SetState(State() | kStateConnected);
  else
    SetState(Enabled() ? static_cast<uint8_t>(State() & ~kStateConnected) : 0);
  if (context_ == nullptr) SetStateTime(NowLocalDateTime());
  SetStateText("");
  update.End();
}

void TServerLightClient::SetAlarmEventId(int64_t value) {
  alarm_event_id_ = value;
  if (context_ != nullptr) context_->AlarmEventId = value;
}

void TServerLightClient::SetAlarmText(const std::string& value) {
  alarm_text_ = value;
  if (context_ != nullptr) context_->SetAlarmText(value);
}

void TServerLightClient::SetAlarmActive(bool value) {
  alarm_active_ = value;
  if (context_ != nullptr) context_->AlarmActive = value;
}

void TServerLightClient::SetOwnAlarm(bool value) {
  own_alarm_ = value;
  if (context_ != nullptr) context_->OwnAlarm = value;
}

void TServerLightClient::MirrorContextAlarm() {
  if (context_ == nullptr) return;
  alarm_active_ = context_->AlarmActive;
  own_alarm_ = context_->OwnAlarm;
  alarm_text_ = context_->AlarmText();
}

void TServerLightClient::SetEnabled(bool value) {
  if (value == Enabled()) return;
  TLightClient::SetEnabled(value);
  SetState(value ? kStateEnabled : 0);
}

void TServerLightClient::SetDepartmentId(const Variant& value) {
  if (value == DepartmentId()) return;
  TLightClient::SetDepartmentId(value);
  if (context_ != nullptr) context_->SetDepartmentId(value);
}

void TServerLightClient::SetStateAndText(uint8_t state, const std::string& text) {
  if (state == State() && text == StateText()) return;
  TStatusUpdateScope update(*this);
  SetState(state);
  SetStateText(text);
  update.End();
}
