// Golden records of the ContactID objects, written by hand from the record
// layout: the core server and the database carry exactly these bytes, so a
// decoded object must give the same bytes back.

#include <gtest/gtest.h>

#include "CIDAccount.h"
#include "CIDChannel.h"
#include "CIDGroup.h"
#include "CIDZone.h"
#include "TestBytes.h"

namespace {

// Header: ID, record length, Name, TypeName, owner 5, Enabled, ExtraFlag,
// Description, ExtraByte1 1, ExtraByte2 4, Caption; then the sized custom
// and status sections.

// ID 200 "A1", Description "d": AccountIdx 0x1234 (Word), LinkObject Null,
// TestReport Date 0.25 (06:00), Maintenance 1; State 1.
const char* kAccount =
    "c8000000" "40000000" "02000000" "4131" "07000000" "4163636f756e74" "05" "01" "00"
    "0001" "01000000" "64" "01" "04" "07000000" "4163636f756e74"
    "0f000000" "3412" "0100" "0700" "000000000000d03f" "01"
    "01000000" "01";

// ID 201 "G1": AccountID 200, GroupIdx 1 (Word), LinkObject Null; Status 9,
// Status2 2.
const char* kGroup =
    "c9000000" "31000000" "02000000" "4731" "05000000" "47726f7570" "05" "01" "00"
    "0100" "01" "04" "05000000" "47726f7570"
    "08000000" "c8000000" "0100" "0100"
    "02000000" "0902";

// ID 300 "Z3": AccountID 200, ZoneIdx 0x15 (Word), ZoneType 7, LinkObject
// Integer 900; State 1 (Word).
const char* kZone =
    "2c010000" "37000000" "02000000" "5a33" "04000000" "5a6f6e65" "05" "01" "00"
    "0100" "01" "04" "04000000" "5a6f6e65"
    "10000000" "c8000000" "1500" "07000000" "0300" "84030000"
    "02000000" "0100";

// ID 400 "Rx": ComType 1 (Integer), ComAddress "127.0.0.1:1025", AckEvents
// 1, ReceiverTimeout 45 (Word); State 5, StateText "".
const char* kChannel =
    "90010000" "49000000" "02000000" "5278" "07000000" "4368616e6e656c" "05" "01" "00"
    "0100" "01" "04" "07000000" "4368616e6e656c"
    "19000000" "01000000" "0e000000" "3132372e302e302e313a31303235" "01" "2d00"
    "05000000" "05" "00000000";

// A new channel as it is made: ID 0, no name, disabled, Description Empty;
// serial "1/9600-8-N-1", no acknowledgements, 30 s; State 0, "".
const char* kNewChannel =
    "00000000" "45000000" "00000000" "07000000" "4368616e6e656c" "05" "00" "00"
    "0000" "01" "04" "07000000" "4368616e6e656c"
    "17000000" "00000000" "0c000000" "312f393630302d382d4e2d31" "00" "1e00"
    "05000000" "00" "00000000";

std::string Reencode(TCustomSysObject& object) {
  TBufferProtocol out(64);
  object.SaveToBuffer(out);
  return ToHex(BufferBytes(out));
}

void Load(TCustomSysObject& object, const char* hex) {
  TBufferProtocol in = BufferOf(FromHex(hex));
  object.LoadFromBuffer(in);
  EXPECT_EQ(in.Position(), in.GetSize());
}

TEST(CIDRecords, AccountGroupAndZoneDecodeLinkAndReencode) {
  auto account = TCustomSysObject::Create<TCIDAccount>();
  Load(*account, kAccount);
  TCIDGroup* group = TCustomSysObject::Create<TCIDGroup>().release();  // owned by the account
  Load(*group, kGroup);
  TCIDZone* zone = TCustomSysObject::Create<TCIDZone>().release();
  Load(*zone, kZone);

  EXPECT_EQ(account->ID(), 200);
  EXPECT_EQ(account->Name(), "A1");
  EXPECT_EQ(account->Description(), Variant("d"));
  EXPECT_TRUE(account->Enabled());
  EXPECT_EQ(account->AccountIdx(), 0x1234);
  EXPECT_TRUE(account->LinkObject().IsNull());
  EXPECT_EQ(account->TestReport().Type(), varDate);
  EXPECT_DOUBLE_EQ(account->TestReport().AsDouble(), 0.25);
  EXPECT_TRUE(account->Maintenance());
  EXPECT_EQ(account->State(), 1);

  EXPECT_EQ(group->AccountID(), 200);
  EXPECT_EQ(group->GroupIdx(), 1);
  EXPECT_TRUE(group->LinkObject().IsNull());
  EXPECT_EQ(group->Status(), 9);
  EXPECT_EQ(group->Status2(), 2);

  EXPECT_EQ(zone->AccountID(), 200);
  EXPECT_EQ(zone->ZoneIdx(), 0x15);
  EXPECT_EQ(zone->ZoneType(), 7);
  EXPECT_EQ(zone->LinkObject(), Variant(900));
  EXPECT_EQ(zone->State(), 1);

  EXPECT_EQ(group->Account(), account.get());
  EXPECT_EQ(zone->Account(), account.get());
  EXPECT_EQ(account->FindGroup(1), group);
  EXPECT_EQ(account->FindZone(0x15), zone);

  EXPECT_EQ(Reencode(*account), kAccount);
  EXPECT_EQ(Reencode(*group), kGroup);
  EXPECT_EQ(Reencode(*zone), kZone);
}

TEST(CIDRecords, ChannelDecodesAndReencodes) {
  auto channel = TCustomSysObject::Create<TCIDChannel>();
  Load(*channel, kChannel);
  EXPECT_EQ(channel->ID(), 400);
  EXPECT_EQ(channel->Name(), "Rx");
  EXPECT_TRUE(channel->Enabled());
  EXPECT_EQ(channel->ComType(), TCIDChannel::kTCP);
  EXPECT_EQ(channel->ComAddress(), "127.0.0.1:1025");
  EXPECT_TRUE(channel->AckEvents());
  EXPECT_EQ(channel->ReceiverTimeout(), 45);
  EXPECT_EQ(channel->State(), 5);
  EXPECT_EQ(channel->StateText(), "");
  EXPECT_EQ(Reencode(*channel), kChannel);
}

TEST(CIDRecords, NewChannelWritesItsDefaults) {
  auto channel = TCustomSysObject::Create<TCIDChannel>();
  EXPECT_EQ(Reencode(*channel), kNewChannel);
}

// A record whose zone number is out of range leaves a loaded zone as it was.
TEST(CIDRecords, OutOfRangeZoneNumberInARecordRestoresTheZone) {
  TCIDZone* zone = TCustomSysObject::Create<TCIDZone>().release();
  std::unique_ptr<TCIDZone> owner(zone);
  Load(*zone, kZone);
  std::string bad = FromHex(kZone);
  size_t at = bad.size() - 6 - 2 - 4 - 4 - 2;  // ZoneIdx: before ZoneType and LinkObject
  ASSERT_EQ(ToHex(bad.substr(at, 2)), "1500");
  bad[at] = '\x00';
  bad[at + 1] = '\x10';  // 4096
  TBufferProtocol in = BufferOf(bad);
  try {
    zone->LoadFromBuffer(in);
    FAIL() << "zone 4096 accepted";
  } catch (const EDisplayError& e) {
    EXPECT_STREQ(e.what(), "Attempt to set zone index > 4095");
  }
  EXPECT_EQ(zone->ZoneIdx(), 0x15);
  EXPECT_EQ(Reencode(*zone), kZone);
}

}  // namespace
