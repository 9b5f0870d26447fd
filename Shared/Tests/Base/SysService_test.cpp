#include "SysService.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DefaultSysService.h"
#include "SysObjectTestKit.h"

namespace {
using namespace testkit;

class TCountingService : public TSysService {
  ZK_SYS_OBJECT_CLASS(TCountingService, "Service")

 public:
  int configChanged = 0;
  void ConfigChanged() override { ++configChanged; }

 protected:
  TCountingService() = default;
};

// The record of a service whose block holds Config.
TBufferProtocol ServiceRecord(const Bytes& config, bool online = true) {
  auto s = TCustomSysObject::Create<TDefaultSysService>();
  s->SetID(8);
  s->SetVersionMajor(1);
  s->SetVersionMinor(2);
  s->SetBuildDate(45000.25);
  s->SetStatus("working", TSysService::kStatusOnline, "all fine");
  s->SetOnline(online);
  s->ConfigBlock().WriteBuf(config.data(), static_cast<int32_t>(config.size()));
  TBufferProtocol b(64);
  s->SaveToBuffer(b);
  b.SetPosition(0);
  return b;
}

Bytes ConfigOf(TSysService& s) {
  return Bytes(s.ConfigBlock().Memory(), s.ConfigBlock().Memory() + s.ConfigBlock().GetSize());
}

TEST(SysServiceTest, SectionsLayout) {
  auto s = TCustomSysObject::Create<TSysService>();
  s->SetVersionMajor(0x0102);
  s->SetVersionMinor(3);
  s->ConfigBlock().WriteByte(0xAA);
  TBufferProtocol b(64);
  s->SaveToBuffer(b);
  std::string rec(reinterpret_cast<const char*>(b.Memory()), b.GetSize());
  size_t custom = rec.find("Service", rec.find("Service") + 1) + 7;  // after the caption
  Bytes tail(b.Memory() + custom, b.Memory() + b.GetSize());
  Bytes expected = {
      29, 0, 0, 0,                          // custom length
      2, 1, 3, 0,                           // VersionMajor, VersionMinor
      0, 0, 0, 0, 0, 0, 0, 0,               // BuildDate
      0, 0, 0, 0,                           // InfoText
      0, 0, 0, 0, 0, 0, 0, 0,               // InfoTime
      1, 0, 0, 0, 0xAA,                     // config block with its size
      17, 0, 0, 0,                          // status length
      0, 1,                                 // Online, ServiceStatusCode
      7, 0, 0, 0, 'o', 'f', 'f', 'l', 'i', 'n', 'e',
      0, 0, 0, 0,                           // StatusDetail
  };
  EXPECT_EQ(tail, expected);
}

TEST(SysServiceTest, ConfigBlockReplacement) {
  struct Case {
    const char* name;
    Bytes held;
    Bytes received;
    int changedEvents;
    int configChanged;
  } cases[] = {
      {"equal block", {1, 2}, {1, 2}, 0, 0},
      {"different block", {1, 2}, {3}, 1, 1},
      {"emptied block", {1, 2}, {}, 1, 0},
      {"first block", {}, {9}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = TCustomSysObject::Create<TCountingService>();
    TBufferProtocol first = ServiceRecord(c.held);
    s->LoadFromBuffer(first);
    s->configChanged = 0;
    int changed = 0;
    s->RegisterHandler([&](TCustomSysObject*, TObjectAction a) { changed += a == oaChanged; });
    TBufferProtocol second = ServiceRecord(c.received);
    s->LoadFromBuffer(second);
    EXPECT_EQ(changed, c.changedEvents);
    EXPECT_EQ(s->configChanged, c.configChanged);
    EXPECT_EQ(ConfigOf(*s), c.received);
  }
}

TEST(SysServiceTest, GoingOfflineIsOneStatusNotification) {
  auto s = TCustomSysObject::Create<TSysService>();
  TBufferProtocol online = ServiceRecord({}, true);
  s->LoadFromBuffer(online);
  ASSERT_TRUE(s->Online());
  int statusEvents = 0;
  s->RegisterStatusHandler([&](TCustomSysObject*, TObjectAction) { ++statusEvents; });
  s->SetOnline(false);
  EXPECT_EQ(statusEvents, 1);
  EXPECT_EQ(s->ServiceStatusCode(), TSysService::kStatusOffline);
  EXPECT_EQ(s->StatusText(), "offline");
  EXPECT_EQ(s->StatusDetail(), "");
  s->SetOnline(false);
  s->SetStatus("offline", TSysService::kStatusOffline, "");
  EXPECT_EQ(statusEvents, 1);
  s->SetStatus("error", TSysService::kStatusError, "disk full");
  EXPECT_EQ(statusEvents, 2);
}

TEST(SysServiceTest, DefaultsDependOnOwnership) {
  auto own = TCustomSysObject::CreateOwned<TDefaultSysService>();
  EXPECT_TRUE(own->Online());
  EXPECT_EQ(own->ServiceStatusCode(), TSysService::kStatusOnline);
  EXPECT_EQ(own->StatusText(), "online");
  auto mirror = TCustomSysObject::Create<TSysService>();
  EXPECT_FALSE(mirror->Online());
  EXPECT_EQ(mirror->StatusText(), "offline");
  EXPECT_EQ(mirror->Caption(), "Service");

  // An owned service keeps its own status whatever the record says.
  own->SetStatus("trouble", TSysService::kStatusTrouble, "x");
  TBufferProtocol b = ServiceRecord({}, false);
  own->LoadFromBuffer(b);
  EXPECT_EQ(own->StatusText(), "trouble");
  EXPECT_TRUE(own->Online());
}

// Writing a service (its record, a snapshot) never empties the block it
// holds, so a mirror keeps its block and a failed load restores it.
TEST(SysServiceTest, WritingKeepsTheHeldBlock) {
  auto mirror = TCustomSysObject::Create<TSysService>();
  TBufferProtocol first = ServiceRecord({4, 5, 6});
  mirror->LoadFromBuffer(first);
  TBufferProtocol saved(64);
  mirror->SaveToBuffer(saved);
  EXPECT_EQ(ConfigOf(*mirror), (Bytes{4, 5, 6}));

  // A record whose status section is cut short fails after the new block
  // was taken: the old one must come back.
  TBufferProtocol bad = ServiceRecord({7});
  // One byte: Online, then the reader runs out.
  Bytes bytes = WithStatusCutTo(Bytes(bad.Memory(), bad.Memory() + bad.GetSize()), 1);
  TBufferProtocol cut = BufferOf(bytes);
  EXPECT_THROW(mirror->LoadFromBuffer(cut), EBufferError);
  EXPECT_EQ(ConfigOf(*mirror), (Bytes{4, 5, 6}));

  auto own = TCustomSysObject::CreateOwned<TDefaultSysService>();
  own->ConfigBlock().WriteInteger(42);
  TBufferProtocol ownRecord(64);
  own->SaveToBuffer(ownRecord);
  own->SaveToBuffer(ownRecord);
  EXPECT_EQ(own->ConfigBlock().GetSize(), 4);
}

}  // namespace
