// Golden records of the station and alarm panel objects, written by hand from
// the record layout: the monitor decodes exactly these bytes with these
// classes, and writing the decoded object gives the same bytes back.

#include <gtest/gtest.h>

#include "LightClient.h"
#include "ParadoxPanel.h"
#include "ParadoxPartition.h"
#include "ParadoxZone.h"
#include "TestBytes.h"

namespace {

// ID 17 "St1": StationIdx 5; options 1 1 0 1 1 0; DepartmentId Integer 3;
// State 3, StateText "", Address "10.0.0.2", UserName "op", StateTime 45000.5.
const char* kStation =
    "1100000064000000030000005374310b0000004c69676874436c69656e740801"
    "00010001040c0000004c6967687420636c69656e741000000005000000010100"
    "0101000300030000001f00000003000000000800000031302e302e302e320200"
    "00006f700000000010f9e540";

// ID 100 "Panel A", disabled: Int1 7, Text1 "1", Code "8264", Flag2 1,
// Flag3 0, Text3 "t3", Word1 5, Flag4 0, Word2 60, Text2 "", Text4 "t4",
// Byte1 3, Flag5 1, Text5 "t5", Flag6 0, Flag1 1, Text6 "t6"; status 4,
// "Connected", 100, -2, 9, 1, 0xFFFFFFFE, 2, 3.
const char* kPanel =
    "64000000880000000700000050616e656c20410500000050616e656c04000001"
    "0001040500000050616e656c3800000007000000010000003104000000383236"
    "3401000200000074330500003c00000000000200000074340301020000007435"
    "0001020000007436240000000400000009000000436f6e6e6563746564640000"
    "00feffffff0900000001feffffff0203";

// ID 101 "Part 2": PanelId 100, PartitionIndex 2, PartitionValue Integer
// 77, PartitionFlag 1; StatusA 0x11, StatusB 0x22.
const char* kPartition =
    "65000000440000000600000050617274203209000000506172746974696f6e04"
    "01000100010409000000506172746974696f6e0f000000640000000200000003"
    "004d00000001020000001122";

// ID 102 "Zone 12": PanelId 100, PartitionId 101, ZoneIndex 12, ZoneValue
// -5, ZoneFlag 1, BypassUntil Null, BypassReason "door held"; ZoneStatus
// 0x8001.
const char* kZone =
    "660000004a000000070000005a6f6e65203132040000005a6f6e650401000100"
    "0104040000005a6f6e651e00000064000000650000000c00fbffffff01010009"
    "000000646f6f722068656c64020000000180";

// Serializes an already loaded object through SaveToBuffer and returns the written bytes as hex,
// the same form as the golden strings, so comparing the result with the string that was loaded
// proves the round trip byte for byte.
template <class T>
std::string Reencode(T& object) {
  TBufferProtocol out(64);
  object.SaveToBuffer(out);
  return ToHex(BufferBytes(out));
}

// Decodes a golden hex record into the object, then requires the read position to sit exactly at
// the end of the buffer.
template <class T>
void Load(T& object, const char* hex) {
  TBufferProtocol in = BufferOf(FromHex(hex));
  object.LoadFromBuffer(in);
  // A decoder that stopped early would still pass every field check but would leave trailing bytes
  // unread, and this check fails on that.
  EXPECT_EQ(in.Position(), in.GetSize());
}

// The station is built with CreateReadOnly, unlike the panel objects, and is checked field by
// field before the record is written back.
TEST(ObjectRecords, StationRecordDecodesAndReencodes) {
  auto station = TCustomSysObject::CreateReadOnly<TLightClient>();
  Load(*station, kStation);
  EXPECT_EQ(station->ID(), 17);
  EXPECT_EQ(station->Name(), "St1");
  // OwnerServiceID is not in the record comment above, but it comes from the same bytes and must
  // decode to 8.
  EXPECT_EQ(station->OwnerServiceID(), 8);
  EXPECT_EQ(station->StationIdx(), 5);
  // The six option flags map in record order, so options 1 1 0 1 1 0 become true, true, false,
  // true, true, false from AutoStartup through PreventExit.
  EXPECT_TRUE(station->AutoStartup());
  EXPECT_TRUE(station->ConfirmNewAlarm());
  EXPECT_FALSE(station->StopScreensaver());
  EXPECT_TRUE(station->PopupOnAlarm());
  EXPECT_TRUE(station->PlayAlarmSound());
  EXPECT_FALSE(station->PreventExit());
  EXPECT_EQ(station->DepartmentId(), Variant(3));
  EXPECT_EQ(station->State(), 3);
  EXPECT_EQ(station->StateText(), "");
  EXPECT_EQ(station->Address(), "10.0.0.2");
  EXPECT_EQ(station->UserName(), "op");
  // 45000.5 is exact in a double, so the re-encode that follows also needs StateTime written back
  // unchanged.
  EXPECT_DOUBLE_EQ(station->StateTime(), 45000.5);
  EXPECT_EQ(Reencode(*station), kStation);
}

TEST(ObjectRecords, PanelRecordDecodesAndReencodes) {
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  Load(*panel, kPanel);
  EXPECT_EQ(panel->ID(), 100);
  EXPECT_FALSE(panel->Enabled());
  EXPECT_EQ(panel->Int1(), 7);
  EXPECT_EQ(panel->Code(), "8264");
  // The getters are checked by name, not in record order: Flag1 comes late in the record comment's
  // list. Only the re-encode at the end checks the order.
  EXPECT_TRUE(panel->Flag1());
  EXPECT_TRUE(panel->Flag2());
  EXPECT_FALSE(panel->Flag3());
  EXPECT_EQ(panel->Text3(), "t3");
  EXPECT_EQ(panel->Word1(), 5);
  EXPECT_EQ(panel->Word2(), 60);
  EXPECT_EQ(panel->Text2(), "");
  EXPECT_EQ(panel->Text4(), "t4");
  EXPECT_EQ(panel->Byte1(), 3);
  EXPECT_TRUE(panel->Flag5());
  EXPECT_EQ(panel->Text5(), "t5");
  EXPECT_FALSE(panel->Flag6());
  EXPECT_EQ(panel->Text6(), "t6");
  EXPECT_EQ(panel->ConnectionState(), 4);
  EXPECT_EQ(panel->ConnectionText(), "Connected");
  // StatusValueA and StatusValueD compare against unsigned literals while StatusValueB is signed.
  // StatusValueD's 0xFFFFFFFE is the same 32-bit pattern that StatusValueB reads as -2.
  EXPECT_EQ(panel->StatusValueA(), 100u);
  EXPECT_EQ(panel->StatusValueB(), -2);
  EXPECT_EQ(panel->StatusValueC(), 9);
  EXPECT_EQ(panel->StatusByteA(), 1);
  EXPECT_EQ(panel->StatusValueD(), 0xFFFFFFFEu);
  EXPECT_EQ(panel->StatusByteB(), 2);
  EXPECT_EQ(panel->StatusByteC(), 3);
  EXPECT_EQ(Reencode(*panel), kPanel);
}

// No call in this test joins the three objects. The pointer checks below expect Panel() and
// Partition() to resolve to the objects loaded here, which match PanelId 100 and PartitionId 101
// in the records.
TEST(ObjectRecords, PartitionAndZoneRecordsDecodeLinkAndReencode) {
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  Load(*panel, kPanel);
  TParadoxPartition* partition = TCustomSysObject::Create<TParadoxPartition>().release();  // owned by the panel
  Load(*partition, kPartition);
  TParadoxZone* zone = TCustomSysObject::Create<TParadoxZone>().release();
  Load(*zone, kZone);

  EXPECT_EQ(partition->GetPanelId(), 100);
  EXPECT_EQ(partition->PartitionIndex(), 2);
  EXPECT_EQ(partition->PartitionValue(), Variant(77));
  EXPECT_TRUE(partition->PartitionFlag());
  EXPECT_EQ(partition->StatusA(), 0x11);
  EXPECT_EQ(partition->StatusB(), 0x22);
  EXPECT_EQ(zone->GetPanelId(), 100);
  EXPECT_EQ(zone->PartitionId(), 101);
  EXPECT_EQ(zone->ZoneIndex(), 12);
  EXPECT_EQ(zone->ZoneValue(), -5);
  EXPECT_TRUE(zone->ZoneFlag());
  // BypassUntil is stored as Null, and the check is for a null value rather than a zero time.
  EXPECT_TRUE(zone->BypassUntil().IsNull());
  EXPECT_EQ(zone->BypassReason(), "door held");
  EXPECT_EQ(zone->ZoneStatus(), 0x8001);

  EXPECT_EQ(partition->Panel(), panel.get());
  EXPECT_EQ(zone->Panel(), panel.get());
  EXPECT_EQ(zone->Partition(), partition);
  EXPECT_EQ(Reencode(*partition), kPartition);
  EXPECT_EQ(Reencode(*zone), kZone);
}

// Uses Create rather than CreateReadOnly. A load that throws must leave the ID at its fresh value
// 0, even for the cut that stops one byte short of the end.
TEST(ObjectRecords, TruncatedRecordsAreRefusedAndLeaveTheObject) {
  std::string bytes = FromHex(kStation);
  // The three cuts are 6 bytes, half the record and all but its last byte. The cut length is
  // streamed into the failure message so the three cases can be told apart.
  for (size_t cut : {size_t{6}, bytes.size() / 2, bytes.size() - 1}) {
    auto station = TCustomSysObject::Create<TLightClient>();
    TBufferProtocol in = BufferOf(bytes.substr(0, cut));
    EXPECT_THROW(station->LoadFromBuffer(in), EBufferError) << cut;
    EXPECT_EQ(station->ID(), 0);
  }
}

}  // namespace
