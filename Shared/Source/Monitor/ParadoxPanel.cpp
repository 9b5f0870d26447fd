#include "ParadoxPanel.h"

#include <algorithm>

#include "Exceptions.h"
#include "ParadoxPartition.h"
#include "ParadoxRegistry.h"
#include "ParadoxZone.h"
#include "StatusUpdateScope.h"

TParadoxPanel::TParadoxPanel()
    : zones_(&TParadoxObject::panel_),
      partitions_(&TParadoxObject::panel_),
      pgms_(&TParadoxObject::panel_),
      doors_(&TParadoxObject::panel_) {
  SetCaptionField("Panel");
  SetEnabled(false);
  ParadoxPanels().Add(this);
}

TParadoxPanel::~TParadoxPanel() {
  partitions_.DestroyAll();
  zones_.DestroyAll();
  pgms_.DestroyAll();
  doors_.DestroyAll();
  ParadoxPanels().Remove(this);
}

void TParadoxPanel::SetWord1(uint16_t value) {
  if (word1_ == value) return;
  BeforeChange();
  word1_ = value > 1000 ? static_cast<uint16_t>(value / 1000) : value;
  AfterChange();
}

void TParadoxPanel::SetConnectionState(int32_t state, const std::string& text) {
  if (connection_state_ == state && connection_text_ == text) return;
  TStatusUpdateScope update(*this);
  SetStatusField(connection_state_, state);
  SetStatusField(connection_text_, text);
  update.End();
}

void TParadoxPanel::SetStatusValues(uint32_t a, int32_t b) {
  if (status_value_a_ == a && status_value_b_ == b) return;
  TStatusUpdateScope update(*this);
  SetStatusField(status_value_a_, a);
  SetStatusField(status_value_b_, b);
  update.End();
}

void TParadoxPanel::SetDefaults() {
  TStatusUpdateScope update(*this);
  SetConnectionState(0, "");
  SetStatusValues(100, 0);
  update.End();
}

void TParadoxPanel::Detach(TParadoxObject* object) {
  if (auto* zone = dynamic_cast<TParadoxZone*>(object)) zones_.Remove(zone);
  if (auto* partition = dynamic_cast<TParadoxPartition*>(object)) partitions_.Remove(partition);
  pgms_.Remove(object);
  doors_.Remove(object);
}

template <class T, class R>
void TParadoxPanel::Rebuild(TOwnedChildList<TParadoxPanel, T>& list, const R& registry) {
  list.Rebuild(
      this, registry, [this](const auto& item) { return item.GetPanelId() == ID() && !item.IsClone(); },
      [](TParadoxPanel& other, TParadoxObject* item) { other.Detach(item); });
}

void TParadoxPanel::SetID(int32_t value) {
  if (ID() == value) return;
  TParadoxObject::SetID(value);
  if (IsClone()) return;
  Rebuild(zones_, ParadoxZones());
  Rebuild(partitions_, ParadoxPartitions());
  Rebuild(pgms_, ParadoxPgms());
  Rebuild(doors_, ParadoxDoors());
}

template <class T>
void TParadoxPanel::AddTo(TOwnedChildList<TParadoxPanel, T>& list, T* object, size_t max, const char* other,
                          const char* full) {
  if (object->GetPanelId() != ID()) throw EBugCheckError(other);
  list.Add(this, object, max, full);
}

void TParadoxPanel::AddZone(TParadoxZone* zone) {
  AddTo(zones_, zone, kMaxZones, "Attempt to add other panel zone!", "Attempt to add > 192 zones to a panel!");
}

void TParadoxPanel::AddPartition(TParadoxPartition* partition) {
  AddTo(partitions_, partition, kMaxPartitions, "Attempt to add other panel partition!",
        "Attempt to add > 8 partitions to a panel!");
}

void TParadoxPanel::AddPgm(TParadoxObject* pgm) {
  AddTo(pgms_, pgm, kMaxPgms, "Attempt to add other panel PGM!", "Attempt to add > 32 PGM-s to a panel!");
}

void TParadoxPanel::AddDoor(TParadoxObject* door) {
  AddTo(doors_, door, kMaxDoors, "Attempt to add other panel door!", "Attempt to add > 32 doors to a panel!");
}

