#include "SurGardCID.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReceiverWire.h"
#include "TestTickClock.h"

namespace {

using cidwire::kDC4;

// A frame from its 20 characters.
std::string Frame(const std::string& body) { return body + kDC4; }

struct ParseCase {
  const char* name;
  std::string text;
  bool parsed;
  const char* error;  // "" when no error is expected
  uint32_t account;
  uint8_t type, qualifier;
  uint16_t code, group;
  uint32_t zone;
  bool ack;
};

TEST(SurGardCID, ParseTable) {
  const ParseCase cases[] = {
      {"example", Frame("50101181234E13001015"), true, "", 0x1234, 18, 1, 0x130, 1, 0x15, false},
      {"heartbeat", cidwire::Heartbeat(), true, "", 0, 0, 6, 0, 0, 0, true},
      {"restore", Frame("50101181234R13001015"), true, "", 0x1234, 18, 3, 0x130, 1, 0x15, false},
      {"status", Frame("50101181234S60200000"), true, "", 0x1234, 18, 6, 0x602, 0, 0, false},
      {"highest", Frame("59999"  "99FFFFEFFFFFFFF"), true, "", 0xFFFF, 99, 1, 0xFFF, 0xFF, 0xFFF, false},
      {"lower case hex", Frame("50101181a2fE13001a0f"), true, "", 0x1A2F, 18, 1, 0x130, 1, 0xA0F, false},
      {"receiver and line not read", Frame("5????181234E13001015"), true, "", 0x1234, 18, 1, 0x130, 1, 0x15, false},
      {"too short", Frame("50101181234E1300101"), false, "", 0, 0, 0, 0, 0, 0, false},
      {"too long", Frame("50101181234E130010150"), false, "", 0, 0, 0, 0, 0, 0, false},
      {"no terminator", "50101181234E13001015\r", false, "", 0, 0, 0, 0, 0, 0, false},
      {"other kind", Frame("30101181234E13001015"), false, "", 0, 0, 0, 0, 0, 0, false},
      {"heartbeat without @", Frame("1011                "), false, "", 0, 0, 0, 0, 0, 0, false},
      {"qualifier P", Frame("50101181234P13001015"), false, "Invalid event qualifier: P", 0, 0, 0, 0, 0, 0, false},
      {"qualifier lower case", Frame("50101181234e13001015"), false, "Invalid event qualifier: e", 0, 0, 0, 0, 0, 0,
       false},
      {"type not decimal", Frame("501011A1234E13001015"), false, "Invalid message type \"1A\"", 0, 0, 0, 0, 0, 0,
       false},
      {"account not hex", Frame("501011812G4E13001015"), false, "Invalid account \"12G4\"", 0, 0, 0, 0, 0, 0, false},
      {"account with sign", Frame("5010118-234E13001015"), false, "Invalid account \"-234\"", 0, 0, 0, 0, 0, 0,
       false},
      {"code not hex", Frame("50101181234E1X001015"), false, "Invalid event code \"1X0\"", 0, 0, 0, 0, 0, 0, false},
      {"group with space", Frame("50101181234E130 1015"), false, "Invalid group \" 1\"", 0, 0, 0, 0, 0, 0, false},
      {"zone with NUL", Frame(std::string("50101181234E13001") + '\0' + "15"), false, "Invalid zone \"<00>15\"", 0,
       0, 0, 0, 0, 0, false},
      {"zone with $", Frame("50101181234E13001$15"), false, "Invalid zone \"$15\"", 0, 0, 0, 0, 0, 0, false},
  };
  TcspSurGardCID protocol;
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.text.size() == 21, std::string(c.name).find("too") == std::string::npos);
    TciMessage m;
    m.Account = 77;  // zeroed by every parse
    try {
      bool parsed = protocol.ParseMessage(c.text, m);
      EXPECT_STREQ("", c.error);
      EXPECT_EQ(parsed, c.parsed);
    } catch (const ECIDFrameError& e) {
      EXPECT_STREQ(e.what(), c.error);
      continue;
    }
    EXPECT_EQ(m.Account, c.account);
    EXPECT_EQ(m.MsgType, c.type);
    EXPECT_EQ(m.Qualifier, c.qualifier);
    EXPECT_EQ(m.EventCode, c.code);
    EXPECT_EQ(m.Group, c.group);
    EXPECT_EQ(m.Zone, c.zone);
    EXPECT_EQ(m.AckRequired, c.ack);
  }
}

// The protocol fed byte by byte on a hand-moved clock: the messages it
// passes on, and after which byte an acknowledgement became due.
class Assembler : public ::testing::Test {
 protected:
  Assembler() : protocol(&clock) {
    protocol.OnMessage = [this](TciMessage& m) {
      messages.push_back(m);
      m.AckRequired = m.Account != refuse;
    };
    protocol.OnParseError = [this](const std::exception& e, const std::string& frame) {
      errors.push_back(std::string(e.what()) + " | " + TCentralStationProtocol::Printable(frame));
    };
  }

