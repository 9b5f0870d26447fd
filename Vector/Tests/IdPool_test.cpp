#include "IdPool.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

void Fill(TIdPool& p, std::vector<std::pair<int32_t, int32_t>> ranges) {
  for (auto [first, last] : ranges)
    for (int64_t id = first; id <= last; ++id) p.Use(id);
}

}  // namespace

TEST(IdPoolTest, NextIdTakesTheSmallestFreeIdentifier) {
  struct Case { std::vector<std::pair<int32_t, int32_t>> before; int32_t next; std::vector<int32_t> after; };
  const Case cases[] = {
      {{}, 1, {1, 1}},
      {{{1, 3}, {5, 9}}, 4, {1, 9}},
      {{{3, 4}}, 1, {1, 1, 3, 4}},
      {{{2, 4}}, 1, {1, 4}},
      {{{1, 1}, {4, 4}}, 2, {1, 2, 4, 4}},
  };
  for (const Case& c : cases) {
    TIdPool p;
    Fill(p, c.before);
    EXPECT_EQ(p.NextId(), c.next);
    EXPECT_EQ(p.Bounds(), c.after);
  }
}

TEST(IdPoolTest, UseAndReleaseKeepRangesMergedAndSplit) {
  TIdPool p;
  Fill(p, {{1, 9}});
  EXPECT_TRUE(p.Release(5));
  EXPECT_EQ(p.Bounds(), (std::vector<int32_t>{1, 4, 6, 9}));
  EXPECT_FALSE(p.Release(5));
  EXPECT_FALSE(p.IsUsed(5));
  EXPECT_TRUE(p.IsUsed(6));
  EXPECT_TRUE(p.Use(5));
  EXPECT_EQ(p.Bounds(), (std::vector<int32_t>{1, 9}));
  EXPECT_FALSE(p.Use(5));
  EXPECT_TRUE(p.Release(1));
  EXPECT_TRUE(p.Release(9));
  EXPECT_EQ(p.Bounds(), (std::vector<int32_t>{2, 8}));
  EXPECT_TRUE(p.Use(20));
  EXPECT_TRUE(p.Use(10));
  EXPECT_TRUE(p.Use(9));
  EXPECT_EQ(p.Bounds(), (std::vector<int32_t>{2, 10, 20, 20}));

  TIdPool single;
  single.Use(1);
  EXPECT_TRUE(single.Release(1));
  EXPECT_TRUE(single.Bounds().empty());
}

TEST(IdPoolTest, IdentifiersOutsideTheRangeAreNeverUsed) {
  TIdPool p;
  for (int64_t id : {int64_t{0}, int64_t{-1}, int64_t{-5}, int64_t{INT32_MIN}, int64_t{INT32_MAX} + 1,
                     int64_t{1} << 40}) {
    EXPECT_FALSE(p.Use(id)) << id;
    EXPECT_FALSE(p.IsUsed(id)) << id;
    EXPECT_FALSE(p.Release(id)) << id;
  }
  EXPECT_TRUE(p.Bounds().empty());
  // A negative identifier from a document must not disturb the order that
  // NextId relies on.
  EXPECT_EQ(p.NextId(), 1);
  EXPECT_EQ(p.NextId(), 2);

  // The largest identifier can be used; the pool never wraps past it.
  TIdPool top;
  EXPECT_TRUE(top.Use(INT32_MAX));
  EXPECT_TRUE(top.Use(INT32_MAX - 1));
  EXPECT_TRUE(top.IsUsed(INT32_MAX));
  EXPECT_EQ(top.NextId(), 1);
  EXPECT_TRUE(top.Release(INT32_MAX));
  EXPECT_TRUE(top.Use(INT32_MAX));
}
