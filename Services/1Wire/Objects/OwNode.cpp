#include "OwNode.h"

#include <algorithm>

#include "Exceptions.h"
#include "OwController.h"
#include "OwRegistry.h"
#include "StatusUpdateScope.h"

TOwNode::TOwNode() {
  SetCaptionField("Node");
  OwNodes().push_back(this);
}

TOwNode::~TOwNode() {
  auto& nodes = OwNodes();
  nodes.erase(std::remove(nodes.begin(), nodes.end(), this), nodes.end());
  if (controller_ != nullptr) controller_->RemoveNode(this);
}

void TOwNode::SetControllerID(int32_t value) {
  if (controller_id_ == value) return;
  BeforeChange();
  if (controller_ != nullptr) controller_->RemoveNode(this);
  controller_ = nullptr;
  controller_id_ = value;
  // A clone stays unlinked: it may outlive the controller it would point to.
  if (!IsClone()) {
    for (TOwController* controller : OwControllers()) {
      if (controller->ID() != value) continue;
      controller->AddNode(this);
      break;
    }
  }
  AfterChange();
}

void TOwNode::SetRom(const std::string& value) {
  if (rom_ == value) return;
  if (value.size() != 16) throw EDisplayError("Invalid rom length");
  SetField(rom_, value);
}

void TOwNode::CheckLimit(const Variant& value) {
  switch (value.Type()) {
    case varNull:
    case varSingle:
    case varDouble:
    case varCurrency:
      return;
    default:
      throw EDisplayError("Invalid value limit - \"" + value.AsString() + "\"");
  }
}

void TOwNode::SetValueMin(const Variant& value) {
  if (value_min_ == value) return;
  CheckLimit(value);
  SetField(value_min_, value);
}

void TOwNode::SetValueMax(const Variant& value) {
  if (value_max_ == value) return;
  CheckLimit(value);
  SetField(value_max_, value);
}

void TOwNode::SetStatus(uint8_t status, const Variant& value) {
  if (status_ == status && value_ == value) return;
  TStatusUpdateScope update(*this);
  SetStatusField(status_, status);
  SetStatusField(value_, value);
  update.End();
}

void TOwNode::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(controller_id_);
  buffer.WriteString(rom_);
  buffer.WriteVariant(value_min_);
  buffer.WriteVariant(value_max_);
  buffer.WriteBoolean(alarm_);
  buffer.WriteWord(polling_interval_);
  buffer.WriteByte(log_mode_);
  buffer.WriteString(unit_);
  buffer.WriteDouble(threshold_);
}

void TOwNode::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetControllerID(buffer.ReadInteger());
  SetRom(buffer.ReadString());
  SetValueMin(buffer.ReadVariant());
  SetValueMax(buffer.ReadVariant());
  SetAlarm(buffer.ReadBoolean());
  SetPollingInterval(buffer.ReadWord());
  SetLogMode(buffer.ReadByte());
  SetUnit(buffer.ReadString());
  SetThreshold(buffer.ReadDouble());
}

void TOwNode::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteByte(status_);
  buffer.WriteVariant(value_);
}

void TOwNode::ReadStatus(TBufferProtocol& buffer, int32_t) {
  uint8_t status = buffer.ReadByte();
  Variant value = buffer.ReadVariant();
  SetStatus(status, value);
}
