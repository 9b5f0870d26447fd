// A monitor's event queue: a newer status of an object replaces the older one
// still queued; alarms and other events keep their number and order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientEventQueue.h"

namespace {

std::shared_ptr<const std::string> S(const std::string& data) { return std::make_shared<const std::string>(data); }

// Everything queued, as "kind:data".
std::vector<std::string> Drain(TClientEventQueue& queue) {
  std::vector<std::string> out;
  TClientEvent e;
  while (queue.Pop(e)) out.push_back(std::to_string(e.Kind) + ":" + e.Data);
  EXPECT_FALSE(queue.NotEmpty());
  return out;
}

}  // namespace

TEST(ClientEventQueue, NewerStatusReplacesTheQueuedOneAndGoesToTheBack) {
  TClientEventQueue q;
  int pushes = 0;
  q.SetOnPush([&] { ++pushes; });
  q.PushObjectStatus(7, S("a1"));
  q.PushObjectStatus(8, S("b1"));
  q.Push(ceAlarm, "Fire");
  q.PushObjectStatus(7, S("a2"));
  q.Push(ceMessage, "hi");
  q.PushObjectStatus(7, S("a3"));
  q.Push(ceAlarm, "Gas");
  EXPECT_EQ(pushes, 7);
  EXPECT_EQ(q.Size(), 5u);
  // The status that was delivered is never ahead of an event queued before it.
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"207:b1", "201:Fire", "206:hi", "207:a3", "201:Gas"}));
}

TEST(ClientEventQueue, AMonitorThatNeverPollsHoldsOneStatusPerObject) {
  TClientEventQueue q;
  for (int i = 0; i < 100000; ++i) {
    q.PushObjectStatus(i % 10, S(std::to_string(i)));
    if (i % 20000 == 0) q.Push(ceAlarm, "A" + std::to_string(i));
  }
  EXPECT_EQ(q.Size(), 15u);
  std::vector<std::string> got = Drain(q);
  std::vector<std::string> want = {"201:A0", "201:A20000", "201:A40000", "201:A60000", "201:A80000"};
  for (int i = 99990; i < 100000; ++i) want.push_back("207:" + std::to_string(i));
  EXPECT_EQ(got, want);
}

TEST(ClientEventQueue, PopAndRemoveKindKeepTheReplacementExact) {
  TClientEventQueue q;
  q.PushObjectStatus(1, S("x1"));
  q.Push(ceAlarm, "A");
  TClientEvent e;
  ASSERT_TRUE(q.Pop(e));
  EXPECT_EQ(e.Data, "x1");
  // Taken off already: the next status of object 1 replaces nothing.
  q.PushObjectStatus(1, S("x2"));
  q.PushObjectStatus(2, S("y1"));
  q.PushObjectStatus(1, S("x3"));
  EXPECT_EQ(q.RemoveKind(ceAlarm), 1u);
  q.PushObjectStatus(2, S("y2"));
  q.Push(ceSettingsChanged);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"207:x3", "207:y2", "203:"}));
  // Empty again, and usable.
  q.PushObjectStatus(1, S("x4"));
  EXPECT_TRUE(q.NotEmpty());
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"207:x4"}));
}

TEST(ClientEventQueue, ALongQueueOfManyObjectsReplacesExactly) {
  // Long enough to be indexed: 500 objects, every third one changes again,
  // with a message between the rounds.
  TClientEventQueue q;
  for (int id = 0; id < 500; ++id) q.PushObjectStatus(id * 7919, S("first" + std::to_string(id)));
  q.Push(ceMessage, "between");
  for (int id = 0; id < 500; id += 3) q.PushObjectStatus(id * 7919, S("second" + std::to_string(id)));
  std::vector<std::string> want;
  for (int id = 0; id < 500; ++id)
    if (id % 3 != 0) want.push_back("207:first" + std::to_string(id));
  want.push_back("206:between");
  for (int id = 0; id < 500; id += 3) want.push_back("207:second" + std::to_string(id));
  EXPECT_EQ(q.Size(), want.size());
  EXPECT_EQ(Drain(q), want);
}

TEST(ClientEventQueue, AStatusQueuedAsAPlainEventIsKeptAsItIs) {
  TClientEventQueue q;
  q.Push(ceObjectStatus, "plain");  // QueueToClients: no object to merge by
  q.PushObjectStatus(0, S("z1"));
  q.PushObjectStatus(0, S("z2"));
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"207:plain", "207:z2"}));
}
