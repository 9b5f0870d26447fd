#pragma once
// A service as a system object: version, build date, configuration block and
// online state. Every service publishes its own; the desktop monitor reads
// them. Status codes: 1 offline, 2 online, 3 error, 5 trouble.

#include <cstdint>
#include <string>

#include "BufferProtocol.h"
#include "CustomSysObject.h"

class TSysService : public TCustomSysObject {
  ZK_SYS_OBJECT_CLASS(TSysService, "Service")

 public:
  static constexpr uint8_t kStatusOffline = 1;
  static constexpr uint8_t kStatusOnline = 2;
  static constexpr uint8_t kStatusError = 3;
  static constexpr uint8_t kStatusTrouble = 5;

  bool HasCustomData() const override { return true; }

  uint16_t VersionMajor() const { return version_major_; }
  uint16_t VersionMinor() const { return version_minor_; }
  double BuildDate() const { return build_date_; }
  double InfoTime() const { return info_time_; }
  const std::string& InfoText() const { return info_text_; }
  bool Online() const { return online_; }
  uint8_t ServiceStatusCode() const { return service_status_code_; }
  const std::string& StatusText() const { return status_text_; }
  const std::string& StatusDetail() const { return status_detail_; }
  // The service-defined configuration bytes; the owner fills them before the
  // object is written.
  TBufferProtocol& ConfigBlock() { return config_; }

  void SetVersionMajor(uint16_t value) { SetField(version_major_, value); }
  void SetVersionMinor(uint16_t value) { SetField(version_minor_, value); }
  void SetBuildDate(double value) { SetField(build_date_, value); }
  void SetInfoTime(double value) { SetStatusField(info_time_, value); }
  void SetInfoText(const std::string& value) { SetStatusField(info_text_, value); }
  void SetServiceStatusCode(uint8_t value) { SetStatusField(service_status_code_, value); }
  void SetStatusText(const std::string& value) { SetStatusField(status_text_, value); }
  void SetStatusDetail(const std::string& value) { SetStatusField(status_detail_, value); }
  // Going offline also sets code 1, "offline" and an empty detail; one status
  // notification.
  virtual void SetOnline(bool value);
  // One status notification when any of the three differs.
  void SetStatus(const std::string& text, uint8_t code, const std::string& detail);

  // Reads a sized block; a block that differs from the held one replaces it
  // (change pattern). True when the new block is not empty.
  virtual bool ReadConfigBlock(TBufferProtocol& buffer, int32_t size);
  // Empties the configuration block.
  virtual void ClearConfig();
  // Runs after a received non-empty block replaced the held one.
  virtual void ConfigChanged() {}
  // Lets a subclass rebuild the block just before the object is written.
  virtual void BuildConfig() {}

 protected:
  TSysService();

  // The held block is written as it is: writing never empties it, so a
  // mirrored service keeps its block and a failed load restores it.
  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  // Ignored for an owned object: this process is the authority.
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;
  // Owned: online, code 2, "online"; otherwise offline, code 1, "offline".
  void SetDefaults() override;

 private:
  uint16_t version_major_ = 0;
  uint16_t version_minor_ = 0;
  double build_date_ = 0;
  double info_time_ = 0;
  std::string info_text_;
  TBufferProtocol config_{64};
  bool online_ = false;
  uint8_t service_status_code_ = kStatusOffline;
  std::string status_text_;
  std::string status_detail_;
};
