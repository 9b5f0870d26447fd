// The sync system's record: its two sections byte for byte, the change
// notifications, the defaults and the masked password.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "ServerSyncSystem.h"
#include "SyncBytes.h"
#include "SyncSystem.h"

namespace {

std::string CustomOf(TSyncSystem& s) { return Encoded([&](TBufferProtocol& b) { s.WriteCustom(b); }); }
std::string StatusOf(TSyncSystem& s) { return Encoded([&](TBufferProtocol& b) { s.WriteStatus(b); }); }

// A whole record of S, then read into Target.
void Transfer(TSyncSystem& from, TCustomSysObject& to) {
  TBufferProtocol record(64);
  from.SaveToBuffer(record);
  record.SetPosition(0);
  to.LoadFromBuffer(record);
}

// The record of From with its sections replaced by Custom and Status (the
// bytes of each section, length prefixes added here).
TBufferProtocol RecordWith(TCustomSysObject& from, const std::string& custom, const std::string& status) {
  TBufferProtocol record(64);
  from.SaveToBuffer(record);
  record.SetPosition(0);
  TSysObjectRecordFrame f = TCustomSysObject::CheckRecord(record);
  TBufferProtocol out(64);
  out.WriteData(f.customStart - 4, record.Memory());
  out.WriteInteger(static_cast<int32_t>(custom.size()));
  out.WriteBuf(custom.data(), static_cast<int32_t>(custom.size()));
  out.WriteInteger(static_cast<int32_t>(status.size()));
  out.WriteBuf(status.data(), static_cast<int32_t>(status.size()));
  out.WriteIntegerAt(out.GetSize() - 8, 4);
  out.SetPosition(0);
  return out;
}

struct TCounter {
  int changes = 0;
  int statuses = 0;
  void Watch(TCustomSysObject& o) {
    o.RegisterHandler([this](TCustomSysObject*, TObjectAction a) { changes += a == oaChanged; });
    o.RegisterStatusHandler([this](TCustomSysObject*, TObjectAction a) { statuses += a == oaChanged; });
  }
};

TEST(SyncSystem, NewSystemWritesTheDefaultSections) {
  auto s = TCustomSysObject::Create<TSyncSystem>();
  EXPECT_EQ(Hex(CustomOf(*s)),
            Hex(Bytes("09000000 6c6f63616c686f7374"  // "localhost"
                      "5e120000"                     // 4702
                      "0100"                         // interval 1
                      "00000000"                     // no password
                      "0000"                         // department unassigned (Empty)
                      "0100")));                     // colour Null
  EXPECT_EQ(Hex(StatusOf(*s)), Hex(Bytes("0000 07000000 556e6b6e6f776e 00000000 0100 00000000")));
  EXPECT_EQ(s->OwnerServiceID(), 3);
  EXPECT_EQ(s->TypeName(), "System");
}

TEST(SyncSystem, FilledSectionsAreByteExactAndReadBack) {
  auto s = TCustomSysObject::Create<TSyncSystem>();
  s->SetHost("10.1.2.3");
  s->SetPort(65536 + 7);
  s->SetInterval(15);
  s->SetPassword("pw");
  s->SetDepartmentID(Variant(int32_t{42}));
  s->SetColor(Variant(int32_t{0x00FF00}));
  s->SetStatus(7);
  s->SetStatusText("Synchronized");
  s->SetErrorText("E");
  s->SetLastSync(Variant::Date(45000.5));
  s->SetMessages("M");
  EXPECT_EQ(Hex(CustomOf(*s)), Hex(Bytes("08000000 31302e312e322e33"
                                         "07000100"
                                         "0f00"
                                         "08000000 2a2a2a2a2a2a2a2a"  // the mask, not "pw"
                                         "0300 2a000000"
                                         "0300 00ff0000")));
  EXPECT_EQ(Hex(StatusOf(*s)), Hex(Bytes("0700 0c000000 53796e6368726f6e697a6564 01000000 45"
                                         "0700 00000000 10f9e540"  // date as its double
                                         "01000000 4d")));

  auto copy = TCustomSysObject::Create<TSyncSystem>();
  Transfer(*s, *copy);
  EXPECT_EQ(copy->Host(), "10.1.2.3");
  EXPECT_EQ(copy->Port(), 65543);
  EXPECT_EQ(copy->Interval(), 15);
  EXPECT_EQ(copy->DepartmentID(), Variant(int32_t{42}));
  EXPECT_EQ(copy->Color(), Variant(int32_t{0x00FF00}));
  EXPECT_EQ(copy->Status(), 7);
  EXPECT_EQ(copy->LastSync().AsDouble(), 45000.5);
  EXPECT_EQ(copy->Messages(), "M");
  // A reader never learns the password.
  EXPECT_EQ(copy->Password(), "");
}

TEST(SyncSystem, UnassignedDepartmentReadsBackAsNull) {
  auto s = TCustomSysObject::Create<TSyncSystem>();
  auto copy = TCustomSysObject::Create<TSyncSystem>();
  Transfer(*s, *copy);
  EXPECT_TRUE(copy->DepartmentID().IsNull());
}

TEST(SyncSystem, ReadingEqualSectionsFiresNoChange) {
  auto s = TCustomSysObject::Create<TSyncSystem>();
  s->SetHost("h");
  auto copy = TCustomSysObject::Create<TSyncSystem>();
  Transfer(*s, *copy);
  TCounter count;
  count.Watch(*copy);
  Transfer(*s, *copy);
  EXPECT_EQ(count.changes, 0);
  EXPECT_EQ(count.statuses, 0);
}

TEST(SyncSystem, SetDefaultsKeepsStatusMasks) {
  // A record without a status section resets the texts only.
  auto s = TCustomSysObject::Create<TSyncSystem>();
  s->SetStatus(3);
  s->SetStatusText("Working..");
  s->SetErrorText("x");
  s->SetLastSync(Variant::Date(1.0));
  TBufferProtocol record = RecordWith(*s, CustomOf(*s), "");
  s->LoadFromBuffer(record);
  EXPECT_EQ(s->Status(), 3);
  EXPECT_EQ(s->StatusText(), "Unknown");
  EXPECT_EQ(s->ErrorText(), "");
  EXPECT_TRUE(s->LastSync().IsNull());
}

TEST(SyncSystem, DisplayNameIsTheClassCaption) {
  auto s = TCustomSysObject::Create<TSyncSystem>();
  s->SetCaption("Something else");
  EXPECT_EQ(s->GetDisplayName(), "Sync system");
}

// The password of an edit: the mask keeps the stored one, anything else replaces it.
TEST(SyncSystem, MaskedPasswordSurvivesAnEdit) {
  struct TCase {
    std::string sent;
    std::string kept;
  };
  const std::vector<TCase> cases = {
      {TSyncSystem::kPasswordMask, "stored-secret"},
      {"new-secret", "new-secret"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    auto service = TCustomSysObject::CreateOwned<TServerSyncSystem>();
    service->SetID(77);
    service->SetPassword("stored-secret");
    // What the operator's program reads carries the mask...
    TBufferProtocol published(64);
    service->SaveToBuffer(published);
    std::string bytes(reinterpret_cast<const char*>(published.Memory()), static_cast<size_t>(published.GetSize()));
    EXPECT_EQ(bytes.find("stored-secret"), std::string::npos);
    EXPECT_NE(bytes.find(TSyncSystem::kPasswordMask), std::string::npos);
    // ...and its edit sends the password field as the operator left it.
    std::string custom = Encoded([&](TBufferProtocol& b) {
      b.WriteString("edited-host");
      b.WriteInteger(4702);
      b.WriteWord(1);
      b.WriteString(c.sent);
      b.WriteVariant(Variant::Null());
      b.WriteVariant(Variant::Null());
    });
    TBufferProtocol edited = RecordWith(*service, custom, StatusOf(*service));
    service->LoadFromBuffer(edited);
    EXPECT_EQ(service->Password(), c.kept) << "sent " << c.sent;
    EXPECT_EQ(service->Host(), "edited-host");
    // Published again masked (or empty).
    EXPECT_EQ(CustomOf(*service).find("secret"), std::string::npos);
  }
}

}  // namespace
