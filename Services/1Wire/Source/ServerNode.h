#pragma once
// A node as the 1-Wire service runs it: its ROM must carry a good CRC and a
// supported family, its alarm flag follows its limits, and going online or
// offline is journaled (9806, 9805).

#include <cstdint>
#include <string>

#include "OwNode.h"

struct TOwServices;

class TServerNode : public TOwNode {
  ZK_SYS_OBJECT_CLASS(TServerNode, "Node")

 public:
  static constexpr uint16_t kEventOffline = 9805;
  static constexpr uint16_t kEventOnline = 9806;

  static bool FamilySupported(uint8_t family);

  // Stored upper case. A bad CRC or an unsupported family disables the node
  // and sets its flag; from an operator's command it also raises. A text
  // that is not 16 characters long is refused from a command ("Invalid rom
  // length"); from a stored row it disables the node with the CRC flag and
  // the ROM stays as it was.
  void SetRom(const std::string& value) override;
  void SetValueMin(const Variant& value) override;
  void SetValueMax(const Variant& value) override;
  void SetStatus(uint8_t status, const Variant& value) override;
  // Flags with the alarm bit set from the limits for Value.
  uint8_t CheckAlarm(uint8_t flags, const Variant& value) const;

  // The journal of online changes; not owned, must outlive the node.
  // Unbound, nothing is journaled.
  void BindServices(TOwServices& services) { services_ = &services; }

  // Polling state, used by the controller's polling thread only.
  uint32_t LastPollTick = 0;
  bool ReadOk = false;

 protected:
  TServerNode();

 private:
  TOwServices* services_ = nullptr;
  // Disables the node and sets Flag in its status.
  void Refuse(uint8_t flag);
};
