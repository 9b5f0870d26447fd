#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Hex.h"
#include "ObjectStore.h"

TEST(ObjectStore, FixtureRecordsRoundTripAsMultiStream) {
  ObjectStore store;
  store.LoadFixtureText(
      "# comment\n\n"
      "object id=8 owner=8 type=Service name=\"Panic alarm\"\r\n"
      "object id=100 owner=0 type=Area name=Hall custom=0000FFFFFFFF status=\n");
  ASSERT_EQ(store.Count(), 2u);
  TBufferProtocol multi(64);
  store.WriteMultiStream(multi);
  multi.SetPosition(0);
  ObjectStore copy;
  copy.ApplyMultiStream(multi);
  EXPECT_EQ(multi.Remaining(), 0);
  StoredObject service;
  ASSERT_TRUE(copy.Find(8, service));
  EXPECT_EQ(service.name, "Panic alarm");
  EXPECT_EQ(service.type, "Service");
  EXPECT_EQ(service.owner, 8);
  // An empty service section: versions, build date, info text and time, no config block.
  EXPECT_EQ(ToHex(service.custom), "0000" "0000" "0000000000000000" "00000000" "0000000000000000" "00000000");
  StoredObject area;
  ASSERT_TRUE(copy.Find(100, area));
  EXPECT_EQ(ToHex(area.custom), "0000FFFFFFFF");

  // Action entries: change (1), add (4), delete (6).
  TBufferProtocol actions(64);
  actions.WriteByte(6);
  actions.WriteInteger(100);
  actions.SetPosition(0);
  copy.ApplyAction(actions);
  EXPECT_FALSE(copy.Find(100, area));
  EXPECT_TRUE(copy.SetStatus(8, {1, 2}));
  EXPECT_FALSE(copy.SetStatus(555, {1}));
}

TEST(ObjectStore, MalformedInputIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"objekt id=1 owner=1 type=Service", "line 1: expected 'object'"},
      {"\nobject id=x owner=1 type=Service", "line 2: bad id"},
      {"object id=1 owner=300 type=Service", "line 1: bad owner"},
      {"object id=1 owner=1", "line 1: missing type"},
      {"object id=1 owner=1 type=A name=\"open", "line 1: unterminated quote"},
      {"object id=1 owner=1 type=A custom=ABC", "line 1: Odd number of hex digits"},
  };
  for (const Case& c : cases) {
    ObjectStore store;
    try {
      store.LoadFixtureText(c.text);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // Entries from a peer: unknown action, a record longer than its buffer.
  ObjectStore store;
  TBufferProtocol bad(32);
  bad.WriteByte(9);
  bad.SetPosition(0);
  EXPECT_THROW(store.ApplyAction(bad), std::runtime_error);
  TBufferProtocol cut(32);
  cut.WriteByte(4);
  cut.WriteInteger(7);
  cut.WriteInteger(1000);
  cut.SetPosition(0);
  EXPECT_THROW(store.ApplyAction(cut), EBufferError);
  EXPECT_EQ(store.Count(), 0u);
}

// A store kept in a file gives back, after a restart on the same fixture,
// the objects the services added, changed (status too) and deleted.
TEST(ObjectStore, KeptObjectsSurviveARestart) {
  const std::string fixture =
      "object id=8 owner=8 type=Service name=\"Panic alarm\"\n"
      "object id=1 owner=0 type=Area name=Site custom=0000FFFFFFFF\n"
      "object id=2 owner=0 type=Area name=Hall custom=0000FFFFFFFF\n";
  const std::string path = ::testing::TempDir() + "objectstore-kept-" + std::to_string(getpid());
  std::remove(path.c_str());
  {
    ObjectStore store;
    store.LoadFixtureText(fixture);
    store.KeepIn(path);
    // The records as a service sends them.
    ObjectStore sent;
    sent.LoadFixtureText(
        "object id=1001 owner=8 type=LightClient name=\"Station 2\" custom=0102\n"
        "object id=1 owner=0 type=Area name=\"Site (renamed)\" custom=0000FFFFFFFF\n");
    StoredObject station, site;
    ASSERT_TRUE(sent.Find(1001, station));
    ASSERT_TRUE(sent.Find(1, site));
    TBufferProtocol actions(256);
    actions.WriteInteger(3);
    actions.WriteByte(4);
    ObjectStore::WriteRecord(station, actions);
    actions.WriteByte(1);
    ObjectStore::WriteRecord(site, actions);
    actions.WriteByte(6);
    actions.WriteInteger(2);
    actions.SetPosition(0);
    store.ApplyMultiStream(actions);
    ASSERT_TRUE(store.SetStatus(1001, {7, 7}));
  }
  ObjectStore restarted;
  restarted.LoadFixtureText(fixture + "object id=9 owner=9 type=Service name=\"New in the fixture\"\n");
  restarted.KeepIn(path);
  StoredObject o;
  ASSERT_TRUE(restarted.Find(1001, o));
  EXPECT_EQ(o.name, "Station 2");
  EXPECT_EQ(ToHex(o.custom), "0102");
  EXPECT_EQ(ToHex(o.status), "0707");
  ASSERT_TRUE(restarted.Find(1, o));
  EXPECT_EQ(o.name, "Site (renamed)");
  EXPECT_FALSE(restarted.Find(2, o));
  EXPECT_TRUE(restarted.Find(9, o));
  EXPECT_EQ(restarted.Count(), 4u);

  // A damaged state is an error, never a silently empty list.
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "garbage";
  }
  ObjectStore damaged;
  EXPECT_THROW(damaged.KeepIn(path), std::runtime_error);
  std::remove(path.c_str());
}

// An event's batch whose last entry is cut short: the entries before it are
// applied and kept in the state file, and the error is raised.
TEST(ObjectStore, BatchWithATruncatedEntryKeepsWhatCameBefore) {
  const std::string fixture =
      "object id=1 owner=0 type=Area name=Site custom=0000FFFFFFFF\n"
      "object id=2 owner=0 type=Area name=Hall custom=0000FFFFFFFF\n";
  const std::string path = ::testing::TempDir() + "objectstore-batch-" + std::to_string(getpid());
  std::remove(path.c_str());
  {
    ObjectStore store;
    store.LoadFixtureText(fixture);
    store.KeepIn(path);

    TBufferProtocol statuses(64);
    statuses.WriteInteger(1);
    statuses.WriteInteger(2);
    statuses.WriteByte(5);
    statuses.WriteByte(6);
    statuses.WriteInteger(2);
    statuses.WriteInteger(100);  // claims more bytes than follow
    statuses.WriteByte(1);
    statuses.SetPosition(0);
    EXPECT_THROW(store.ApplyStatuses(statuses), EBufferError);

    TBufferProtocol actions(64);
    actions.WriteByte(6);
    actions.WriteInteger(2);
    actions.WriteByte(6);  // a delete without its ID
    actions.SetPosition(0);
    EXPECT_THROW(store.ApplyActions(actions), EBufferError);
  }
  ObjectStore restarted;
  restarted.LoadFixtureText(fixture);
  restarted.KeepIn(path);
  StoredObject o;
  ASSERT_TRUE(restarted.Find(1, o));
  EXPECT_EQ(ToHex(o.status), "0506");
  EXPECT_FALSE(restarted.Find(2, o));
  std::remove(path.c_str());
}
