#include <gtest/gtest.h>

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
