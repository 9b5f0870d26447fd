// The event server's worker pool: it grows while every worker is blocked in
// a hook and, once idle for its time on plat::Clock, shrinks back to its base;
// a favoured connection's strand goes ahead of the others waiting for it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Clock.h"
#include "EventServer.h"
#include "Socket.h"

using namespace plat;

namespace {

// Waits (real time, bounded) until cond holds.
template <class F>
bool WaitUntil(std::mutex& mu, std::condition_variable& cv, F cond) {
  std::unique_lock<std::mutex> lock(mu);
  return cv.wait_for(lock, std::chrono::seconds(20), cond);
}

// Polls a value that has no condition of its own, in real time, bounded.
template <class F>
bool Becomes(F cond) {
  for (int i = 0; i < 4000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

class EventServerPool : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::SetSpeed(100);  // the 30 s idle time passes in 300 ms
    server.io_threads = 1;
    server.min_workers = 2;
    server.max_workers = 6;
    server.on_line = [this](EventConnection& c, const std::string&) {
      std::unique_lock<std::mutex> lock(mu);
      ++inside;
      cv.notify_all();
      cv.wait(lock, [this] { return open; });
      --inside;
      cv.notify_all();
      c.WriteLine("done");
    };
    server.Start("127.0.0.1", 0);
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(mu);
      open = true;
    }
    cv.notify_all();
    server.Stop();
    Clock::SetSpeed(1);
  }
  // Runs one blocking line on each of n new connections at once; returns
  // when all n are inside the hook.
  void BlockOn(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      clients.push_back(Socket::Connect("127.0.0.1", server.Port(), 2000));
      clients.back().SendAll("x\n", 2);
    }
    ASSERT_TRUE(WaitUntil(mu, cv, [&] { return inside == n; }));
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu);
      open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitUntil(mu, cv, [&] { return inside == 0; }));
    std::lock_guard<std::mutex> lock(mu);
    open = false;
  }

  EventServer server;
  std::mutex mu;
  std::condition_variable cv;
  size_t inside = 0;  // guarded by mu
  bool open = false;  // guarded by mu
  std::vector<Socket> clients;
};

}  // namespace

TEST_F(EventServerPool, GrowsWhileBlockedAndShrinksBackWhenIdle) {
  EXPECT_EQ(server.WorkerCount(), 2u);
  BlockOn(6);
  EXPECT_EQ(server.WorkerCount(), 6u);
  Release();
  EXPECT_TRUE(Becomes([&] { return server.WorkerCount() == 2u; })) << server.WorkerCount();
  // Idle far beyond its time, the base stays.
  Clock::SleepMs(3 * server.idle_worker_ms);
  EXPECT_EQ(server.WorkerCount(), 2u);
  // And the pool grows again when it must.
  BlockOn(4);
  EXPECT_EQ(server.WorkerCount(), 4u);
  Release();
  EXPECT_TRUE(Becomes([&] { return server.WorkerCount() == 2u; })) << server.WorkerCount();
}

// Stop() while the hooks of many connections end: the workers finish those
// connections and hand them to their loop for closing as the loops wind
// down. Under the sanitizer this caught a worker using a loop already freed.
TEST(EventServerStop, WhileHooksEndLeavesNothingFreedInUse) {
  Clock::SetSpeed(100);  // the loops look at ended connections every real millisecond
  for (int round = 0; round < 300; ++round) {
    std::mutex mu;
    std::condition_variable cv;
    size_t inside = 0;
    bool open = false;
    EventServer server;
    server.io_threads = 2;
    server.min_workers = 8;
    server.on_line = [&](EventConnection& c, const std::string&) {
      std::unique_lock<std::mutex> lock(mu);
      ++inside;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      c.WriteLine("done");
    };
    server.Start("127.0.0.1", 0);
    std::vector<Socket> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(Socket::Connect("127.0.0.1", server.Port(), 2000));
      clients.back().SendAll("x\n", 2);
    }
    ASSERT_TRUE(WaitUntil(mu, cv, [&] { return inside == 8; }));
    {
      std::lock_guard<std::mutex> lock(mu);
      open = true;
    }
    cv.notify_all();
    server.Stop();
    EXPECT_EQ(server.ConnectionCount(), 0u);
  }
  Clock::SetSpeed(1);
}

// One worker, blocked; routine lines of three connections wait for it, then
// a new (favoured) connection's line: that one runs first once the worker is
// free, the others after it in their order.
TEST(EventServerFavoured, ANewConnectionRunsAheadOfTheQueuedOnes) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> ran;  // guarded by mu
  bool blocked = false, open = false;
  EventServer server;
  server.io_threads = 1;
  server.min_workers = 1;
  server.max_workers = 1;
  server.favour_new = true;
  server.on_line = [&](EventConnection& c, const std::string& line) {
    std::unique_lock<std::mutex> lock(mu);
    if (line == "off") c.SetFavoured(false);
    if (line == "block") {
      blocked = true;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    }
    ran.push_back(line);
    cv.notify_all();
  };
  server.Start("127.0.0.1", 0);
  std::vector<Socket> routine;
  for (int i = 0; i < 3; ++i) {
    routine.push_back(Socket::Connect("127.0.0.1", server.Port(), 2000));
    routine.back().SendAll("off\n", 4);
  }
  ASSERT_TRUE(WaitUntil(mu, cv, [&] { return ran.size() == 3; }));
  Socket blocker = Socket::Connect("127.0.0.1", server.Port(), 2000);
  blocker.SendAll("block\n", 6);
  ASSERT_TRUE(WaitUntil(mu, cv, [&] { return blocked; }));
  for (int i = 0; i < 3; ++i) {
    std::string line = "r" + std::to_string(i) + "\n";
    routine[static_cast<size_t>(i)].SendAll(line.data(), line.size());
    ASSERT_TRUE(Becomes([&] { return server.QueuedJobs() == static_cast<size_t>(i) + 1; }));
  }
  Socket newcomer = Socket::Connect("127.0.0.1", server.Port(), 2000);
  newcomer.SendAll("new\n", 4);
  ASSERT_TRUE(Becomes([&] { return server.QueuedJobs() == 4; }));
  {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitUntil(mu, cv, [&] { return ran.size() == 8; }));
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(ran, (std::vector<std::string>{"off", "off", "off", "block", "new", "r0", "r1", "r2"}));
  }
  server.Stop();
}
