#pragma once
// A partition of an alarm panel (1 to 8 per panel) with its two arming state
// bytes. Destroying a partition destroys the zones of its panel that name it.

#include <cstdint>

#include "ParadoxObject.h"
#include "Variant.h"

class TParadoxPartition : public TParadoxObject {
  ZK_SYS_OBJECT_CLASS(TParadoxPartition, "Partition")

 public:
  static constexpr int kMaxPartitionIndex = 8;

  ~TParadoxPartition() override;

  int32_t GetPanelId() const override { return panel_id_; }
  int32_t PartitionIndex() const { return partition_index_; }
  const Variant& PartitionValue() const { return partition_value_; }
  bool PartitionFlag() const { return partition_flag_; }
  uint8_t StatusA() const { return status_a_; }
  uint8_t StatusB() const { return status_b_; }

  // Unless a clone, also links every registered zone that names the new ID.
  void SetID(int32_t value) override;
  // As for zones: leaves the old panel, joins the first registered one.
  void SetPanelId(int32_t value);
  // 1 to 8; other values raise EDisplayError and keep the old index.
  void SetPartitionIndex(int32_t value);
  void SetPartitionValue(const Variant& value) { SetField(partition_value_, value); }
  void SetPartitionFlag(bool value) { SetField(partition_flag_, value); }
  // Both bytes in one status change.
  void SetStatus(uint8_t a, uint8_t b);

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TParadoxPartition();
  void JoinPanel(TParadoxPanel& panel) override;
  void SetDefaults() override { SetStatus(0, 0); }

 private:
  int32_t panel_id_ = 0;
  int32_t partition_index_ = 0;
  Variant partition_value_;
  bool partition_flag_ = false;
  uint8_t status_a_ = 0;
  uint8_t status_b_ = 0;
};
