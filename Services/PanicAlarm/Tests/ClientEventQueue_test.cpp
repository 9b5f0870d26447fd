// A monitor's event queue: every event is kept, in order; dropping one kind
// (a cleared alarm) keeps the others and their order; a bad kind queues
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientEventQueue.h"
#include "Exceptions.h"

namespace {

// Everything queued, as "kind:data".
std::vector<std::string> Drain(TClientEventQueue& queue) {
  std::vector<std::string> out;
  TClientEvent e;
  while (queue.Pop(e)) out.push_back(std::to_string(e.Kind) + ":" + e.Data);
  EXPECT_FALSE(queue.NotEmpty());
  return out;
}

}  // namespace

TEST(ClientEventQueue, KeepsEveryEventInOrderAndDropsOneKindExactly) {
  TClientEventQueue q;
  int pushes = 0;
  q.SetOnPush([&] { ++pushes; });
  EXPECT_FALSE(q.NotEmpty());
  q.Push(ceAlarm, "Fire");
  q.Push(ceMessage, "hi");
  q.Push(ceObjectStatus, "plain");  // queued as it is, like any other event
  q.Push(ceAlarm, "Gas");
  q.Push(ceSettingsChanged);
  EXPECT_EQ(pushes, 5);
  EXPECT_TRUE(q.NotEmpty());
  EXPECT_EQ(q.Size(), 5u);

  EXPECT_EQ(q.RemoveKind(ceAlarm), 2u);
  EXPECT_EQ(q.RemoveKind(ceAlarm), 0u);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"206:hi", "207:plain", "203:"}));

  // Dropping the only kind left empties it.
  q.Push(ceAlarm, "A");
  EXPECT_EQ(q.RemoveKind(ceAlarm), 1u);
  EXPECT_FALSE(q.NotEmpty());
  // Empty again, and usable.
  q.Push(ceServerDisconnect);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"205:"}));
}

TEST(ClientEventQueue, AKindPollCannotAnswerQueuesNothing) {
  TClientEventQueue q;
  int pushes = 0;
  q.SetOnPush([&] { ++pushes; });
  for (uint8_t kind : {uint8_t{0}, uint8_t{200}, uint8_t{202}, uint8_t{208}})
    EXPECT_THROW(q.Push(kind, "x"), EBugCheckError) << int(kind);
  EXPECT_EQ(pushes, 0);
  EXPECT_FALSE(q.NotEmpty());
}
