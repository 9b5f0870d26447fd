#include "CrtSocket.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>


#include "Clock.h"
#include "Loopback.h"

namespace {

TEST(CrtSocket, Messages) {
  struct Case {
    std::string message;
    const char* expected;
  };
  const Case cases[] = {
      {ECrtSocket(10061).what(), "Socket Error #10061: Connection refused."},
      {ECrtSocket(10060).what(), "Socket Error #10060: Connection timed out."},
      {ECrtSocket(10014).what(), "Socket Error #10014: Buffer fault."},
      {ECrtSocket(10066).what(), "Socket Error #10066: Directory not empty"},
      {ECrtSocket(12345).what(), "Socket Error #12345: "},
      {ECrtSocket("Failed to create socket for h:1", 10024).what(),
       "Failed to create socket for h:1 (#10024: Too many open files.)"},
      {ECrtSocket("Failed to initiate connect socket for h:1", -10065).what(),
       "Failed to initiate connect socket for h:1 (#10065: No route to host.)"},
      {ECrtSocket("Failed to set socket in async mode h:1", 0).what(), "Failed to set socket in async mode h:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(CrtSocket, HostsWithoutAnIPv4AddressDoNotResolve) {
  EXPECT_EQ(ResolveHostName("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(ResolveHostName("localhost"), "127.0.0.1");
  for (const char* host : {"", "::1", "300.1.1.1x"}) {
    SCOPED_TRACE(host);
    TCrtSocket s;
    try {
      s.AsyncConnect(host, 80);
      FAIL() << "connected";
    } catch (const ECrtSocket& e) {
      EXPECT_STREQ(e.what(), "Failed to resolve host name");
    }
    EXPECT_EQ(TCrtSocket::PendingConnects(), 0);
  }
}

TEST(CrtSocket, RefusedConnect) {
  RefusingPort refusing;
  uint16_t port = refusing.Port();
  TCrtSocket s;
  s.AsyncConnect("127.0.0.1", port);
  EXPECT_TRUE(s.HasPendingConnect());
  EXPECT_EQ(TCrtSocket::PendingConnects(), 1);
  try {
    s.AsyncCheckConnected(2000);
    FAIL() << "connected";
  } catch (const ECrtSocket& e) {
    EXPECT_STREQ(e.what(), "Socket Error #10061: Connection refused.");
  }
  EXPECT_FALSE(s.HasPendingConnect());
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);

  TCrtSocket blocking;
  blocking.ConnectTimeout = 2000;
  EXPECT_THROW(blocking.ConnectBlocking("127.0.0.1", port), ECrtSocket);
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);
}

TEST(CrtSocket, ListenerThatNeverAcceptsTimesOut) {
  NeverAccepting peer;
  TCrtSocket s;
  s.AsyncConnect("127.0.0.1", peer.Port());
  EXPECT_FALSE(s.AsyncCheckConnected(0));
  EXPECT_FALSE(s.AsyncCheckConnected(20));
  EXPECT_TRUE(s.HasPendingConnect()) << "still pending after a check that found nothing";
  s.Close(false);
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);

  plat::Clock::SetSpeed(20);
  TCrtSocket blocking;
  blocking.ConnectTimeout = 2000;  // 100 ms of real time
  try {
    blocking.ConnectBlocking("127.0.0.1", peer.Port());
    FAIL() << "connected";
  } catch (const ECrtSocket& e) {
    EXPECT_STREQ(e.what(), "Socket Error #10060: Connection timed out.");
  }
  plat::Clock::SetSpeed(1);
  EXPECT_FALSE(blocking.HasSocket());
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);
}

class Connected : public ::testing::Test {
 protected:
  Connected() {
    listener.Listen("127.0.0.1", 0);
    client.ConnectTimeout = 2000;
    client.ConnectBlocking("127.0.0.1", listener.Port());
    peer = listener.Accept(2000);
    EXPECT_TRUE(peer.IsOpen());
  }
  plat::Listener listener;
  TCrtSocket client;
  plat::Socket peer;
};

TEST_F(Connected, PeerClosingGracefully) {
  char buf[16];
  EXPECT_EQ(client.Receive(buf, sizeof buf), 0) << "nothing waiting";
  EXPECT_EQ(client.Receive(buf, 0), 0);
  peer.SendAll("bye", 3);
  peer.Close();
  std::string got;
  try {
    for (int i = 0; i < 200; ++i) {
      int n = client.Receive(buf, sizeof buf);
      got.append(buf, static_cast<size_t>(n));
      usleep(5000);
    }
    FAIL() << "the close was not seen";
  } catch (const ECrtSocket& e) {
    EXPECT_STREQ(e.what(), "Connection closed gracefully");
  }
  EXPECT_EQ(got, "bye");
  EXPECT_FALSE(client.HasSocket());
}

TEST_F(Connected, GracefulCloseEndsTheStreamForThePeer) {
  client.SendAll("last", 4);
  client.Close(true);
  char buf[8];
  peer.ReadExact(buf, 4, 2000);
  EXPECT_EQ(std::string(buf, 4), "last");
  EXPECT_THROW(peer.ReadSome(buf, sizeof buf, 2000), plat::ClosedGracefully);
}

TEST_F(Connected, ResetByPeerClosesTheSocket) {
  peer.Abort();
  char buf[8];
  try {
    for (int i = 0; i < 200; ++i) {
      client.Receive(buf, sizeof buf);
      usleep(5000);
    }
    FAIL() << "the reset was not seen";
  } catch (const ECrtSocket& e) {
    EXPECT_STREQ(e.what(), "Socket Error #10054: Connection reset by peer.");
  }
  EXPECT_FALSE(client.HasSocket());
}

TEST_F(Connected, SendAllWaitsForASlowReader) {
  std::string block = Pattern(8 << 20);
  SlowReader reader(peer, block.size());
  client.SendAll(block.data(), block.size());
  EXPECT_TRUE(reader.Received() == block) << "bytes lost, doubled or reordered";
}

TEST_F(Connected, SendToAReaderThatNeverReadsTimesOut) {
  plat::Clock::SetSpeed(20);
  client.SendTimeout = 2000;  // 100 ms of real time without progress
  std::string block(64 << 20, 'x');
  try {
    client.SendAll(block.data(), block.size());
    FAIL() << "64 MB vanished into a peer that reads nothing";
  } catch (const ECrtSocket& e) {
    EXPECT_STREQ(e.what(), "Socket Error #10060: Connection timed out.");
  }
  plat::Clock::SetSpeed(1);
}

TEST(CrtSocket, SocketThatCannotBeMadeNamesTheTarget) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Use up every descriptor below a low limit.
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; held.size() < 64 && (fd = dup(0)) >= 0;) held.push_back(fd);
  std::exception_ptr error;
  try {
    TCrtSocket s;
    s.AsyncConnect("127.0.0.1", 4701);
  } catch (...) {
    error = std::current_exception();  // looked at once descriptors are back (the sanitizers need some)
  }
  for (int fd : held) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  std::string message;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const ECrtSocket& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Failed to create socket for 127.0.0.1:4701 (#10024: Too many open files.)");
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);
}

}  // namespace
