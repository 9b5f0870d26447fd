#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Clock.h"
#include "Listener.h"
#include "NetError.h"
#include "RefusingPort.h"
#include "Socket.h"
#include "Waker.h"
#include "WinsockErrors.h"

using namespace plat;

namespace {

// A connected pair over loopback.
struct Pair {
  Listener listener;
  Socket client, server;
  Pair() {
    listener.Listen("127.0.0.1", 0);
    client = Socket::Connect("127.0.0.1", listener.Port(), 2000);
    server = listener.Accept(2000);
  }
};

}  // namespace

TEST(WinsockErrors, CompactTexts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Socket Error # 10061\r\nConnection refused.", "Socket error #10061 - Connection refused"},
      {"Socket Error # 10054\nConnection reset by peer.", "Socket error #10054 - Connection reset by peer"},
      {"Short.", "Short"},
      {"Socket Error", "Socket error"},
      {"Line one\r\nLine two\r\nend", "Line one - Line two - end"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompactSocketErrorText(c.in), c.out) << c.in;
  EXPECT_EQ(SocketErrorText(10060), "Socket error #10060 - Connection timed out");
}

TEST(WinsockErrors, ErrnoMapping) {
  struct Case {
    int err, code;
  } cases[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054}, {EPIPE, 10054},
               {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048}, {ECONNABORTED, 10053}};
  for (const Case& c : cases) EXPECT_EQ(WinsockCode(c.err), c.code) << c.err;
  EXPECT_EQ(WinsockText(11001), "Host not found.");
}

TEST(Socket, RefusedConnectCarriesWinsockCode) {
  RefusingPort refusing;
  try {
    Socket::Connect("127.0.0.1", refusing.Port(), 2000);
    FAIL() << "connected to a closed port";
  } catch (const SocketError& e) {
    EXPECT_EQ(e.Code(), 10061);
    EXPECT_STREQ(e.what(), "Socket error #10061 - Connection refused");
  }
}

TEST(Socket, ReadExactTimesOutWhenPeerStallsMidway) {
  Pair p;
  p.client.SendAll("abc", 3);
  char buf[8];
  EXPECT_THROW(p.server.ReadExact(buf, 8, 100), ReadTimeout);
}

TEST(Socket, EndOfStreamAndResetAreTold) {
  {
    Pair p;
    p.client.SendAll("xy", 2);
    p.client.Close();
    char buf[4];
    EXPECT_EQ(p.server.ReadSome(buf, 4, 1000), 2u);
    EXPECT_THROW(p.server.ReadSome(buf, 4, 1000), ClosedGracefully);
  }
  {
    Pair p;
    p.client.Abort();
    char buf[4];
    try {
      p.server.ReadSome(buf, 4, 1000);
      FAIL();
    } catch (const SocketError& e) {
      EXPECT_EQ(e.Code(), 10054);
    }
  }
}

TEST(Socket, WaitEndsOnWakerDataOrTimeout) {
  Pair p;
  Waker w;
  EXPECT_EQ(p.server.Wait(20, &w), WaitResult::kTimeout);
  std::thread t([&] { w.Set(); });
  EXPECT_EQ(p.server.Wait(5000, &w), WaitResult::kWoken);
  t.join();
  w.Reset();
  EXPECT_FALSE(w.IsSet());
  p.client.SendAll("z", 1);
  EXPECT_EQ(p.server.Wait(5000, &w), WaitResult::kReadable);
}

TEST(Socket, SendToAStalledPeerTimesOutInsteadOfSpinning) {
  Pair p;
  std::vector<char> big(1 << 20, 'x');
  // The peer never reads: the buffers fill and the send must give up.
  EXPECT_THROW(
      {
        for (int i = 0; i < 64; ++i) p.client.SendAll(big.data(), big.size(), 100);
      },
      ReadTimeout);
}

TEST(Socket, SendAfterPeerResetFailsWithoutSignal) {
  Pair p;
  p.server.Abort();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char data[1024] = {};
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) p.client.SendAll(data, sizeof data, 1000);
      },
      SocketError);
}

TEST(Socket, TimeOutsFollowTheSpedUpClock) {
  Clock::SetSpeed(100000);
  Pair p;
  char buf[1];
  // Ten clock minutes, 6 ms at this speed: a read that ignored the clock would
  // outlast the test's time-out and fail it.
  const uint64_t t0 = Clock::Milliseconds();
  EXPECT_THROW(p.server.ReadExact(buf, 1, 600000), ReadTimeout);
  EXPECT_GE(Clock::Milliseconds() - t0, 600000u);
  Clock::SetSpeed(1);
}

TEST(Listener, FilterRefusesCallersAndInterruptEndsAccept) {
  Listener l;
  int asked = 0;
  l.SetAcceptFilter([&](const std::string& caller, uint16_t caller_port, const std::string& local, uint16_t local_port) {
    ++asked;
    EXPECT_EQ(caller, "127.0.0.1");
    EXPECT_NE(caller_port, 0);
    EXPECT_EQ(local, "127.0.0.1");
    EXPECT_EQ(local_port, l.Port());
    return false;
  });
  l.Listen("127.0.0.1", 0);
  Socket c = Socket::Connect("127.0.0.1", l.Port(), 2000);
  EXPECT_FALSE(l.Accept(200).IsOpen());
  EXPECT_EQ(asked, 1);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    l.Interrupt();
  });
  EXPECT_FALSE(l.Accept(kInfinite).IsOpen());
  t.join();
}