  // Feeds Bytes, StepMs apart; notes the index of every byte after which an
  // acknowledgement was due, and clears it as the receiver does.
  void Feed(const std::string& bytes, uint32_t stepMs = 0) {
    for (char c : bytes) {
      clock.Advance(stepMs);
      protocol.ReceiveChar(static_cast<uint8_t>(c));
      longest = std::max(longest, protocol.Buffer().size());
      if (protocol.AckPending) {
        acks.push_back(fed);
        protocol.AckPending = false;
      }
      ++fed;
    }
  }
  std::vector<uint32_t> Accounts() const {
    std::vector<uint32_t> out;
    for (const TciMessage& m : messages) out.push_back(m.Account);
    return out;
  }

  TTestTickClock clock;
  TcspSurGardCID protocol;
  uint32_t refuse = 0xFFFFFFFF;
  std::vector<TciMessage> messages;
  std::vector<std::string> errors;
  std::vector<size_t> acks;
  size_t fed = 0;
  size_t longest = 0;
};

const std::string kA = cidwire::Report(0x1111, 'E', 0x130, 1, 3);
const std::string kB = cidwire::Report(0x2222, 'R', 0x401, 2, 0);

TEST_F(Assembler, TwoFramesInOneReadAreAcknowledgedEachAtItsEnd) {
  Feed(kA + kB);
  EXPECT_EQ(Accounts(), (std::vector<uint32_t>{0x1111, 0x2222}));
  EXPECT_EQ(acks, (std::vector<size_t>{20, 41}));
}

TEST_F(Assembler, RefusedFrameBetweenAcceptedOnesGetsNoAcknowledgement) {
  refuse = 0x2222;
  Feed(kA + kB + kA);
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_EQ(acks, (std::vector<size_t>{20, 62}));
  // A refusal never leaves an acknowledgement due for the next frame either.
  Feed(kB);
  EXPECT_EQ(acks.size(), 2u);
}

TEST_F(Assembler, HandlerFailureGetsNoAcknowledgement) {
  protocol.OnMessage = [](TciMessage&) { throw std::runtime_error("database offline"); };
  Feed(kA);
  EXPECT_TRUE(acks.empty());
  EXPECT_TRUE(protocol.Buffer().empty());
}

TEST_F(Assembler, FrameSplitOverManyReadsWithPausesUpToOneSecond) {
  Feed(kA.substr(0, 5), 1000);
  Feed(kA.substr(5, 7), 1);
  Feed(kA.substr(12), 1000);
  EXPECT_EQ(Accounts(), (std::vector<uint32_t>{0x1111}));
  EXPECT_EQ(acks, (std::vector<size_t>{20}));
}

TEST_F(Assembler, GapOverOneSecondDropsTheHalfFrame) {
  Feed(kB.substr(0, 10));
  clock.Advance(1001);
  Feed(kA);
  EXPECT_EQ(Accounts(), (std::vector<uint32_t>{0x1111}));
  EXPECT_EQ(acks, (std::vector<size_t>{30}));
  // The rest of a frame that paused too long is garbage on its own.
  Feed(kB.substr(0, 10));
  clock.Advance(1001);
  Feed(kB.substr(10));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(protocol.Buffer().empty());
}

TEST_F(Assembler, ThreeHundredBytesWithoutTerminatorStayBounded) {
  Feed(std::string(300, '5'));
  EXPECT_EQ(longest, 256u);
  EXPECT_EQ(protocol.Buffer().size(), 300u - 256u);
  // The frame right after the run ends a buffer of leftovers and is dropped
  // unacknowledged; the receiver's repeat gets through.
  Feed(kA);
  EXPECT_TRUE(messages.empty());
  Feed(kA);
  EXPECT_EQ(Accounts(), (std::vector<uint32_t>{0x1111}));
  EXPECT_EQ(acks.size(), 1u);
}

TEST_F(Assembler, BinaryGarbageBetweenFrames) {
  // Garbage that ends in DC4 is a frame of its own and is dropped.
  Feed(kA + std::string("\x00\xff\x80\x06\x14", 5) + kB);
  EXPECT_EQ(Accounts(), (std::vector<uint32_t>{0x1111, 0x2222}));
  EXPECT_EQ(acks.size(), 2u);
  // Garbage without DC4 spoils the next frame, which goes unacknowledged
  // (the receiver sends it again); nothing is misread.
  Feed(std::string("\xfe\x01\x00", 3) + kA);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(acks.size(), 2u);
  Feed(kA);
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_EQ(acks.size(), 3u);
}

TEST_F(Assembler, BadDigitsAreAParseErrorWithTheFrameNotAReport) {
  Feed(Frame("501011812G4E13001015") + kA);
  EXPECT_EQ(Accounts(), (std::vector<uint32_t>{0x1111}));
  EXPECT_EQ(acks, (std::vector<size_t>{41}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Invalid account \"12G4\" | 501011812G4E13001015<14>");
}

TEST_F(Assembler, HeartbeatIsAcknowledgedByTheParser) {
  protocol.OnMessage = nullptr;
  Feed(cidwire::Heartbeat() + kA);
  EXPECT_EQ(acks, (std::vector<size_t>{20}));  // a report nobody accepted is not
}

}  // namespace
