#include "ParadoxPartition.h"

#include "Exceptions.h"
#include "ParadoxPanel.h"
#include "ParadoxRegistry.h"
#include "ParadoxZone.h"
#include "StatusUpdateScope.h"

TParadoxPartition::TParadoxPartition() {
  SetCaptionField("Partition");
  ParadoxPartitions().Add(this);
}

TParadoxPartition::~TParadoxPartition() {
  // Zones keep no reference once their partition is gone.
  for (TParadoxZone* zone : ParadoxZones().Items())
    if (zone->partition_ == this) zone->partition_ = nullptr;
  if (TParadoxPanel* panel = panel_) {
    {
      std::lock_guard<std::recursive_mutex> hold(panel->zones_.lock);
      std::vector<TParadoxZone*> doomed;
      for (auto it = panel->zones_.items.rbegin(); it != panel->zones_.items.rend(); ++it)
        if ((*it)->PartitionId() == ID()) doomed.push_back(*it);
      for (TParadoxZone* zone : doomed) delete zone;
    }
    panel->RemovePartition(this);
  }
  ParadoxPartitions().Remove(this);
}

void TParadoxPartition::SetID(int32_t value) {
  if (ID() == value) return;
  TParadoxObject::SetID(value);
  if (IsClone()) return;
  for (TParadoxZone* zone : ParadoxZones().Items())
    if (zone->PartitionId() == value && !zone->IsClone()) zone->partition_ = this;
}

void TParadoxPartition::SetPanelId(int32_t value) { MovePanel(panel_id_, value); }

void TParadoxPartition::JoinPanel(TParadoxPanel& panel) { panel.AddPartition(this); }

void TParadoxPartition::SetPartitionIndex(int32_t value) {
  if (partition_index_ == value) return;
  if (value > kMaxPartitionIndex) throw EDisplayError("Attempt to set partition index > 8");
  if (value < 1) throw EDisplayError("Attempt to set partition index < 1");
  SetField(partition_index_, value);
}

void TParadoxPartition::SetStatus(uint8_t a, uint8_t b) {
  if (status_a_ == a && status_b_ == b) return;
  TStatusUpdateScope update(*this);
  SetStatusField(status_a_, a);
  SetStatusField(status_b_, b);
  update.End();
}

void TParadoxPartition::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(panel_id_);
  buffer.WriteInteger(partition_index_);
  buffer.WriteVariant(partition_value_);
  buffer.WriteBoolean(partition_flag_);
}

void TParadoxPartition::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetPanelId(buffer.ReadInteger());
  SetPartitionIndex(buffer.ReadInteger());
  SetPartitionValue(buffer.ReadVariant());
  SetPartitionFlag(buffer.ReadBoolean());
}

void TParadoxPartition::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteByte(status_a_);
  buffer.WriteByte(status_b_);
}

void TParadoxPartition::ReadStatus(TBufferProtocol& buffer, int32_t) {
  uint8_t a = buffer.ReadByte();
  uint8_t b = buffer.ReadByte();
  SetStatus(a, b);
}
