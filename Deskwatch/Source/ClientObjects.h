#pragma once
// The monitor's local copies of the objects the panic alarm service lets it
// see: stations, alarm panels with their partitions and zones, and service
// objects. They are made read-only (configuration never changes after the
// record was read) and change only through status records, in place.

#include <cstdint>
#include <string>

#include "LightClient.h"
#include "ParadoxPanel.h"
#include "ParadoxPartition.h"
#include "ParadoxZone.h"
#include "SysService.h"

// What every client class adds: its status section read from outside, and a
// status change signalled without a value changing.
class IClientObject {
 public:
  virtual ~IClientObject() = default;
  // Reads the status section (Size bytes) inside the caller's status update.
  virtual void ApplyStatus(TBufferProtocol& buffer, int32_t size) = 0;
  // One status notification (at once, or at the end of a running update).
  virtual void SignalStatusChange() = 0;
};

#define ZK_CLIENT_OBJECT_BODY(Base)                                                            \
 public:                                                                                       \
  void ApplyStatus(TBufferProtocol& buffer, int32_t size) override { Base::ReadStatus(buffer, size); } \
  void SignalStatusChange() override {                                                         \
    BeforeStatusChange();                                                                      \
    AfterStatusChange();                                                                       \
  }

class TClientLightClient : public TLightClient, public IClientObject {
  ZK_SYS_OBJECT_CLASS(TClientLightClient, "LightClient")
  ZK_CLIENT_OBJECT_BODY(TLightClient)
 protected:
  TClientLightClient() = default;
};

class TClientPanel : public TParadoxPanel, public IClientObject {
  ZK_SYS_OBJECT_CLASS(TClientPanel, "Panel")
  ZK_CLIENT_OBJECT_BODY(TParadoxPanel)
 public:
  // Plan objects show a panel with state 2 or less as unknown: when the state
  // crosses that line, every partition and zone of the panel signals a status
  // change so that it is drawn again.
  void SetConnectionState(int32_t state, const std::string& text) override;

 protected:
  TClientPanel() = default;
};

class TClientPartition : public TParadoxPartition, public IClientObject {
  ZK_SYS_OBJECT_CLASS(TClientPartition, "Partition")
  ZK_CLIENT_OBJECT_BODY(TParadoxPartition)
 public:
  // How the monitor reads the status bytes of the alarm panel service.
  // StatusA:
  static constexpr uint8_t kStatusAArmed = 0x01;
  static constexpr uint8_t kStatusAAlarmInMemory = 0x10;
  static constexpr uint8_t kStatusAAlarm = 32;  // this value and above: an alarm
  // StatusB:
  static constexpr uint8_t kStatusBReady = 0x01;
  static constexpr uint8_t kStatusBExitDelay = 0x02;  // arming
  static constexpr uint8_t kStatusBEntryDelay = 0x04;

  // The status bytes as the arming notices saw them last.
  uint8_t PrevStatusA = 0;
  uint8_t PrevStatusB = 0;

 protected:
  TClientPartition() = default;
};

class TClientZone : public TParadoxZone, public IClientObject {
  ZK_SYS_OBJECT_CLASS(TClientZone, "Zone")
  ZK_CLIENT_OBJECT_BODY(TParadoxZone)
 protected:
  TClientZone() = default;
};

class TClientService : public TSysService, public IClientObject {
  ZK_SYS_OBJECT_CLASS(TClientService, "Service")
  ZK_CLIENT_OBJECT_BODY(TSysService)
 protected:
  TClientService() = default;
};

#undef ZK_CLIENT_OBJECT_BODY
