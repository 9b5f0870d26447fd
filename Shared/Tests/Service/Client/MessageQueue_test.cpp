/*
 * Tests TMessageQueue's delivery rules. Messages posted from another thread wait until Pump runs
 * on the owning thread, and they arrive in posting order. Pump on a thread the queue is not bound
 * to throws EBugCheckError until BindToCurrentThread moves the binding. A message posted from
 * inside the handler waits for the next Pump. A timer fires once, after its deadline, and a killed
 * timer never fires.
 */
#include "MessageQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Clock.h"
#include "Exceptions.h"

namespace {

// seen is declared before queue, so the vector already exists when the handler that appends to it
// is stored.
struct Recorder {
  std::vector<TQueuedMessage> seen;
  TMessageQueue queue{[this](const TQueuedMessage& m) { seen.push_back(m); }};
};

TEST(MessageQueueTest, MessagesFromOtherThreadsRunOnTheOwnerInOrder) {
  Recorder r;
  std::thread other([&] {
    for (uintptr_t i = 0; i < 100; ++i) r.queue.Post(1025, i);
  });
  other.join();
  EXPECT_EQ(r.queue.Pending(), 100u);
  // Pump returns the number of messages it handled. All 100 were posted before this call, so one
  // pass takes them all.
  EXPECT_EQ(r.queue.Pump(), 100);
  ASSERT_EQ(r.seen.size(), 100u);
  for (uintptr_t i = 0; i < 100; ++i) EXPECT_EQ(r.seen[i].WParam, i);
}

TEST(MessageQueueTest, PumpOnAnotherThreadIsRefused) {
  Recorder r;
  r.queue.Post(1);
  // The queue is bound to the thread that built it (the test thread), so a Pump on other must
  // throw.
  std::thread other([&] { EXPECT_THROW(r.queue.Pump(), EBugCheckError); });
  other.join();
  // Rebound, the other thread may pump.
  std::thread owner([&] {
    r.queue.BindToCurrentThread();
    EXPECT_EQ(r.queue.Pump(), 1);
  });
  owner.join();
}

TEST(MessageQueueTest, AHandlerThatPostsAgainDoesNotKeepOnePassGoing) {
  int calls = 0;
  TMessageQueue* self = nullptr;
  TMessageQueue queue([&](const TQueuedMessage&) {
    ++calls;
    self->Post(1);
  });
  self = &queue;
  queue.Post(1);
  // Each Pump handles only what was queued when it began. The handler's own post is left for the
  // next call, which posts one again, so calls ends at 2.
  EXPECT_EQ(queue.Pump(), 1);
  EXPECT_EQ(queue.Pump(), 1);
  EXPECT_EQ(calls, 2);
}

TEST(MessageQueueTest, TimerFiresOnceAfterItsDeadline) {
  plat::Clock::SetSpeed(10);
  Recorder r;
  r.queue.SetTimer(7, 500);
  EXPECT_TRUE(r.queue.TimerRunning(7));
  // Nothing is due before the deadline, so the timer delivers nothing yet.
  EXPECT_EQ(r.queue.Pump(), 0);
  uint64_t start = plat::Clock::Milliseconds();
  while (r.seen.empty() && plat::Clock::Milliseconds() - start < 5000) {
    r.queue.Wait(1000);
    r.queue.Pump();
  }
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].Msg, kMsgTimer);
  EXPECT_EQ(r.seen[0].WParam, 7u);
  // The bound is 490 rather than 500, leaving 10 clock ms of slack.
  EXPECT_GE(plat::Clock::Milliseconds() - start, 490u);
  // The timer fires only once: it is no longer running, and another 600 ms bring nothing.
  EXPECT_FALSE(r.queue.TimerRunning(7));
  plat::Clock::SleepMs(600);
  EXPECT_EQ(r.queue.Pump(), 0);

  r.queue.SetTimer(8, 100);
  r.queue.KillTimer(8);
  plat::Clock::SleepMs(200);
  EXPECT_EQ(r.queue.Pump(), 0);
  plat::Clock::SetSpeed(1);
}

}  // namespace
