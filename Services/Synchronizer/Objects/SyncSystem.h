#pragma once
// A sync system: one outside synchronization client that the synchronization
// service (3) connects to on a schedule. The configuration section (host,
// port, interval, password, department, colour) is what operators edit; the
// status section is the service's run-time state. Both sections are read by
// the core server and operator programs, so their layout is fixed.
//
// The password never leaves the object in clear: the record carries
// kPasswordMask in its place (an empty password stays empty), and a record
// that brings the mask back leaves the held password as it is.
//
// No lock of its own (see TCustomSysObject).

#include <cstdint>
#include <string>

#include "CustomSysObject.h"
#include "ScopeGuard.h"
#include "ServiceIds.h"
#include "Variant.h"

class TSyncSystem : public TCustomSysObject {
  ZK_SYS_OBJECT_CLASS(TSyncSystem, "System")

 public:
  static constexpr uint8_t kOwnerServiceId = kSyncServiceId;
  static constexpr const char* kCaption = "Sync system";
  static constexpr const char* kDefaultHost = "localhost";
  static constexpr int32_t kDefaultPort = 4702;
  static constexpr const char* kPasswordMask = "********";
  // Status masks.
  static constexpr uint16_t kStatusEnabled = 1;
  static constexpr uint16_t kStatusConnected = 2;
  static constexpr uint16_t kStatusErrors = 4;

  bool HasCustomData() const override { return true; }

  const std::string& Host() const { return host_; }
  int32_t Port() const { return port_; }
  uint16_t Interval() const { return interval_; }
  const std::string& Password() const { return password_; }
  const Variant& DepartmentID() const { return department_id_; }
  const Variant& Color() const { return color_; }
  uint16_t Status() const { return status_; }
  const std::string& StatusText() const { return status_text_; }
  const std::string& ErrorText() const { return error_text_; }
  const std::string& Messages() const { return messages_; }
  const Variant& LastSync() const { return last_sync_; }

  // Configuration: the change pattern.
  void SetHost(const std::string& value) { SetField(host_, value); }
  void SetPort(int32_t value) { SetField(port_, value); }
  void SetInterval(uint16_t value) { SetField(interval_, value); }
  void SetPassword(const std::string& value) { SetField(password_, value); }
  void SetDepartmentID(const Variant& value) { SetField(department_id_, value); }
  virtual void SetColor(const Variant& value) { SetField(color_, value); }
  // Status: the status pattern.
  void SetStatus(uint16_t value) { SetStatusField(status_, value); }
  void SetStatusText(const std::string& value) { SetStatusField(status_text_, value); }
  void SetErrorText(const std::string& value) { SetStatusField(error_text_, value); }
  void SetMessages(const std::string& value) { SetStatusField(messages_, value); }
  void SetLastSync(const Variant& value) { SetStatusField(last_sync_, value); }

  // The record's sections, public so that the service and tests can write
  // them alone.
  void WriteCustom(TBufferProtocol& buffer) override;
  void WriteStatus(TBufferProtocol& buffer) override;

 protected:
  TSyncSystem();
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;
  // LastSync Null, the texts "Unknown" and empty; Status stays.
  void SetDefaults() override;

  // Runs Assign inside one status update: one notification for the group,
  // and the update closed also when Assign raises.
  template <class F>
  void StatusGroup(F assign) {
    BeginStatusUpdate();
    {
      plat::OnFailure end("Undoing TSyncSystem::StatusGroup", [&] { EndStatusUpdate(); });
      assign();
    }
    EndStatusUpdate();
  }

  // Status fields the service assigns without a notification of their own:
  // the status or last-sync assignment that follows publishes them.
  uint16_t status_ = 0;
  std::string error_text_;
  std::string messages_;

 private:
  std::string host_ = kDefaultHost;
  int32_t port_ = kDefaultPort;
  uint16_t interval_ = 1;
  std::string status_text_;
  Variant last_sync_ = Variant::Null();
  std::string password_;
  Variant department_id_;  // Empty: never assigned
  Variant color_ = Variant::Null();
};
