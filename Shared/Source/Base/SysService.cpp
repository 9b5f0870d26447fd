/*
 * Keeps a service's published state in two groups that are written and read separately: custom
 * data (version, build date, info text and time, configuration block) and status (online flag,
 * status code, text and detail). Setters that change several status fields bracket them with
 * BeginStatusUpdate and EndStatusUpdate so the changes go out together. Reading custom data
 * applies each field through its setter, swaps in a received configuration block only when its
 * bytes differ, and calls ConfigChanged when that block is not empty. Status read from a buffer is
 * dropped when this process owns the object.
 */
#include "SysService.h"

namespace {
const char* const kOnlineText = "online";
const char* const kOfflineText = "offline";
}  // namespace

TSysService::TSysService() { SetCaptionField("Service"); }

void TSysService::SetOnline(bool value) {
  // An unchanged flag returns before the bracket, so no status notification is raised.
  if (online_ == value) return;
  BeginStatusUpdate();
  SetStatusField(online_, value);
  // Going online leaves code, text and detail as they were; only going offline resets them.
  if (!value) {
    SetStatusField(service_status_code_, kStatusOffline);
    SetStatusField(status_text_, kOfflineText);
    SetStatusField(status_detail_, "");
  }
  EndStatusUpdate();
}

void TSysService::SetStatus(const std::string& text, uint8_t code, const std::string& detail) {
  if (text == status_text_ && code == service_status_code_ && detail == status_detail_) return;
  BeginStatusUpdate();
  SetStatusField(status_text_, text);
  SetStatusField(service_status_code_, code);
  SetStatusField(status_detail_, detail);
  EndStatusUpdate();
}

bool TSysService::ReadConfigBlock(TBufferProtocol& buffer, int32_t) {
  TBufferProtocol received(64);
  buffer.ReadBlockInto(received);
  // Equal bytes leave the held block untouched and skip BeforeChange and AfterChange.
  if (!received.Differs(config_)) return false;
  BeforeChange();
  config_ = std::move(received);
  AfterChange();
  // An empty received block still replaces a non-empty one, but returns false, so ReadCustom does
  // not call ConfigChanged.
  return config_.GetSize() > 0;
}

void TSysService::ClearConfig() { config_.SetSize(0); }

void TSysService::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteWord(version_major_);
  buffer.WriteWord(version_minor_);
  buffer.WriteDateTime(build_date_);
  buffer.WriteString(info_text_);
  buffer.WriteDateTime(info_time_);
  // BuildConfig runs before WriteBlock so that a subclass can refresh the held block first.
  BuildConfig();
  buffer.WriteBlock(config_.Block(), true);
}

void TSysService::ReadCustom(TBufferProtocol& buffer, int32_t size) {
  SetVersionMajor(buffer.ReadWord());
  SetVersionMinor(buffer.ReadWord());
  SetBuildDate(buffer.ReadDateTime());
  SetInfoText(buffer.ReadString());
  SetInfoTime(buffer.ReadDateTime());
  if (ReadConfigBlock(buffer, size)) ConfigChanged();
}

void TSysService::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteBoolean(online_);
  buffer.WriteByte(service_status_code_);
  buffer.WriteString(status_text_);
  buffer.WriteString(status_detail_);
}

void TSysService::ReadStatus(TBufferProtocol& buffer, int32_t) {
  // For an owned object the status fields are left unread in the buffer.
  if (Owned()) return;
  SetOnline(buffer.ReadBoolean());
  SetServiceStatusCode(buffer.ReadByte());
  SetStatusText(buffer.ReadString());
  SetStatusDetail(buffer.ReadString());
}

void TSysService::SetDefaults() {
  BeginStatusUpdate();
  // Ownership decides the defaults: the owning process starts online, any other copy starts
  // offline.
  SetStatusField(online_, Owned());
  SetStatusField(service_status_code_, Owned() ? kStatusOnline : kStatusOffline);
  SetStatusField(status_text_, Owned() ? kOnlineText : kOfflineText);
  SetStatusField(status_detail_, "");
  EndStatusUpdate();
}