void TParadoxPanel::RemoveZone(TParadoxZone* zone) { zones_.Remove(zone); }
void TParadoxPanel::RemovePartition(TParadoxPartition* partition) { partitions_.Remove(partition); }
void TParadoxPanel::RemovePgm(TParadoxObject* pgm) { pgms_.Remove(pgm); }
void TParadoxPanel::RemoveDoor(TParadoxObject* door) { doors_.Remove(door); }

void TParadoxPanel::ForEachZone(const std::function<void(TParadoxZone*)>& fn) {
  std::lock_guard<std::recursive_mutex> hold(zones_.lock);
  for (TParadoxZone* zone : std::vector<TParadoxZone*>(zones_.items)) fn(zone);
}

void TParadoxPanel::ForEachPartition(const std::function<void(TParadoxPartition*)>& fn) {
  std::lock_guard<std::recursive_mutex> hold(partitions_.lock);
  for (TParadoxPartition* partition : std::vector<TParadoxPartition*>(partitions_.items)) fn(partition);
}

size_t TParadoxPanel::ZoneCount() { return zones_.Count(); }
size_t TParadoxPanel::PartitionCount() { return partitions_.Count(); }
size_t TParadoxPanel::PgmCount() { return pgms_.Count(); }
size_t TParadoxPanel::DoorCount() { return doors_.Count(); }

void TParadoxPanel::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(int1_);
  buffer.WriteString(text1_);
  buffer.WriteString(code_);
  buffer.WriteBoolean(flag2_);
  buffer.WriteBoolean(flag3_);
  buffer.WriteString(text3_);
  buffer.WriteWord(word1_);
  buffer.WriteBoolean(flag4_);
  buffer.WriteWord(word2_);
  buffer.WriteString(text2_);
  buffer.WriteString(text4_);
  buffer.WriteByte(byte1_);
  buffer.WriteBoolean(flag5_);
  buffer.WriteString(text5_);
  buffer.WriteBoolean(flag6_);
  buffer.WriteBoolean(flag1_);
  buffer.WriteString(text6_);
}

void TParadoxPanel::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetInt1(buffer.ReadInteger());
  SetText1(buffer.ReadString());
  SetCode(buffer.ReadString());
  SetFlag2(buffer.ReadBoolean());
  SetFlag3(buffer.ReadBoolean());
  SetText3(buffer.ReadString());
  SetWord1(buffer.ReadWord());
  SetFlag4(buffer.ReadBoolean());
  SetWord2(buffer.ReadWord());
  SetText2(buffer.ReadString());
  SetText4(buffer.ReadString());
  SetByte1(buffer.ReadByte());
  SetFlag5(buffer.ReadBoolean());
  SetText5(buffer.ReadString());
  SetFlag6(buffer.ReadBoolean());
  SetFlag1(buffer.ReadBoolean());
  SetText6(buffer.ReadString());
}

void TParadoxPanel::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteInteger(connection_state_);
  buffer.WriteString(connection_text_);
  buffer.WriteCardinal(status_value_a_);
  buffer.WriteInteger(status_value_b_);
  buffer.WriteInteger(status_value_c_);
  buffer.WriteByte(status_byte_a_);
  buffer.WriteCardinal(status_value_d_);
  buffer.WriteByte(status_byte_b_);
  buffer.WriteByte(status_byte_c_);
}

void TParadoxPanel::ReadStatus(TBufferProtocol& buffer, int32_t) {
  TStatusUpdateScope update(*this);
  int32_t state = buffer.ReadInteger();
  std::string text = buffer.ReadString();
  SetConnectionState(state, text);
  uint32_t a = buffer.ReadCardinal();
  int32_t b = buffer.ReadInteger();
  SetStatusValues(a, b);
  SetStatusValueC(buffer.ReadInteger());
  SetStatusByteA(buffer.ReadByte());
  SetStatusValueD(buffer.ReadCardinal());
  SetStatusByteB(buffer.ReadByte());
  SetStatusByteC(buffer.ReadByte());
  update.End();
}
