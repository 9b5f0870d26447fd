#include "Receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ReceiverWire.h"
#include "ScriptedReceiver.h"
#include "SerialChannel.h"
#include "SurGardCID.h"
#include "TCPChannel.h"
#include "TestTickClock.h"

namespace {

constexpr uint16_t kRefused = 0x2222;
const std::string kA = cidwire::Report(0x1111, 'E', 0x130, 1, 3);
const std::string kRefusedReport = cidwire::Report(kRefused, 'E', 0x130, 1, 1);
const std::string kB = cidwire::Report(0x3333, 'R', 0x130, 1, 3);

// The report handler of a service: accepts every report except those of
// the refused account while the store is "down"; notes for each report how
// many acknowledgement bytes the receiver had by then.
struct Handler {
  bool storeDown = true;
  std::vector<uint32_t> accounts;
  std::vector<size_t> acksBefore;
  TScriptedReceiver* peer = nullptr;

  void operator()(TciMessage& m) {
    accounts.push_back(m.Account);
    if (peer != nullptr) acksBefore.push_back(peer->ReceivedCount());
    m.AckRequired = !(storeDown && m.Account == kRefused);
  }
};

std::string Bytes(const std::vector<TReceivedByte>& received) {
  std::string out;
  for (const TReceivedByte& r : received) out.push_back(static_cast<char>(r.byte));
  return out;
}

class InProcess : public ::testing::Test {
 protected:
  InProcess() : peer(clock), receiver(std::make_unique<TcspSurGardCID>(&clock), peer.Channel(), &clock) {
    receiver.Timeout = 30000;
    receiver.SendAck = true;
    handler.peer = &peer;
    receiver.OnMessage = [this](TciMessage& m) { handler(m); };
  }

  TTestTickClock clock;
  TInProcessReceiver peer;
  TReceiver receiver;
  Handler handler;
};

TEST_F(InProcess, EachAcceptedFrameIsAcknowledgedBeforeTheNextIsRead) {
  peer.Send(kA + kRefusedReport + kB);
  receiver.Poll();
  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{0x1111, kRefused, 0x3333}));
  // A's acknowledgement was out before the refused report was looked at.
  EXPECT_EQ(handler.acksBefore, (std::vector<size_t>{0, 1, 1}));
  EXPECT_EQ(Bytes(peer.Received()), "\x06\x06");
}

TEST_F(InProcess, RefusedThenAcceptedInOnePollAcknowledgesOnlyTheAcceptedAndTheRepeat) {
  peer.Send(kRefusedReport + kA);
  receiver.Poll();
  EXPECT_EQ(handler.acksBefore, (std::vector<size_t>{0, 0}));
  EXPECT_EQ(Bytes(peer.Received()), "\x06");
  // Unacknowledged, the receiver sends it again; now the store takes it.
  handler.storeDown = false;
  peer.Send(kRefusedReport);
  receiver.Poll();
  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{kRefused, 0x1111, kRefused}));
  EXPECT_EQ(Bytes(peer.Received()), "\x06\x06");
}

// While a report cannot be stored the line is not read (or every copy is
// refused); the receiver goes on sending it. The first copy stored is
// acknowledged once and the copies behind it are dropped, so the next
// report's acknowledgement is its own.
TEST_F(InProcess, ResendsBehindAnUnstoredReportAreDroppedWhenItIsStored) {
  peer.Send(kRefusedReport);
  receiver.Poll();
  EXPECT_TRUE(peer.Received().empty());
  std::string pile;
  for (int i = 0; i < 6; ++i) pile += kRefusedReport;  // more than one read
  peer.Send(pile + cidwire::Heartbeat());
  handler.storeDown = false;
  receiver.Poll();
  receiver.Poll();
  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{kRefused, kRefused}));
  EXPECT_EQ(Bytes(peer.Received()), "\x06");

  peer.Send(kA);
  receiver.Poll();
  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{kRefused, kRefused, 0x1111}));
  EXPECT_EQ(handler.acksBefore.back(), 1u);  // A's acknowledgement follows its store
  EXPECT_EQ(Bytes(peer.Received()), "\x06\x06");
  // Only after a report that was not stored.
  peer.Send(kA + kA);
  receiver.Poll();
  EXPECT_EQ(handler.accounts.size(), 5u);
  EXPECT_EQ(peer.ReceivedCount(), 4u);
}

