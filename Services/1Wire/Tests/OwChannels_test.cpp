// The driver over real byte channels: the serial channel on a
// pseudo-terminal whose master side is the simulated adapter, and the TCP
// channel to a simulated bus controller on loopback that asks for its
// password and answers "OK". The driver's pauses wait until the simulated
// adapter has answered what was written, and read time-outs are long, so a
// loaded machine cannot slip a late reply past a pause or a time-out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "OWNet.h"
#include "PtyPair.h"
#include "SerialChannel.h"
#include "SimDevices.h"
#include "SimServer.h"
#include "TCPChannel.h"

namespace {

using owsim::TSimDs18b20;
using owsim::TSimDs2438;

// The driver's clock: a pause first waits until the simulated adapter has
// answered every byte written so far (a real adapter answers within
// microseconds; a simulator on a loaded machine may take longer than the
// pause), then pauses as the shared clock does, so stale replies are gone
// before the driver purges its input.
class TPacedClock : public TChannelClock {
 public:
  explicit TPacedClock(const owsim::TSimServer& server) : server_(server) {}
  std::atomic<uint64_t> written{0};

  void SleepMs(uint32_t ms) override {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (server_.BytesAnswered() < written.load() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TChannelClock::SleepMs(ms);
  }

 private:
  const owsim::TSimServer& server_;
};

// The callbacks a controller gives its driver: a read within the channel's
// time-out, a write, a purge; any channel failure is a false result. Written
// bytes are counted on Paced when given.
void Wire(TOWNet& net, TCustomChannel& ch, TPacedClock* paced = nullptr) {
  net.OnRead = [&ch](uint8_t* b, int32_t n) {
    try {
      return ch.ReadBuffer(b, n, 0, true);
    } catch (const std::exception&) {
      return false;
    }
  };
  net.OnWrite = [&ch, paced](const uint8_t* b, int32_t n) {
    try {
      if (paced != nullptr) paced->written += static_cast<uint64_t>(n);
      ch.Write(b, n);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  net.OnFlush = [&ch] { ch.Purge(true, true); };
}

class OwChannels : public ::testing::Test {
 protected:
  owsim::TSimBus bus;
  owsim::TDs2480bSim adapter{bus};
};

// Detect, search two devices, read a DS18B20 and a DS2438, and recover an
// adapter left in data mode, on whatever channel Net is wired to.
void Exercise(TOWNet& net, TSimDs18b20& t, TSimDs2438& h) {
  ASSERT_TRUE(net.DS2480Detect());
  std::vector<TOWNet::TRom> found;
  for (bool more = net.owFirst(true, false); more; more = net.owNext(true, false)) found.push_back(net.Rom());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE((found[0] == t.Rom() && found[1] == h.Rom()) || (found[0] == h.Rom() && found[1] == t.Rom()));

  double value = 0;
  EXPECT_TRUE(net.owReadTemperature(t.Rom(), true, net.ReadPowerSupply(t.Rom()), value));
  EXPECT_DOUBLE_EQ(value, 23.5);
  double humidity = 0;
  EXPECT_TRUE(net.owReadHumidity(h.Rom(), humidity));
  EXPECT_NEAR(humidity, 55.0, 0.5);
}

TEST_F(OwChannels, SerialChannelOnAPseudoTerminal) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x1234)));
  auto& h = bus.Add(std::make_unique<TSimDs2438>(owsim::MakeRom(0x26, 0x5678)));
  t.temperature = 23.5;
  h.humidity = 55.0;
  PtyPair pty;
  owsim::TSimPtyServer server(adapter, pty.Terminal());
  TSerialChannel ch;
  ch.DevicePattern = pty.Pattern();
  ch.SetAddress("1/9600-8-N-1");
  ch.ReadTimeout = 60000;
  ch.Open();
  ASSERT_TRUE(ch.IsOpen());
  TPacedClock clock(server);
  TOWNet net(&clock);
  Wire(net, ch, &clock);
  net.OnBreak = [&ch] { ch.SendBreak(); };
  Exercise(net, t, h);

  // An interrupted transfer left the adapter in data mode; a pty carries no
  // break (it is accepted and goes nowhere), so the wake-up bytes alone must
  // bring it back.
  {
    std::lock_guard<std::mutex> guard(server.Lock());
    adapter.LeaveInDataMode(true);
  }
  EXPECT_TRUE(net.DS2480Detect());
  EXPECT_TRUE(net.owTouchReset());
}

// Opens a TCP channel to the simulated controller and logs in.
bool ConnectAndLogin(TTCPChannel& ch, uint16_t port, const std::string& password) {
  ch.Blocking = true;
  ch.ConnectTimeout = 60000;
  ch.ReadTimeout = 60000;
  ch.SetAddress("127.0.0.1:" + std::to_string(port));
  if (!ch.Connect(0)) return false;
  ch.WriteString(password);
  std::string reply;
  ch.ReadString(2, 0, true, reply);
  return reply == "OK";
}

TEST_F(OwChannels, TcpChannelToASimulatedController) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x1234)));
  auto& h = bus.Add(std::make_unique<TSimDs2438>(owsim::MakeRom(0x26, 0x5678)));
  t.temperature = 23.5;
  h.humidity = 55.0;
  owsim::TSimTcpServer server(adapter, "6dune");
  {
    TTCPChannel wrong;
    EXPECT_FALSE(ConnectAndLogin(wrong, server.Port(), "6dunf"));
  }
  TTCPChannel ch;
  ASSERT_TRUE(ConnectAndLogin(ch, server.Port(), "6dune"));
  EXPECT_EQ(server.Logins(), 1);
  TPacedClock clock(server);
  TOWNet net(&clock);
  Wire(net, ch, &clock);
  Exercise(net, t, h);

  // No break travels over TCP: the wake-up bytes bring the adapter back from
  // data mode, with or without half an escape taken.
  for (bool half : {false, true}) {
    {
      std::lock_guard<std::mutex> guard(server.Lock());
      adapter.LeaveInDataMode(half);
    }
    EXPECT_TRUE(net.DS2480Detect()) << half;
    double value = 0;
    EXPECT_TRUE(net.owReadTemperature(t.Rom(), true, false, value)) << half;
    EXPECT_DOUBLE_EQ(value, 23.5);
  }
}

TEST_F(OwChannels, ClosedChannelIsAFalseResultNotACrash) {
  owsim::TSimTcpServer server(adapter, "6dune");
  TTCPChannel ch;
  ASSERT_TRUE(ConnectAndLogin(ch, server.Port(), "6dune"));
  TOWNet net;
  Wire(net, ch);
  ch.Close();
  EXPECT_FALSE(net.DS2480Detect());
  EXPECT_FALSE(net.owTouchReset());
  EXPECT_FALSE(net.LastResult());
  EXPECT_THROW(net.owTouchByte(0xFF), OWException);
}

}  // namespace
