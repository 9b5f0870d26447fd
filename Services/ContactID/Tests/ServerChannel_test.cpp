#include "ServerChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReceiverWire.h"
#include "ScriptedReceiver.h"
#include "TestTickClock.h"

namespace {

using State = std::pair<int, std::string>;

// A receiver channel as the service runs it, with its states and journal
// entries recorded.
class ChannelRun {
 public:
  explicit ChannelRun(TChannelClock* clock) {
    channel = TCustomSysObject::CreateOwned<TServerChannel>();
    channel->SetID(40);
    channel->Clock = clock;
    channel->SetAckEvents(true);
    channel->SetReceiverTimeout(5);
    channel->OnServiceEvent = [this](int priority, uint16_t code, int32_t id, const std::string& t1,
                                     const std::string& t2) {
      EXPECT_EQ(id, 40);
      journal.push_back(std::to_string(code) + "/" + std::to_string(priority) + (t1.empty() ? "" : " " + t1) +
                        (t2.empty() ? "" : ": " + t2));
    };
    channel->OnCIDEvent = [this](TciMessage& m) {
      reports.push_back(m.Account);
      m.AckRequired = true;
    };
    channel->RegisterStatusHandler([this](TCustomSysObject*, TObjectAction) {
      states.push_back({channel->State(), channel->StateText()});
    });
  }

  // Passes of the work loop until the state is Wanted (bounded, real time:
  // connects and bytes travel through the kernel).
  bool PassUntil(int wanted) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      channel->ProcessChannel();
      if (channel->State() == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  bool PassUntilReports(size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reports.size() < n && std::chrono::steady_clock::now() < until) {
      channel->ProcessChannel();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reports.size() >= n;
  }

  std::unique_ptr<TServerChannel> channel;
  std::vector<State> states;
  std::vector<std::string> journal;
  std::vector<uint32_t> reports;
};

TEST(ServerChannel, StatesOfAReceiverThatConnectsGoesSilentReturnsAndDrops) {
  TTestTickClock clock;
  TTcpReceiver peer;
  ChannelRun run(&clock);
  run.channel->SetComType(TCIDChannel::kTCP);
  run.channel->SetComAddress(peer.Address());
  EXPECT_FALSE(run.channel->ProcessChannel());  // disabled: nothing happens
  EXPECT_EQ(run.channel->Channel(), nullptr);
  run.channel->SetEnabled(true);
  ASSERT_TRUE(run.PassUntil(TServerChannel::kOnline));
  EXPECT_EQ(run.states.front(), State(1, ""));
  EXPECT_EQ(run.states[1], State(2, peer.Address()));
  EXPECT_EQ(run.states[run.states.size() - 2], State(3, "Waiting for receiver..."));

  // Silent past the time-out.
  clock.Advance(4999);
  EXPECT_TRUE(run.channel->ProcessChannel());
  clock.Advance(1);
  EXPECT_FALSE(run.channel->ProcessChannel());
  EXPECT_EQ(run.states.back(), State(4, "Receiver timeout"));

  // Back with a heartbeat and a report, each acknowledged.
  peer.Send(cidwire::Heartbeat() + cidwire::Report(0x1234, 'E', 0x130, 1, 0x15));
  ASSERT_TRUE(run.PassUntil(TServerChannel::kOnline));
  ASSERT_TRUE(run.PassUntilReports(1));
  ASSERT_TRUE(peer.WaitForReceived(2, 10000));
  EXPECT_EQ(run.reports, (std::vector<uint32_t>{0x1234}));

  // The receiver drops the line: the error is the state and one journal entry.
  peer.Drop();
  ASSERT_TRUE(run.PassUntil(TServerChannel::kEnabled));
  EXPECT_EQ(run.states.back(), State(1, "Connection closed gracefully"));
  run.channel->ProcessChannel();  // within the retry interval: nothing new
  EXPECT_EQ(run.states.back(), State(1, "Connection closed gracefully"));
  clock.Advance(TServerChannel::kRetryInterval + 1);
  ASSERT_TRUE(run.PassUntil(TServerChannel::kOnline));
  ASSERT_TRUE(peer.WaitConnected(10000));  // the peer may accept after the handshake completed
  EXPECT_EQ(peer.Connections(), 2);

  EXPECT_EQ(run.journal, (std::vector<std::string>{"9300/0", "9301/0", "9300/0", "9301/0",
                                                   "11/2 Event receive error: Connection closed gracefully",
                                                   "9300/0"}));
  // Disabled: the connection goes, state 0.
  run.channel->SetEnabled(false);
  EXPECT_EQ(run.channel->Channel(), nullptr);
  EXPECT_EQ(run.states.back(), State(0, ""));
  EXPECT_EQ(run.journal.back(), "9301/0");
}

TEST(ServerChannel, SerialReceiverOverAPty) {
  TPtyReceiver peer;
  ChannelRun run(nullptr);
  run.channel->SetComType(TCIDChannel::kSerial);
  run.channel->SetComAddress("1/9600-8-N-1");
  run.channel->SerialPattern = peer.Pattern();
  run.channel->SetEnabled(true);
  ASSERT_TRUE(run.PassUntil(TServerChannel::kOnline));
  peer.Send(cidwire::Report(0x1234, 'R', 0x130, 1, 0x15));
  ASSERT_TRUE(run.PassUntilReports(1));
  ASSERT_TRUE(peer.WaitForReceived(1, 10000));
  EXPECT_EQ(run.reports, (std::vector<uint32_t>{0x1234}));
}

TEST(ServerChannel, BadTypeOrAddressSetsTheErrorStateAndTheNextChannelStillRuns) {
  TTestTickClock clock;
  TTcpReceiver peer;
  struct Case {
    uint8_t type;
    std::string address;
    std::string text;
  } cases[] = {
      {7, "1/9600-8-N-1", "BUGCHECK: Invalid channel type: 7"},
      {TCIDChannel::kTCP, "127.0.0.1:port", "'port' is not a valid integer value"},
      {TCIDChannel::kSerial, "COM1/9600-8-N-1", "'COM1' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ChannelRun bad(&clock);
    bad.channel->SetComType(c.type);
    bad.channel->SetComAddress(c.address);
    bad.channel->SetEnabled(true);
    ChannelRun good(&clock);
    good.channel->SetComType(TCIDChannel::kTCP);
    good.channel->SetComAddress(peer.Address());
    good.channel->SetEnabled(true);
    // The work loop's pass over both.
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(bad.channel->ProcessChannel());
      good.channel->ProcessChannel();
    }
    EXPECT_EQ(bad.channel->State(), TServerChannel::kEnabled);
    EXPECT_EQ(bad.channel->StateText(), c.text);
    EXPECT_EQ(bad.states.size(), 2u);  // enabled, then the reason once
    ASSERT_TRUE(good.PassUntil(TServerChannel::kOnline));
    peer.Drop();
  }
}

}  // namespace
