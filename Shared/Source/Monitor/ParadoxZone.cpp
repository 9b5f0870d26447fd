#include "ParadoxZone.h"

#include "Exceptions.h"
#include "ParadoxPanel.h"
#include "ParadoxPartition.h"
#include "ParadoxRegistry.h"

TParadoxZone::TParadoxZone() {
  SetCaptionField("Zone");
  ParadoxZones().Add(this);
}

TParadoxZone::~TParadoxZone() {
  ParadoxZones().Remove(this);
  if (panel_ != nullptr) panel_->RemoveZone(this);
}

void TParadoxZone::SetPanelId(int32_t value) { MovePanel(panel_id_, value); }

void TParadoxZone::JoinPanel(TParadoxPanel& panel) { panel.AddZone(this); }

void TParadoxZone::SetPartitionId(int32_t value) {
  if (partition_id_ == value) return;
  BeforeChange();
  partition_ = nullptr;
  partition_id_ = value;
  if (!IsClone()) partition_ = ParadoxPartitions().FindById(value);
  AfterChange();
}

void TParadoxZone::SetZoneIndex(int16_t value) {
  if (zone_index_ == value) return;
  if (value > kMaxZoneIndex) throw EDisplayError("Attempt to set zone index > 192");
  if (value < 1) throw EDisplayError("Attempt to set zone index < 1");
  SetField(zone_index_, value);
}

void TParadoxZone::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(panel_id_);
  buffer.WriteInteger(partition_id_);
  buffer.WriteSmallint(zone_index_);
  buffer.WriteInteger(zone_value_);
  buffer.WriteBoolean(zone_flag_);
  buffer.WriteVariant(bypass_until_);
  buffer.WriteString(bypass_reason_);
}

void TParadoxZone::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetPanelId(buffer.ReadInteger());
  SetPartitionId(buffer.ReadInteger());
  SetZoneIndex(buffer.ReadSmallint());
  SetZoneValue(buffer.ReadInteger());
  SetZoneFlag(buffer.ReadBoolean());
  SetBypassUntil(buffer.ReadVariant());
  SetBypassReason(buffer.ReadString());
}

void TParadoxZone::WriteStatus(TBufferProtocol& buffer) { buffer.WriteWord(zone_status_); }

void TParadoxZone::ReadStatus(TBufferProtocol& buffer, int32_t) { SetZoneStatus(buffer.ReadWord()); }