TEST_F(InProcess, ALostDatabaseMeansTheWaitingInputMayBeResends) {
  receiver.ExpectResends();
  peer.Send(kA + kA + kA);
  receiver.Poll();
  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{0x1111}));
  EXPECT_EQ(Bytes(peer.Received()), "\x06");
}

// Without acknowledgements the receiver does not wait for them: what follows
// an unstored report is new, and every report is passed on.
TEST_F(InProcess, WithoutAcknowledgementsNothingIsDropped) {
  receiver.SendAck = false;
  peer.Send(kRefusedReport);
  receiver.Poll();
  handler.storeDown = false;
  peer.Send(kRefusedReport + kA + kB);
  receiver.Poll();
  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{kRefused, kRefused, 0x1111, 0x3333}));
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(InProcess, HeartbeatIsAcknowledgedButNotPassedOn) {
  peer.Send(cidwire::Heartbeat());
  receiver.Poll();
  EXPECT_TRUE(handler.accounts.empty());
  EXPECT_EQ(Bytes(peer.Received()), "\x06");
}

TEST_F(InProcess, NothingIsSentWithAcknowledgementsOff) {
  receiver.SendAck = false;
  peer.Send(kA + cidwire::Heartbeat() + kB);
  receiver.Poll();
  EXPECT_EQ(handler.accounts.size(), 2u);
  EXPECT_TRUE(peer.Received().empty());
  // Nothing left due either once they are switched on.
  receiver.SendAck = true;
  receiver.Poll();
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(InProcess, AtMostOneHundredBytesPerPoll) {
  std::string five;
  for (int i = 0; i < 5; ++i) five += kA;
  peer.Send(five);  // 105 bytes
  receiver.Poll();
  EXPECT_EQ(handler.accounts.size(), 4u);
  receiver.Poll();
  EXPECT_EQ(handler.accounts.size(), 5u);
  EXPECT_EQ(peer.ReceivedCount(), 5u);
}

TEST_F(InProcess, OnlineAtTheEdgesOfTheTimeout) {
  EXPECT_FALSE(receiver.Online());  // until the first poll
  struct Step {
    uint32_t advance;
    std::string send;
    bool online;
  } steps[] = {
      {0, "", true},                                   // counts as heard from at creation
      {29999, "", true},
      {1, "", false},                                  // 30 s of silence
      {5000, cidwire::Heartbeat(), true},              // a heartbeat brings it back
      {29999, "", true},
      {1, kRefusedReport, true},                       // a refused report is still a sign of life
      {30000, std::string("5012") + cidwire::kDC4, false},  // garbage is not
      {0, std::string(50, 'x'), false},
      {1001, kA, true},                                // after a pause the leftovers go
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(clock.now);
    clock.Advance(s.advance);
    if (!s.send.empty()) peer.Send(s.send);
    receiver.Poll();
    EXPECT_EQ(receiver.Online(), s.online);
  }
  clock.Advance(30000);
  receiver.RestartTimeout();  // the channel connected again
  receiver.Poll();
  EXPECT_TRUE(receiver.Online());
}

TEST_F(InProcess, TimeoutsBeyondSixtyFiveSecondsHold) {
  receiver.Timeout = 300 * 1000;
  clock.Advance(299999);
  receiver.Poll();
  EXPECT_TRUE(receiver.Online());
  clock.Advance(1);
  receiver.Poll();
  EXPECT_FALSE(receiver.Online());
}

TEST_F(InProcess, AFailedAcknowledgementClosesAndPurgesTheChannelAndPassesOn) {
  peer.fail_writes = true;
  peer.Send(kA + kB);
  try {
    receiver.Poll();
    FAIL() << "write failure swallowed";
  } catch (const EChannelError& e) {
    EXPECT_STREQ(e.what(), "Line broken");
  }
  EXPECT_FALSE(peer.Channel().IsOpen());
  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{0x1111}));
  EXPECT_THROW(receiver.Poll(), EChannelError);  // "Channel not open!"
}

