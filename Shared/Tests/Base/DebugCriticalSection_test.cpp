#include "DebugCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Clock.h"
#include "Ticks.h"

TEST(TicksTest, TimeoutSurvivesTheCounterWrap) {
  // Start 256 ms before the wrap; 1000 ms later is 744 ms after it.
  uint32_t start = 0xFFFFFF00u;
  auto elapsed_at = [&](uint32_t now) { return static_cast<uint32_t>(now - start) > 1000u; };
  EXPECT_FALSE(elapsed_at(744));
  EXPECT_TRUE(elapsed_at(745));
  plat::Clock::SetTickBase(0xFFFFFFF0u);
  uint32_t s = GetTickCount();
  EXPECT_FALSE(TimeoutElapsed(s, 60000));
  EXPECT_LT(TicksSince(s), 60000u);
}

TEST(DebugCriticalSectionTest, ReportsWaitAcquireReleaseInOrder) {
  TDebugCriticalSection cs;
  std::vector<std::pair<int, std::string>> events;
  cs.OnDebug = [&](int kind, const std::string& name, uint32_t, int32_t) { events.emplace_back(kind, name); };
  cs.Enter("list");
  cs.Enter("again");  // recursive on one thread
  cs.Leave("again");
  cs.Leave("list");
  std::vector<std::pair<int, std::string>> want = {
      {0, "list"}, {1, "list"}, {0, "again"}, {1, "again"}, {2, "again"}, {2, "list"}};
  EXPECT_EQ(events, want);
}

TEST(DebugCriticalSectionTest, SerializesThreads) {
  TDebugCriticalSection cs;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        TCriticalSectionLock lock(cs);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(cs.Waiting(), 0);
}
