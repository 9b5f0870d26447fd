#pragma once
// An alarm panel of the alarm panel service: seventeen configuration values,
// nine status values, and four locked lists of the objects linked to it (at
// most 192 zones, 8 partitions, 32 PGM outputs and 32 doors). The panel owns
// what its lists hold and destroys it when it goes.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OwnedChildList.h"
#include "ParadoxObject.h"

class TParadoxZone;
class TParadoxPartition;

class TParadoxPanel : public TParadoxObject {
  ZK_SYS_OBJECT_CLASS(TParadoxPanel, "Panel")

 public:
  static constexpr size_t kMaxZones = 192;
  static constexpr size_t kMaxPartitions = 8;
  static constexpr size_t kMaxPgms = 32;
  static constexpr size_t kMaxDoors = 32;

  // Destroys partitions, zones, PGMs and doors (each list from its last
  // entry), then leaves the registry.
  ~TParadoxPanel() override;

  int32_t Int1() const { return int1_; }
  const std::string& Text1() const { return text1_; }
  uint8_t Byte1() const { return byte1_; }
  const std::string& Text2() const { return text2_; }
  const std::string& Code() const { return code_; }
  bool Flag1() const { return flag1_; }
  // The monitor shows zone states only while it is set.
  bool Flag2() const { return flag2_; }
  bool Flag3() const { return flag3_; }
  const std::string& Text3() const { return text3_; }
  uint16_t Word1() const { return word1_; }
  bool Flag4() const { return flag4_; }
  uint16_t Word2() const { return word2_; }
  const std::string& Text4() const { return text4_; }
  bool Flag5() const { return flag5_; }
  const std::string& Text5() const { return text5_; }
  bool Flag6() const { return flag6_; }
  const std::string& Text6() const { return text6_; }

  // 2 and less: the panel is not connected to the alarm panel service.
  int32_t ConnectionState() const { return connection_state_; }
  const std::string& ConnectionText() const { return connection_text_; }
  uint32_t StatusValueA() const { return status_value_a_; }
  int32_t StatusValueB() const { return status_value_b_; }
  int32_t StatusValueC() const { return status_value_c_; }
  uint8_t StatusByteA() const { return status_byte_a_; }
  uint32_t StatusValueD() const { return status_value_d_; }
  uint8_t StatusByteB() const { return status_byte_b_; }
  uint8_t StatusByteC() const { return status_byte_c_; }

  // Configuration setters (change pattern; nothing when unchanged).
  virtual void SetInt1(int32_t value) { SetField(int1_, value); }
  virtual void SetText1(const std::string& value) { SetField(text1_, value); }
  // 0 is stored as 3.
  virtual void SetByte1(uint8_t value) { SetField(byte1_, value == 0 ? uint8_t{3} : value); }
  virtual void SetText2(const std::string& value) { SetField(text2_, value); }
  virtual void SetCode(const std::string& value) { SetField(code_, value); }
  virtual void SetFlag1(bool value) { SetField(flag1_, value); }
  virtual void SetFlag2(bool value) { SetField(flag2_, value); }
  virtual void SetFlag3(bool value) { SetField(flag3_, value); }
  virtual void SetText3(const std::string& value) { SetField(text3_, value); }
  // A value above 1000 is stored divided by 1000; the unchanged test looks at
  // the value as given.
  virtual void SetWord1(uint16_t value);
  virtual void SetFlag4(bool value) { SetField(flag4_, value); }
  // Stored at most 3600.
  virtual void SetWord2(uint16_t value) { SetField(word2_, value > 3600 ? uint16_t{3600} : value); }
  virtual void SetText4(const std::string& value) { SetField(text4_, value); }
  virtual void SetFlag5(bool value) { SetField(flag5_, value); }
  virtual void SetText5(const std::string& value) { SetField(text5_, value); }
  virtual void SetFlag6(bool value) { SetField(flag6_, value); }
  virtual void SetText6(const std::string& value) { SetField(text6_, value); }

  // Each pair in one status change when either value differs.
  virtual void SetConnectionState(int32_t state, const std::string& text);
  virtual void SetStatusValues(uint32_t a, int32_t b);
  void SetStatusValueC(int32_t value) { SetStatusField(status_value_c_, value); }
  void SetStatusByteA(uint8_t value) { SetStatusField(status_byte_a_, value); }
  void SetStatusValueD(uint32_t value) { SetStatusField(status_value_d_, value); }
  void SetStatusByteB(uint8_t value) { SetStatusField(status_byte_b_, value); }
  void SetStatusByteC(uint8_t value) { SetStatusField(status_byte_c_, value); }

  // Unless a clone, rebuilds the four lists from the registries (without
  // applying the limits).
  void SetID(int32_t value) override;

  // Add raises EBugCheckError for an object of another panel or a full list;
  // otherwise the object joins the list and links to this panel. Remove
  // unlinks it.
  virtual void AddZone(TParadoxZone* zone);
  virtual void RemoveZone(TParadoxZone* zone);
  virtual void AddPartition(TParadoxPartition* partition);
  virtual void RemovePartition(TParadoxPartition* partition);
  virtual void AddPgm(TParadoxObject* pgm);
  virtual void RemovePgm(TParadoxObject* pgm);
  virtual void AddDoor(TParadoxObject* door);
  virtual void RemoveDoor(TParadoxObject* door);

  // Run Fn for every entry with the list's lock held.
  void ForEachZone(const std::function<void(TParadoxZone*)>& fn);
  void ForEachPartition(const std::function<void(TParadoxPartition*)>& fn);
  size_t ZoneCount();
  size_t PartitionCount();
  size_t PgmCount();
  size_t DoorCount();

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TParadoxPanel();
  // Resets only ConnectionState, ConnectionText, StatusValueA (100) and
  // StatusValueB.
  void SetDefaults() override;

 private:
  friend class TParadoxObject;
  friend class TParadoxPartition;

  template <class T>
  void AddTo(TOwnedChildList<TParadoxPanel, T>& list, T* object, size_t max, const char* other, const char* full);
  template <class T, class R>
  void Rebuild(TOwnedChildList<TParadoxPanel, T>& list, const R& registry);
  // Takes Object out of whichever of the four lists holds it.
  void Detach(TParadoxObject* object);

  int32_t int1_ = 0;
  std::string text1_ = "1";
  uint8_t byte1_ = 3;
  std::string text2_;
  std::string code_ = "8264";
  bool flag1_ = false;
  bool flag2_ = true;
  bool flag3_ = false;
  std::string text3_;
  uint16_t word1_ = 5;
  bool flag4_ = false;
  uint16_t word2_ = 0;
  std::string text4_;
  bool flag5_ = false;
  std::string text5_;
  bool flag6_ = false;
  std::string text6_;

  int32_t connection_state_ = 0;
  std::string connection_text_;
  uint32_t status_value_a_ = 100;
  int32_t status_value_b_ = 0;
  int32_t status_value_c_ = 0;
  uint8_t status_byte_a_ = 0;
  uint32_t status_value_d_ = 0;
  uint8_t status_byte_b_ = 0;
  uint8_t status_byte_c_ = 0;

  TOwnedChildList<TParadoxPanel, TParadoxZone> zones_;
  TOwnedChildList<TParadoxPanel, TParadoxPartition> partitions_;
  TOwnedChildList<TParadoxPanel, TParadoxObject> pgms_;
  TOwnedChildList<TParadoxPanel, TParadoxObject> doors_;
};
