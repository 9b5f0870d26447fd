/*
 * Tests Paradox panels with their zones and partitions. It covers range checks on indexes, setters
 * that replace some stored values, status notifications, and links made through panel and
 * partition IDs whatever order objects are created in. It also covers clones that stay unlinked,
 * list limits that throw EBugCheckError, and destroying a partition. The helpers give up
 * unique_ptr ownership because a linked panel destroys its zones and partitions itself.
 */
#include "ParadoxPanel.h"

#include <gtest/gtest.h>

#include <functional>

#include "ParadoxPartition.h"
#include "ParadoxRegistry.h"
#include "ParadoxZone.h"
#include "TestBytes.h"

namespace {

// Objects linked to a panel belong to it, so tests hand them over raw.
TParadoxZone* NewZone(int32_t id, int32_t panelId, int32_t partitionId = 0) {
  TParadoxZone* zone = TCustomSysObject::Create<TParadoxZone>().release();
  zone->SetID(id);
  zone->SetPartitionId(partitionId);
  zone->SetPanelId(panelId);
  return zone;
}

TParadoxPartition* NewPartition(int32_t id, int32_t panelId) {
  TParadoxPartition* partition = TCustomSysObject::Create<TParadoxPartition>().release();
  partition->SetID(id);
  partition->SetPanelId(panelId);
  return partition;
}

// Compares pointers only and never dereferences them, so it can also tell that a zone has already
// been destroyed.
bool Registered(TParadoxZone* zone) {
  for (TParadoxZone* z : ParadoxZones().Items())
    if (z == zone) return true;
  return false;
}

// The setters and getters are held by reference in one table so that zone and partition indexes
// share the loop. Zones accept 1 to 192 and partitions 1 to 8; a refusal throws EDisplayError with
// the exact message given.
TEST(ParadoxPanel, IndexesOutsideTheirRangeAreRefusedAndKept) {
  auto zone = TCustomSysObject::Create<TParadoxZone>();
  auto partition = TCustomSysObject::Create<TParadoxPartition>();
  std::function<void(int)> setZone = [&](int v) { zone->SetZoneIndex(static_cast<int16_t>(v)); };
  std::function<int()> zoneIndex = [&] { return zone->ZoneIndex(); };
  std::function<void(int)> setPartition = [&](int v) { partition->SetPartitionIndex(v); };
  std::function<int()> partitionIndex = [&] { return partition->PartitionIndex(); };
  struct Case {
    std::function<void(int)>& set;
    std::function<int()>& get;
    int value;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {setZone, zoneIndex, 1, nullptr},
      {setZone, zoneIndex, 192, nullptr},
      {setZone, zoneIndex, 193, "Attempt to set zone index > 192"},
      {setZone, zoneIndex, 0, "Attempt to set zone index < 1"},
      {setPartition, partitionIndex, 1, nullptr},
      {setPartition, partitionIndex, 8, nullptr},
      {setPartition, partitionIndex, 9, "Attempt to set partition index > 8"},
      {setPartition, partitionIndex, 0, "Attempt to set partition index < 1"},
  };
  for (const Case& c : cases) {
    // Taken before the call so that a refused value can be shown to leave the old index in place.
    int before = c.get();
    try {
      c.set(c.value);
      EXPECT_EQ(c.error, nullptr) << c.value;
      EXPECT_EQ(c.get(), c.value);
    } catch (const EDisplayError& e) {
      // ASSERT stops the test when a value that should have been accepted throws.
      ASSERT_NE(c.error, nullptr) << c.value;
      EXPECT_STREQ(e.what(), c.error);
      EXPECT_EQ(c.get(), before);
    }
  }
}

TEST(ParadoxPanel, SetterRulesOfStoredValues) {
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  // A new panel starts disabled.
  EXPECT_FALSE(panel->Enabled());
  // 5000 is stored as 5 while 1000 is kept, 7200 becomes 3600 for Word2, and a Byte1 of 0 becomes
  // 3 while 9 is kept.
  panel->SetWord1(5000);
  EXPECT_EQ(panel->Word1(), 5);
  panel->SetWord1(1000);
  EXPECT_EQ(panel->Word1(), 1000);
  panel->SetWord2(7200);
  EXPECT_EQ(panel->Word2(), 3600);
  panel->SetByte1(0);
  EXPECT_EQ(panel->Byte1(), 3);
  panel->SetByte1(9);
  EXPECT_EQ(panel->Byte1(), 9);
}

TEST(ParadoxPanel, SameStatusSectionRaisesNoNotification) {
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  int notifications = 0;
  panel->RegisterStatusHandler([&](TCustomSysObject*, TObjectAction) { ++notifications; });
  TBufferProtocol same(32);
  // The panel's own status, read back, changes nothing, so no handler runs.
  panel->WriteStatus(same);
  same.SetPosition(0);
  panel->ReadStatus(same, same.GetSize());
  EXPECT_EQ(notifications, 0);

  auto other = TCustomSysObject::Create<TParadoxPanel>();
  // Two fields differ from the default, yet reading them must raise a single notification.
  other->SetConnectionState(5, "up");
  other->SetStatusByteC(7);
  TBufferProtocol changed(32);
  other->WriteStatus(changed);
  changed.SetPosition(0);
  panel->ReadStatus(changed, changed.GetSize());
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(panel->ConnectionState(), 5);
  EXPECT_EQ(panel->StatusByteC(), 7);
}

TEST(ParadoxPanel, LinksWhicheverIsLoadedFirst) {
  TParadoxZone* early = NewZone(11, 50, 20);
  TParadoxPartition* partition = NewPartition(20, 50);
  EXPECT_EQ(early->Panel(), nullptr);
  EXPECT_EQ(early->Partition(), partition);  // the partition's ID linked the zone loaded before it

  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  panel->SetID(50);  // collects the zone and partition loaded before it
  EXPECT_EQ(early->Panel(), panel.get());
  EXPECT_EQ(partition->Panel(), panel.get());
  TParadoxZone* late = NewZone(12, 50);
  EXPECT_EQ(late->Panel(), panel.get());
  // Two zones: early, collected when the panel got its ID, and late, linked when it was created.
  EXPECT_EQ(panel->ZoneCount(), 2u);

  late->SetPanelId(51);  // leaves the panel
  EXPECT_EQ(late->Panel(), nullptr);
  EXPECT_EQ(panel->ZoneCount(), 1u);
  // Once late has left the panel, the panel no longer destroys it, so the test deletes it itself.
  delete late;
  panel.reset();  // destroys what it holds
  // early is gone from the zone registry, and no partition is left registered.
  EXPECT_FALSE(Registered(early));
  EXPECT_TRUE(ParadoxPartitions().Items().empty());
}

TEST(ParadoxPanel, ClonesNeverLink) {
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  panel->SetID(60);
  TParadoxZone* zone = NewZone(61, 60);
  // The clone copies the panel ID 60 but is neither linked nor counted, and destroying it leaves
  // the panel's count at 1.
  auto clone = TCustomSysObject::CreateClone<TParadoxZone>(zone);
  EXPECT_EQ(clone->GetPanelId(), 60);
  EXPECT_EQ(clone->Panel(), nullptr);
  EXPECT_EQ(panel->ZoneCount(), 1u);
  clone.reset();
  EXPECT_EQ(panel->ZoneCount(), 1u);
}

TEST(ParadoxPanel, ListLimitsAreInternalErrors) {
  auto panel = TCustomSysObject::Create<TParadoxPanel>();
  panel->SetID(70);
  // The zones are not kept here; the panel owns and destroys them.
  for (int i = 1; i <= 192; ++i) NewZone(1000 + i, 70);
  EXPECT_EQ(panel->ZoneCount(), 192u);
  auto extra = TCustomSysObject::Create<TParadoxZone>();
  try {
    extra->SetPanelId(70);
    FAIL() << "193rd zone accepted";
  } catch (const EBugCheckError& e) {
    EXPECT_STREQ(e.what(), "BUGCHECK: Attempt to add > 192 zones to a panel!");
  }
  // A refused zone is not linked, so resetting the unique_ptr destroys it alone.
  EXPECT_EQ(extra->Panel(), nullptr);
  extra.reset();

  for (int i = 1; i <= 8; ++i) NewPartition(2000 + i, 70);
  auto ninth = TCustomSysObject::Create<TParadoxPartition>();
  EXPECT_THROW(ninth->SetPanelId(70), EBugCheckError);
  EXPECT_EQ(panel->PartitionCount(), 8u);
  ninth.reset();

  // A zone whose panel ID is 71 must not be added to panel 70 directly, even through AddZone.
  auto stranger = TCustomSysObject::Create<TParadoxZone>();
  stranger->SetPanelId(71);
  try {
    panel->AddZone(stranger.get());
    FAIL() << "zone of another panel accepted";
  } catch (const EBugCheckError& e) {
    EXPECT_STREQ(e.what(), "BUGCHECK: Attempt to add other panel zone!");
  }
}

TEST(ParadoxPanel, DestroyingAPartitionDestroysOnlyItsOwnPanelsZones) {
  auto panelA = TCustomSysObject::Create<TParadoxPanel>();
  panelA->SetID(80);
  auto panelB = TCustomSysObject::Create<TParadoxPanel>();
  panelB->SetID(90);
  TParadoxPartition* partition = NewPartition(81, 80);
  TParadoxZone* named = NewZone(82, 80, 81);
  TParadoxZone* other = NewZone(83, 80, 99);
  // Only zones on the partition's own panel that name its ID are destroyed with it.
  TParadoxZone* elsewhere = NewZone(84, 90, 81);  // names the ID but sits on another panel

  delete partition;
  EXPECT_FALSE(Registered(named));
  EXPECT_TRUE(Registered(other));
  EXPECT_TRUE(Registered(elsewhere));
  // Deleting the partition leaves elsewhere registered but with no partition link.
  EXPECT_EQ(elsewhere->Partition(), nullptr);
  // Of panel A's two zones, only the one naming partition 99 is left.
  EXPECT_EQ(panelA->ZoneCount(), 1u);
  EXPECT_EQ(panelA->PartitionCount(), 0u);
}

}  // namespace
