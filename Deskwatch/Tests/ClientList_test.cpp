// The client objects: the "GetClients" stream with its bounds, status records
// applied in place, and what a panel's connection state tells its partitions
// and zones.

#include "ClientList.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ParadoxPartition.h"
#include "ParadoxZone.h"

namespace {

std::string Bytes(const TBufferProtocol& b) {
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}

// A stream as the service sends it, built from objects that are gone again
// before the monitor reads it (objects find their panel by ID).
class ClientStream {
 public:
  explicit ClientStream(int32_t own) { b_.WriteInteger(own); }
  void Add(TCustomSysObject& o) { Raw(o.ID(), o.ClassTypeName(), Record(o)); }
  void Raw(int32_t id, const std::string& type, const std::string& record) {
    b_.WriteInteger(id);
    b_.WriteString(type);
    b_.WriteInteger(static_cast<int32_t>(record.size()));
    b_.WriteBuf(record.data(), static_cast<int32_t>(record.size()));
  }
  static std::string Record(TCustomSysObject& o) {
    TBufferProtocol r(32);
    o.SaveToBuffer(r);
    return Bytes(r);
  }
  std::string Done() const { return Bytes(b_); }

 private:
  TBufferProtocol b_{32};
};

std::string PanelStatus(int32_t state) {
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  panel->SetConnectionState(state, "x");
  TBufferProtocol b(32);
  panel->WriteStatus(b);
  return Bytes(b);
}

std::string ServiceStatus(bool online) {
  TBufferProtocol b(32);
  b.WriteBoolean(online);
  b.WriteByte(online ? 2 : 1);
  b.WriteString(online ? "online" : "offline");
  b.WriteString("");
  return Bytes(b);
}

// Two panels (10 connected, 20 not) with a partition and zones, service 4,
// and a station.
std::string SiteStream() {
  ClientStream s(100);
  auto service = TCustomSysObject::CreateOwned<TSysService>();
  service->SetID(4);
  auto station = TCustomSysObject::Create<TLightClient>();
  station->SetID(100);
  s.Add(*service);
  s.Add(*station);
  for (auto [panel_id, state] : {std::pair{10, 5}, std::pair{20, 2}}) {
    auto panel = TCustomSysObject::Create<TParadoxPanel>();
    panel->SetID(panel_id);
    panel->SetConnectionState(state, "");
    auto partition = TCustomSysObject::Create<TParadoxPartition>();
    partition->SetID(panel_id + 1);
    partition->SetPanelId(panel_id);
    partition->SetPartitionIndex(1);
    auto zone = TCustomSysObject::Create<TParadoxZone>();
    zone->SetID(panel_id + 2);
    zone->SetPanelId(panel_id);
    zone->SetPartitionId(panel_id + 1);
    zone->SetZoneIndex(1);
    s.Add(*panel);
    s.Add(*partition);
    s.Add(*zone);
    // The panel owns what it lists.
    zone.release();
    partition.release();
  }
  return s.Done();
}

class ClientListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_.Load(SiteStream());
    for (TCustomSysObject* o : list_.Objects())
      o->RegisterStatusHandler([this](TCustomSysObject* obj, TObjectAction) { signals_[obj->ID()]++; });
  }
  TClientList list_;
  std::map<int32_t, int> signals_;
};

TEST_F(ClientListTest, LoadsEveryKnownObjectAsItsClientClass) {
  EXPECT_EQ(list_.OwnStationId, 100);
  ASSERT_EQ(list_.Objects().size(), 8u);
  EXPECT_NE(dynamic_cast<TClientService*>(list_.FindClientObject(4)), nullptr);
  EXPECT_EQ(list_.ParadoxServiceObject, list_.FindClientObject(4));
  EXPECT_NE(dynamic_cast<TClientLightClient*>(list_.FindClientObject(100)), nullptr);
  auto* panel = dynamic_cast<TClientPanel*>(list_.FindClientObject(10));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->ZoneCount(), 1u);
  EXPECT_EQ(panel->PartitionCount(), 1u);
  EXPECT_TRUE(panel->ReadOnly());
  EXPECT_EQ(list_.FindClientObject(999), nullptr);
}

TEST_F(ClientListTest, ServiceGoingOfflineSignalsOnlyPanelsThatWereConnected) {
  list_.ApplyObjectStatus(4, ServiceStatus(false));
  EXPECT_EQ(dynamic_cast<TClientPanel*>(list_.FindClientObject(10))->ConnectionState(), 1);
  EXPECT_EQ(dynamic_cast<TClientPanel*>(list_.FindClientObject(20))->ConnectionState(), 1);
  EXPECT_EQ(signals_[11], 1);
  EXPECT_EQ(signals_[12], 1);
  EXPECT_EQ(signals_[21], 0);
  EXPECT_EQ(signals_[22], 0);
}

TEST_F(ClientListTest, PanelStateCrossingThreeSignalsItsPartitionsAndZones) {
  struct {
    int32_t to;
    int expected;
  } steps[] = {{4, 0}, {3, 0}, {2, 1}, {1, 1}, {5, 2}};
  for (const auto& step : steps) {
    list_.ApplyObjectStatus(10, PanelStatus(step.to));
    EXPECT_EQ(signals_[11], step.expected) << "to " << step.to;
    EXPECT_EQ(signals_[12], step.expected) << "to " << step.to;
  }
}

TEST_F(ClientListTest, StatusThatDoesNotParseIsDroppedAndTheUpdateClosed) {
  list_.ApplyObjectStatus(10, "\x01\x02");
  int before = signals_[10];
  list_.ApplyObjectStatus(10, PanelStatus(1));
  EXPECT_EQ(signals_[10], before + 1) << "a status update left open swallows the next change";
  list_.ApplyObjectStatus(12345, PanelStatus(1));  // unknown: dropped
}

TEST_F(ClientListTest, ClearingFreesPanelsWithTheirPartitionsAndZones) {
  list_.ClearClients();
  EXPECT_TRUE(list_.Objects().empty());
  EXPECT_EQ(list_.ParadoxServiceObject, nullptr);
}

TEST(ClientListStream, Bounds) {
  TClientList list;
  list.Load(ClientStream(-1).Done());
  EXPECT_TRUE(list.Objects().empty());
  EXPECT_EQ(list.OwnStationId, -1);

  struct {
    const char* name;
    int32_t length;
    std::string bytes;
  } bad[] = {{"negative", -4, "abcd"}, {"beyond the end", 100, "abcd"}, {"min", INT32_MIN, ""}};
  for (const auto& c : bad) {
    TBufferProtocol b(32);
    b.WriteInteger(-1);
    b.WriteInteger(7);
    b.WriteString("Zone");
    b.WriteInteger(c.length);
    b.WriteBuf(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_THROW(list.Load(Bytes(b)), EMonitorError) << c.name;
  }
  // A truncated header.
  EXPECT_ANY_THROW(list.Load(std::string("\xFF\xFF\xFF\xFF\x07\x00", 6)));
  // A known type whose record does not parse within its length is skipped.
  ClientStream s(-1);
  s.Raw(30, "Zone", "garbage!");
  auto station = TCustomSysObject::Create<TLightClient>();
  station->SetID(31);
  s.Add(*station);
  list.Load(s.Done());
  ASSERT_EQ(list.Objects().size(), 1u);
  EXPECT_EQ(list.Objects()[0]->ID(), 31);
}

}  // namespace
