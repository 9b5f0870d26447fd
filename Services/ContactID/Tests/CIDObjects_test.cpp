#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "CIDAccount.h"
#include "CIDChannel.h"
#include "CIDGroup.h"
#include "CIDRegistry.h"
#include "CIDZone.h"
#include "SysObjectList.h"

namespace {

// Zones and groups linked to an account belong to it, so tests hand them
// over raw.
TCIDZone* NewZone(int32_t id, int32_t accountId, uint16_t zoneIdx = 1) {
  TCIDZone* zone = TCustomSysObject::Create<TCIDZone>().release();
  zone->SetID(id);
  zone->SetZoneIdx(zoneIdx);
  zone->SetAccountID(accountId);
  return zone;
}

TCIDGroup* NewGroup(int32_t id, int32_t accountId, uint16_t groupIdx = 1) {
  TCIDGroup* group = TCustomSysObject::Create<TCIDGroup>().release();
  group->SetID(id);
  group->SetGroupIdx(groupIdx);
  group->SetAccountID(accountId);
  return group;
}

std::unique_ptr<TCIDAccount> NewAccount(int32_t id) {
  auto account = TCustomSysObject::Create<TCIDAccount>();
  account->SetID(id);
  return account;
}

template <class T>
bool Registered(const TCIDRegistry<T>& registry, const T* object) {
  for (T* item : registry.Items())
    if (item == object) return true;
  return false;
}

TEST(CIDObjects, Defaults) {
  auto zone = TCustomSysObject::Create<TCIDZone>();
  auto group = TCustomSysObject::Create<TCIDGroup>();
  auto account = TCustomSysObject::Create<TCIDAccount>();
  auto channel = TCustomSysObject::Create<TCIDChannel>();
  struct Case {
    TCIDObject* object;
    const char* type;
    bool enabled;
  } cases[] = {
      {zone.get(), "Zone", true},
      {group.get(), "Group", true},
      {account.get(), "Account", false},
      {channel.get(), "Channel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.object->TypeName(), c.type);
    EXPECT_EQ(c.object->Caption(), c.type);
    EXPECT_EQ(c.object->OwnerServiceID(), 5);
    EXPECT_EQ(c.object->Enabled(), c.enabled);
    EXPECT_TRUE(c.object->HasCustomData());
    EXPECT_TRUE(c.object->LinkObject().IsEmpty());
  }
  EXPECT_EQ(zone->AccountID(), 0);
  EXPECT_EQ(zone->ZoneIdx(), 0);
  EXPECT_EQ(zone->ZoneType(), 0);
  EXPECT_EQ(zone->State(), 0);
  EXPECT_EQ(group->AccountID(), 0);
  EXPECT_EQ(group->GroupIdx(), 0);
  EXPECT_EQ(group->Status(), 0);
  EXPECT_EQ(group->Status2(), 0);
  EXPECT_EQ(account->AccountIdx(), 0);
  EXPECT_TRUE(account->TestReport().IsNull());
  EXPECT_FALSE(account->Maintenance());
  EXPECT_EQ(account->State(), 0);
  EXPECT_EQ(account->ZoneCount(), 0u);
  EXPECT_EQ(account->GroupCount(), 0u);
  EXPECT_EQ(channel->ComAddress(), "1/9600-8-N-1");
  EXPECT_EQ(channel->ComType(), TCIDChannel::kSerial);
  EXPECT_EQ(channel->ReceiverTimeout(), 30);
  EXPECT_FALSE(channel->AckEvents());
  EXPECT_EQ(channel->State(), 0);
  EXPECT_EQ(channel->StateText(), "");
}

TEST(CIDObjects, NumbersOutsideTheirRangeAreRefusedAndKept) {
  auto zone = TCustomSysObject::Create<TCIDZone>();
  auto group = TCustomSysObject::Create<TCIDGroup>();
  std::function<void(int)> setZone = [&](int v) { zone->SetZoneIdx(static_cast<uint16_t>(v)); };
  std::function<int()> zoneIdx = [&] { return zone->ZoneIdx(); };
  std::function<void(int)> setGroup = [&](int v) { group->SetGroupIdx(static_cast<uint16_t>(v)); };
  std::function<int()> groupIdx = [&] { return group->GroupIdx(); };
  int changes = 0;
  zone->RegisterHandler([&](TCustomSysObject*, TObjectAction) { ++changes; });
  group->RegisterHandler([&](TCustomSysObject*, TObjectAction) { ++changes; });
  struct Case {
    std::function<void(int)>& set;
    std::function<int()>& get;
    int value;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {setZone, zoneIdx, 1, nullptr},
      {setZone, zoneIdx, 4095, nullptr},
      {setZone, zoneIdx, 4096, "Attempt to set zone index > 4095"},
      {setZone, zoneIdx, 0xFFFF, "Attempt to set zone index > 4095"},
      {setZone, zoneIdx, 0, "Attempt to set zone index < 1"},
      {setGroup, groupIdx, 1, nullptr},
      {setGroup, groupIdx, 255, nullptr},
      {setGroup, groupIdx, 256, "Attempt to set group index > 255"},
      {setGroup, groupIdx, 0, "Attempt to set group index < 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int before = c.get();
    int changesBefore = changes;
    try {
      c.set(c.value);
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(c.get(), c.value);
      EXPECT_EQ(changes, changesBefore + 2);  // before and after
    } catch (const EDisplayError& e) {
      ASSERT_NE(c.error, nullptr);
      EXPECT_STREQ(e.what(), c.error);
      EXPECT_EQ(c.get(), before);
      EXPECT_EQ(changes, changesBefore);  // nothing announced for a refused number
    }
  }
}

TEST(CIDObjects, ZonesAndGroupsLinkWhicheverIsLoadedFirst) {
  TCIDZone* early = NewZone(11, 50);
  TCIDGroup* earlyGroup = NewGroup(12, 50);
  EXPECT_EQ(early->Account(), nullptr);

  auto account = NewAccount(50);  // collects what was loaded before it
  EXPECT_EQ(early->Account(), account.get());
  EXPECT_EQ(earlyGroup->Account(), account.get());
  TCIDZone* late = NewZone(13, 50, 2);  // links at once
  EXPECT_EQ(late->Account(), account.get());
  EXPECT_EQ(account->ZoneCount(), 2u);
  EXPECT_EQ(account->GroupCount(), 1u);
  EXPECT_EQ(account->FindZone(2), late);
  EXPECT_EQ(account->FindZone(3), nullptr);

  // The account's identifier changes: the old children leave, the new ones join.
  TCIDZone* other = NewZone(14, 51);
  account->SetID(51);
  EXPECT_EQ(early->Account(), nullptr);
  EXPECT_EQ(earlyGroup->Account(), nullptr);
  EXPECT_EQ(other->Account(), account.get());
  EXPECT_EQ(account->ZoneCount(), 1u);
  EXPECT_EQ(account->GroupCount(), 0u);
  delete early;
  delete earlyGroup;
  delete late;
}

TEST(CIDObjects, MovingAZoneOrGroupLeavesItInTheNewAccountOnly) {
  auto a = NewAccount(60);
  auto b = NewAccount(61);
  TCIDZone* zone = NewZone(62, 60);
  TCIDGroup* group = NewGroup(63, 60);
  zone->SetAccountID(61);
  group->SetAccountID(61);
  EXPECT_EQ(zone->Account(), b.get());
  EXPECT_EQ(group->Account(), b.get());
  EXPECT_EQ(a->ZoneCount(), 0u);
  EXPECT_EQ(a->GroupCount(), 0u);
  EXPECT_EQ(b->ZoneCount(), 1u);
  EXPECT_EQ(b->GroupCount(), 1u);
  a.reset();  // frees nothing of b's
  EXPECT_TRUE(Registered(CIDZones(), zone));
  zone->SetAccountID(99);  // no such account: unlinked
  EXPECT_EQ(zone->Account(), nullptr);
  EXPECT_EQ(b->ZoneCount(), 0u);
  delete zone;
}

TEST(CIDObjects, CopiesForAnUpdateNeverLink) {
  auto account = NewAccount(70);
  TCIDZone* zone = NewZone(71, 70);
  auto zoneCopy = TCustomSysObject::CreateClone<TCIDZone>(zone);
  EXPECT_EQ(zoneCopy->AccountID(), 70);
  EXPECT_EQ(zoneCopy->Account(), nullptr);
  EXPECT_EQ(account->ZoneCount(), 1u);
  zoneCopy.reset();
  EXPECT_EQ(account->ZoneCount(), 1u);

  // A copy of the account takes no children, so destroying it frees none,
  // and a zone made later still finds the real account.
  auto accountCopy = TCustomSysObject::CreateClone<TCIDAccount>(account.get());
  EXPECT_EQ(accountCopy->ZoneCount(), 0u);
  accountCopy.reset();
  EXPECT_TRUE(Registered(CIDZones(), zone));
  TCIDZone* later = NewZone(72, 70, 2);
  EXPECT_EQ(later->Account(), account.get());
}

TEST(CIDObjects, ListLimitsAndOtherAccountsAreInternalErrors) {
  auto account = NewAccount(80);
  for (int i = 1; i <= 4095; ++i) NewZone(10000 + i, 80, static_cast<uint16_t>(i));
  EXPECT_EQ(account->ZoneCount(), 4095u);
  auto extra = TCustomSysObject::Create<TCIDZone>();
  try {
    extra->SetAccountID(80);
    FAIL() << "4096th zone accepted";
  } catch (const EBugCheckError& e) {
    EXPECT_STREQ(e.what(), "BUGCHECK: Attempt to add > 4095 zones to an account!");
  }
  EXPECT_EQ(extra->Account(), nullptr);
  EXPECT_EQ(extra->AccountID(), 80);
  extra.reset();
  EXPECT_EQ(account->ZoneCount(), 4095u);

  for (int i = 1; i <= 255; ++i) NewGroup(20000 + i, 80, static_cast<uint16_t>(i));
  auto extraGroup = TCustomSysObject::Create<TCIDGroup>();
  try {
    extraGroup->SetAccountID(80);
    FAIL() << "256th group accepted";
  } catch (const EBugCheckError& e) {
    EXPECT_STREQ(e.what(), "BUGCHECK: Attempt to add > 255 groups to an account!");
  }
  EXPECT_EQ(account->GroupCount(), 255u);
  EXPECT_EQ(account->FindGroup(255)->ID(), 20255);
  extraGroup.reset();

  auto strangerZone = TCustomSysObject::Create<TCIDZone>();
  auto strangerGroup = TCustomSysObject::Create<TCIDGroup>();
  strangerZone->SetAccountID(81);
  strangerGroup->SetAccountID(81);
  struct Case {
    std::function<void()> add;
    const char* error;
  } cases[] = {
      {[&] { account->AddZone(strangerZone.get()); }, "BUGCHECK: Attempt to add other account zone!"},
      {[&] { account->AddGroup(strangerGroup.get()); }, "BUGCHECK: Attempt to add other account group!"},
  };
  for (const Case& c : cases) {
    try {
      c.add();
      FAIL() << c.error;
    } catch (const EBugCheckError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(strangerZone->Account(), nullptr);
}

TEST(CIDObjects, AnAccountFreesItsChildrenAndEachLeavesTheObjectList) {
  TSysObjectList list;
  std::vector<int32_t> deleted;
  list.OnAfterAction = [&](TCustomSysObject* object, TObjectAction action) {
    if (action == olaDeleted) deleted.push_back(object->ID());
  };
  auto add = [&](auto object) {
    auto* raw = object.get();
    list.Add(object);
    return raw;
  };
  auto* account = add(NewAccount(90));
  auto* keep = add(NewAccount(95));
  TCIDZone* zone1 = add(std::unique_ptr<TCIDZone>(NewZone(91, 90, 1)));
  TCIDZone* zone2 = add(std::unique_ptr<TCIDZone>(NewZone(92, 90, 2)));
  TCIDGroup* group = add(std::unique_ptr<TCIDGroup>(NewGroup(93, 90)));
  TCIDZone* otherZone = add(std::unique_ptr<TCIDZone>(NewZone(96, 95)));
  ASSERT_EQ(list.GetCount(), 6);
  ASSERT_EQ(account->ZoneCount(), 2u);

  EXPECT_EQ(list.Delete(account), 0);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.FindById(91), nullptr);
  EXPECT_EQ(list.FindById(92), nullptr);
  EXPECT_EQ(list.FindById(93), nullptr);
  EXPECT_EQ(list.FindById(96), otherZone);
  EXPECT_FALSE(Registered(CIDZones(), zone1));
  EXPECT_FALSE(Registered(CIDZones(), zone2));
  EXPECT_FALSE(Registered(CIDGroups(), group));
  EXPECT_EQ(deleted.size(), 4u);
  EXPECT_EQ(keep->ZoneCount(), 1u);

  // A zone freed on its own leaves its account first.
  EXPECT_EQ(list.Delete(otherZone), 1);
  EXPECT_EQ(keep->ZoneCount(), 0u);
  // Clearing the list frees an account and what it holds once each.
  add(std::unique_ptr<TCIDZone>(NewZone(97, 95)));
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(CIDObjects, StatusSections) {
  auto zone = TCustomSysObject::Create<TCIDZone>();
  auto group = TCustomSysObject::Create<TCIDGroup>();
  auto account = TCustomSysObject::Create<TCIDAccount>();
  auto channel = TCustomSysObject::Create<TCIDChannel>();
  int statusChanges = 0;
  for (TCustomSysObject* o : std::initializer_list<TCustomSysObject*>{zone.get(), group.get(), account.get(), channel.get()})
    o->RegisterStatusHandler([&](TCustomSysObject*, TObjectAction) { ++statusChanges; });
  auto readStatus = [](auto& o, const std::function<void(TBufferProtocol&)>& write) {
    TBufferProtocol b(16);
    write(b);
    b.SetPosition(0);
    o.ReadStatus(b, b.GetSize());
  };

  zone->SetState(3);
  EXPECT_EQ(statusChanges, 1);
  readStatus(*zone, [](TBufferProtocol& b) { b.WriteWord(3); });  // the current value
  EXPECT_EQ(statusChanges, 1);
  readStatus(*zone, [](TBufferProtocol& b) { b.WriteWord(0x8001); });
  EXPECT_EQ(statusChanges, 2);
  EXPECT_EQ(zone->State(), 0x8001);

  readStatus(*group, [](TBufferProtocol& b) {
    b.WriteByte(8);
    b.WriteByte(2);
  });
  EXPECT_EQ(statusChanges, 3);  // both bytes in one change
  EXPECT_EQ(group->Status(), 8);
  EXPECT_EQ(group->Status2(), 2);

  channel->SetState(3, "Waiting for receiver...");
  EXPECT_EQ(statusChanges, 4);
  channel->SetState(3, "Waiting for receiver...");
  EXPECT_EQ(statusChanges, 4);
  readStatus(*channel, [](TBufferProtocol& b) {
    b.WriteByte(4);
    b.WriteString("Receiver timeout");
  });
  EXPECT_EQ(statusChanges, 5);
  EXPECT_EQ(channel->State(), 4);
  EXPECT_EQ(channel->StateText(), "Receiver timeout");

  // A record without a status section: zones, groups and channels fall back
  // to their defaults, an account keeps its state.
  account->SetState(1);
  EXPECT_EQ(statusChanges, 6);
  auto loadWithoutStatus = [](auto& o) {
    TBufferProtocol record(64);
    o.SaveToBuffer(record);
    // Cut the status section off and mend the lengths.
    std::string bytes(reinterpret_cast<const char*>(record.Memory()), record.GetSize());
    TBufferProtocol status(16);
    o.WriteStatus(status);
    bytes.resize(bytes.size() - static_cast<size_t>(status.GetSize()) - 4);
    bytes += std::string(4, '\0');
    int32_t length = static_cast<int32_t>(bytes.size()) - 8;
    std::memcpy(&bytes[4], &length, 4);
    TBufferProtocol in(64);
    in.WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetPosition(0);
    o.LoadFromBuffer(in);
  };
  loadWithoutStatus(*zone);
  loadWithoutStatus(*group);
  loadWithoutStatus(*account);
  loadWithoutStatus(*channel);
  EXPECT_EQ(zone->State(), 0);
  EXPECT_EQ(group->Status(), 0);
  EXPECT_EQ(group->Status2(), 0);
  EXPECT_EQ(channel->State(), 0);
  EXPECT_EQ(channel->StateText(), "");
  EXPECT_EQ(account->State(), 1);
}

}  // namespace
