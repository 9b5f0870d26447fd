#pragma once
// A zone of an alarm panel: its panel and partition, its number on the panel
// (1 to 192), values of the alarm panel service and its state bits.

#include <cstdint>
#include <string>

#include "ParadoxObject.h"
#include "Variant.h"

class TParadoxPartition;

class TParadoxZone : public TParadoxObject {
  ZK_SYS_OBJECT_CLASS(TParadoxZone, "Zone")

 public:
  static constexpr int kMaxZoneIndex = 192;

  // Leaves its registry and its panel's zone list.
  ~TParadoxZone() override;

  int32_t GetPanelId() const override { return panel_id_; }
  int32_t PartitionId() const { return partition_id_; }
  int16_t ZoneIndex() const { return zone_index_; }
  int32_t ZoneValue() const { return zone_value_; }
  bool ZoneFlag() const { return zone_flag_; }
  // Shown by the monitor when neither Null nor Empty.
  const Variant& BypassUntil() const { return bypass_until_; }
  const std::string& BypassReason() const { return bypass_reason_; }
  uint16_t ZoneStatus() const { return zone_status_; }
  // The linked partition; none while unlinked and for clones.
  TParadoxPartition* Partition() const { return partition_; }

  // Leaves the old panel and, unless a clone, joins the first registered
  // panel with that object ID (which may refuse a 193rd zone).
  void SetPanelId(int32_t value);
  // Links the first registered partition with that object ID (not for clones).
  virtual void SetPartitionId(int32_t value);
  // 1 to 192; other values raise EDisplayError and keep the old index.
  void SetZoneIndex(int16_t value);
  void SetZoneValue(int32_t value) { SetField(zone_value_, value); }
  void SetZoneFlag(bool value) { SetField(zone_flag_, value); }
  void SetBypassUntil(const Variant& value) { SetField(bypass_until_, value); }
  void SetBypassReason(const std::string& value) { SetField(bypass_reason_, value); }
  void SetZoneStatus(uint16_t value) { SetStatusField(zone_status_, value); }

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TParadoxZone();
  void JoinPanel(TParadoxPanel& panel) override;
  void SetDefaults() override { SetZoneStatus(0); }

 private:
  friend class TParadoxPartition;
  friend class TParadoxPanel;

  int32_t panel_id_ = 0;
  int32_t partition_id_ = 0;
  int16_t zone_index_ = 0;
  int32_t zone_value_ = 0;
  bool zone_flag_ = false;
  Variant bypass_until_;
  std::string bypass_reason_;
  uint16_t zone_status_ = 0;
  TParadoxPartition* partition_ = nullptr;
};
