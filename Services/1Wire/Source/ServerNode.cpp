#include "ServerNode.h"

#include <algorithm>
#include <cctype>

#include "ChannelClock.h"
#include "Debug.h"
#include "Exceptions.h"
#include "OwCommon.h"
#include "OwCrc.h"
#include "OwServices.h"

TServerNode::TServerNode() {
  // The first read is due at once.
  LastPollTick = TChannelClock::Shared().TickCount() - 16777215u;
}

bool TServerNode::FamilySupported(uint8_t family) {
  switch (family) {
    case 0x01:
    case 0x10:
    case 0x22:
    case 0x26:
    case 0x28:
    case 0x41:
    case 0x42:
      return true;
    default:
      return false;
  }
}

void TServerNode::SetRom(const std::string& value) {
  std::string rom = value;
  std::transform(rom.begin(), rom.end(), rom.begin(), [](unsigned char c) { return std::toupper(c); });
  if (rom == Rom()) return;
  if (rom.size() != 16) {
    if (FromCommand()) throw EDisplayError("Invalid rom length");
    // A stored row that names no ROM: the node cannot be read, so it is
    // taken out like one with a bad CRC and keeps its last 16-character ROM;
    // every other node and controller goes on.
    DebugWrite("Node " + std::to_string(ID()) + ": invalid rom length \"" + value + "\", node disabled");
    Refuse(kRomCrcInvalid);
    return;
  }
  // Separators count towards the 16 characters, so fewer than 8 bytes may
  // come out: such a ROM cannot pass its CRC either.
  std::vector<uint8_t> bytes = HexToBytes(rom);
  if (bytes.size() != 8 || OwCrc8(bytes.data(), bytes.size()) != 0) {
    Refuse(kRomCrcInvalid);
    if (FromCommand()) throw EDisplayError("Invalid rom CRC");
  } else if (!FamilySupported(bytes[0])) {
    Refuse(kFamilyNotSupported);
    if (FromCommand()) throw EDisplayError("Device type not supported");
  }
  TOwNode::SetRom(rom);
}

void TServerNode::Refuse(uint8_t flag) {
  SetEnabled(false);
  SetStatus(Status() | flag, Value());
}

uint8_t TServerNode::CheckAlarm(uint8_t flags, const Variant& value) const {
  bool alarm = false;
  if (value.IsNumeric()) {
    double v = value.AsDouble();
    alarm = (!ValueMin().IsNull() && v < ValueMin().AsDouble()) || (!ValueMax().IsNull() && v > ValueMax().AsDouble());
  }
  return alarm ? static_cast<uint8_t>(flags | kAlarm) : static_cast<uint8_t>(flags & ~kAlarm);
}

void TServerNode::SetValueMin(const Variant& value) {
  TOwNode::SetValueMin(value);
  SetStatus(CheckAlarm(Status(), Value()), Value());
}

void TServerNode::SetValueMax(const Variant& value) {
  TOwNode::SetValueMax(value);
  SetStatus(CheckAlarm(Status(), Value()), Value());
}

void TServerNode::SetStatus(uint8_t status, const Variant& value) {
  status = Enabled() ? static_cast<uint8_t>(status | kEnabled) : static_cast<uint8_t>(status & ~kEnabled);
  if ((status & kOnline) && value != Value()) status = CheckAlarm(status, value);
  if ((status ^ Status()) & kOnline) {
    if (services_ != nullptr && services_->SendEvent)
      services_->SendEvent(ControllerID(), (status & kOnline) ? kEventOnline : kEventOffline, ID());
  }
  TOwNode::SetStatus(status, value);
}
