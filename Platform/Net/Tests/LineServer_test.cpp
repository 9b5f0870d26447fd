#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "LineServer.h"

using namespace plat;

namespace {

// Reads lines from a client socket.
struct Client {
  LineConnection c;
  explicit Client(uint16_t port) : c(Socket::Connect("127.0.0.1", port, 2000)) {}
  std::string Line() {
    auto l = c.ReadLine(5000);
    return l ? *l : "<timeout>";
  }
};

}  // namespace

TEST(LineServer, GreetsEchoesAndDropsCarriageReturns) {
  LineServer s;
  s.on_connect = [](LineConnection& c) { c.WriteLine("200 Hello"); };
  s.on_line = [](LineConnection& c, const std::string& line) {
    if (line == "QUIT") c.Disconnect();
    else c.WriteLine("echo " + line);
  };
  s.Start("127.0.0.1", 0);
  Client a(s.Port());
  EXPECT_EQ(a.Line(), "200 Hello");
  const char sent[] = "one\r\ntwo\nthr";
  a.c.Write(sent, sizeof sent - 1);
  EXPECT_EQ(a.Line(), "echo one");
  EXPECT_EQ(a.Line(), "echo two");
  a.c.Write("ee\r\n", 4);
  EXPECT_EQ(a.Line(), "echo three");
  a.c.WriteLine("QUIT");
  EXPECT_THROW(a.c.ReadLine(5000), ClosedGracefully);
  s.Stop();
}

TEST(LineServer, IdleHookRunsOnReadTimeoutAndEmptyLine) {
  LineServer s;
  std::atomic<int> idle{0};
  s.read_timeout = 20;
  s.on_idle = [&](LineConnection&) { ++idle; };
  s.Start("127.0.0.1", 0);
  Client a(s.Port());
  for (int i = 0; i < 500 && idle < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(idle.load(), 2);
  s.Stop();

  LineServer s2;
  std::atomic<int> idle2{0};
  s2.on_idle = [&](LineConnection& c) {
    ++idle2;
    c.WriteLine("idle");
  };
  s2.Start("127.0.0.1", 0);
  Client b(s2.Port());
  b.c.WriteLine("");
  EXPECT_EQ(b.Line(), "idle");
  EXPECT_EQ(idle2.load(), 1);
}

TEST(LineServer, OverlongLineEndsOnlyThatConnection) {
  LineServer s;
  std::mutex mu;
  std::string error;
  s.max_line_length = 64;
  s.on_line = [](LineConnection& c, const std::string& line) { c.WriteLine(line); };
  s.on_error = [&](LineConnection&, const std::exception& e) {
    std::lock_guard<std::mutex> l(mu);
    error = e.what();
  };
  s.Start("127.0.0.1", 0);
  Client bad(s.Port());
  Client good(s.Port());
  std::string flood(1000, 'a');
  bad.c.Write(flood.data(), flood.size());
  EXPECT_THROW(bad.c.ReadLine(5000), NetError);
  good.c.WriteLine("ok");
  EXPECT_EQ(good.Line(), "ok");
  std::lock_guard<std::mutex> l(mu);
  EXPECT_NE(error.find("Line too long"), std::string::npos);
}

TEST(LineServer, CallersAboveTheCapAreToldAndClosed) {
  LineServer s;
  std::atomic<int> refused{0};
  s.max_connections = 1;
  s.max_connections_reply = "300 Too many connections";
  s.on_max_connections = [&](LineConnection&) { ++refused; };
  s.on_connect = [](LineConnection& c) { c.WriteLine("200 in"); };
  s.Start("127.0.0.1", 0);
  Client first(s.Port());
  EXPECT_EQ(first.Line(), "200 in");
  Client second(s.Port());
  EXPECT_EQ(second.Line(), "300 Too many connections");
  EXPECT_THROW(second.c.ReadLine(5000), ClosedGracefully);
  EXPECT_EQ(refused.load(), 1);
}

TEST(LineServer, StopEndsBlockedConnections) {
  LineServer s;
  s.Start("127.0.0.1", 0);
  Client a(s.Port());
  Client b(s.Port());
  for (int i = 0; i < 500 && s.ConnectionCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(s.ConnectionCount(), 2u);
  s.Stop();
  EXPECT_THROW(a.c.ReadLine(5000), NetError);
}