// The same receiver over a real serial or TCP channel against the scripted
// receiver on the other end of a pseudo-terminal or a loopback connection.
enum class Line { Pty, Tcp };

class OverTheLine : public ::testing::TestWithParam<Line> {
 protected:
  void SetUp() override {
    if (GetParam() == Line::Pty) {
      auto pty = std::make_unique<TPtyReceiver>();
      auto serial = std::make_unique<TSerialChannel>();
      serial->DevicePattern = pty->Pattern();
      serial->SetAddress("1/9600-8-N-1");
      peer = std::move(pty);
      channel = std::move(serial);
    } else {
      auto tcp = std::make_unique<TTcpReceiver>();
      auto client = std::make_unique<TTCPChannel>();
      client->SetAddress(tcp->Address());
      peer = std::move(tcp);
      channel = std::move(client);
    }
    // As the service connects: every pass, until the connect completes.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!channel->Connect(30000) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(channel->IsOpen());
    receiver = std::make_unique<TReceiver>(std::make_unique<TcspSurGardCID>(), *channel);
    receiver->Timeout = 30000;
    receiver->SendAck = true;
    handler.peer = peer.get();
    receiver->OnMessage = [this](TciMessage& m) { handler(m); };
  }

  // Polls as the service's work loop does until Done holds (bounded).
  template <class Done>
  bool PollUntil(Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      receiver->Poll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool Handled(size_t n) const { return handler.accounts.size() >= n; }

  std::unique_ptr<TScriptedReceiver> peer;
  std::unique_ptr<TCustomChannel> channel;
  std::unique_ptr<TReceiver> receiver;
  Handler handler;
};

TEST_P(OverTheLine, OneAckPerAcceptedFrameInOrderNoneForTheRefused) {
  const std::string sentinel = cidwire::Report(0x4444, 'E', 0x602, 0, 0);
  peer->Send(kA + kRefusedReport + kB);
  ASSERT_TRUE(PollUntil([&] { return Handled(3); }));
  // The refused report comes again and is taken; a last report closes the run.
  handler.storeDown = false;
  peer->Send(kRefusedReport);
  ASSERT_TRUE(PollUntil([&] { return Handled(4); }));
  peer->Send(cidwire::Heartbeat() + sentinel);
  ASSERT_TRUE(PollUntil([&] { return Handled(5); }));
  EXPECT_TRUE(receiver->Online());
  // The computer hangs up: everything it wrote has arrived.
  channel->Close();
  ASSERT_TRUE(peer->WaitForHangup(10000));

  EXPECT_EQ(handler.accounts, (std::vector<uint32_t>{0x1111, kRefused, 0x3333, kRefused, 0x4444}));
  std::vector<TReceivedByte> acks = peer->Received();
  // A, B, the repeat, the heartbeat, the sentinel.
  EXPECT_EQ(Bytes(acks), std::string(5, cidwire::kACK));
  std::vector<uint64_t> sends = peer->SendTimes();
  ASSERT_EQ(sends.size(), 3u);
  ASSERT_EQ(acks.size(), 5u);
  for (size_t i = 1; i < acks.size(); ++i) EXPECT_LE(acks[i - 1].at, acks[i].at);
  EXPECT_GE(acks[0].at, sends[0]);
  EXPECT_GE(acks[2].at, sends[1]);  // the repeat's, after the repeat went out
  EXPECT_GE(acks[3].at, sends[2]);
}

TEST_P(OverTheLine, SplitFramesAcrossWritesAssemble) {
  const std::string frame = kA;
  for (size_t i = 0; i < frame.size(); i += 4) {
    peer->Send(frame.substr(i, 4));
    receiver->Poll();
  }
  ASSERT_TRUE(PollUntil([&] { return Handled(1); }));
  ASSERT_TRUE(peer->WaitForReceived(1, 10000));
  EXPECT_EQ(Bytes(peer->Received()), "\x06");
}

INSTANTIATE_TEST_SUITE_P(Receiver, OverTheLine, ::testing::Values(Line::Pty, Line::Tcp),
                         [](const ::testing::TestParamInfo<Line>& info) {
                           return info.param == Line::Pty ? std::string("Pty") : std::string("Tcp");
                         });

}  // namespace
