// The plan cache: what it keeps, what it reads again, which version GetSettings
// reports and who is told of a change.
#include <gtest/gtest.h>

#include <map>

#include "Area.h"
#include "ClientEvent.h"
#include "PanicHarness.h"

namespace {

// Areas 1..20 with version 10 + ID; every read is counted.
class DrawingCacheTest : public ::testing::Test {
 protected:
  DrawingCacheTest() : h(TestName(), false, false) {
    cache = std::make_unique<TDrawingCache>(h.services, *h.connections, [this](int32_t id) {
      std::optional<TDrawingCache::TDrawing> d;
      ++reads[id];
      if (id < 1 || id > 20) return d;
      d = TDrawingCache::TDrawing{versions.count(id) ? versions[id] : 10 + id,
                                  std::make_shared<const std::string>("plan " + std::to_string(id))};
      return d;
    });
  }
  TArea& AddArea(int32_t id) {
    auto a = TCustomSysObject::Create<TArea>();
    a->SetID(id);
    TArea* raw = a.get();
    h.list.Add(a);
    return *raw;
  }

  TPanicHarness h;
  std::unique_ptr<TDrawingCache> cache;
  std::map<int32_t, int> reads;
  std::map<int32_t, int32_t> versions;
};

}  // namespace

TEST_F(DrawingCacheTest, KeepsTheTwelveMostRecentlyUsed) {
  for (int32_t id = 1; id <= 13; ++id) cache->GetAreaDrawing(id);
  EXPECT_EQ(cache->CachedAreas().size(), TDrawingCache::kCapacity);
  cache->GetAreaDrawing(1);  // aged out: read again
  EXPECT_EQ(reads[1], 2);
  // Used again, 1 is at the front: seven new areas push out the oldest others.
  cache->GetAreaDrawing(1);
  for (int32_t id = 14; id <= 20; ++id) cache->GetAreaDrawing(id);
  EXPECT_EQ(reads[1], 2);
  EXPECT_EQ(cache->CachedAreas().front(), 20);
  EXPECT_EQ(cache->CachedAreas().back(), 10);
  // An area without a row is not cached.
  EXPECT_FALSE(cache->GetAreaDrawing(99));
  EXPECT_FALSE(cache->GetAreaDrawing(99));
  EXPECT_EQ(reads[99], 2);
}

TEST_F(DrawingCacheTest, ReportedVersionIsThatOfThePlanSent) {
  AddArea(3);
  AddArea(4);
  h.AddDepartment(900, {501, 4, 3});
  h.AddDepartment(901, {501});
  cache->SetClientsDrawingAreaId(3);
  struct {
    Variant Department;
    int32_t Version;
    const char* Plan;
  } cases[] = {
      {Variant::Null(), 13, "plan 3"},       // the clients drawing area
      {Variant(int32_t{900}), 14, "plan 4"},  // the department's first area member
      {Variant(int32_t{901}), -1, nullptr},   // no area member
      {Variant(int32_t{902}), -1, nullptr},   // no such department
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache->GetDrawingVersion(c.Department), c.Version);
    auto plan = cache->GetDrawing(c.Department);
    if (c.Plan) {
      ASSERT_TRUE(plan);
      EXPECT_EQ(*plan->Bytes, c.Plan);
      EXPECT_EQ(plan->Version, c.Version);
    } else {
      EXPECT_FALSE(plan);
    }
  }
}

TEST_F(DrawingCacheTest, AreaChangesReloadOnlyANewVersionAndTellTheWatchers) {
  AddArea(3);
  h.AddStation(501, 1, Variant(int32_t{900}));
  h.AddStation(502, 2, Variant(int32_t{901}));
  h.AddDepartment(900, {3});
  h.AddDepartment(901, {});
  cache->SetClientsDrawingAreaId(3);
  cache->SetClientsDrawingAreaId(3);  // the same value: nothing happens
  EXPECT_EQ(reads[3], 1);
  h.Start();
  auto watcher = h.Connect("1");
  auto other = h.Connect("2");
  auto held = cache->GetAreaDrawing(3)->Bytes;

  cache->AreaChanged(3, 13);  // a new name, the same drawing version
  EXPECT_EQ(reads[3], 1);
  EXPECT_EQ(watcher->Expect(204, "Poll"), "Ok");
  EXPECT_EQ(other->Expect(200, "Poll"), "Ok");

  versions[3] = 14;
  cache->AreaChanged(3, 14);
  EXPECT_EQ(reads[3], 2);
  EXPECT_EQ(cache->GetDrawingVersion(Variant(int32_t{900})), 14);
  EXPECT_EQ(*held, "plan 3");  // bytes being sent stay valid
  cache->AreaDeleted(3);
  EXPECT_TRUE(cache->CachedAreas().empty());
}

TEST(DrawingCacheDatabase, ReadsSysAreas) {
  TPanicHarness h(TestName(), false, false);
  h.Exec("INSERT INTO SYS_AREAS (OBJECT_ID, DRAWING_DATA, DRAWING_VERSION) VALUES (7, 'abc', 5)");
  h.Exec("INSERT INTO SYS_AREAS (OBJECT_ID, DRAWING_DATA, DRAWING_VERSION) VALUES (8, NULL, 2)");
  auto plan = h.drawings->GetAreaDrawing(7);
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan->Bytes, "abc");
  EXPECT_EQ(plan->Version, 5);
  auto empty = h.drawings->GetAreaDrawing(8);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty->Bytes, "");
  EXPECT_FALSE(h.drawings->GetAreaDrawing(9));
}
