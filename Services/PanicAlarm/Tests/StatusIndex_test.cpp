// The queue's object index against std::map under a long mixed run of sets
// and erases (colliding keys and wrap-around of the probe runs included).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "StatusIndex.h"

TEST(StatusIndex, AgreesWithAMapUnderSetsAndErases) {
  TStatusIndex index;
  std::map<int32_t, uint32_t> model;
  std::mt19937 random(7);
  for (int step = 0; step < 200000; ++step) {
    // Few distinct keys, so that runs collide and erases shift them back.
    int32_t key = static_cast<int32_t>(random() % 300) * 64 - 5000;
    if (random() % 3 == 0) {
      index.Erase(key);
      model.erase(key);
    } else {
      index.Set(key, static_cast<uint32_t>(step));
      model[key] = static_cast<uint32_t>(step);
    }
    if (step % 1000 == 0) {
      ASSERT_EQ(index.Size(), model.size());
      for (int32_t k = -5000; k < 300 * 64 - 5000; k += 64) {
        uint32_t* v = index.Find(k);
        auto it = model.find(k);
        ASSERT_EQ(v != nullptr, it != model.end()) << k;
        if (v != nullptr) {
          ASSERT_EQ(*v, it->second) << k;
        }
      }
    }
  }
  index.Clear();
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(index.Find(-5000), nullptr);
}
