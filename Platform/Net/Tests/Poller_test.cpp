// One thread serving many sockets: Poller with ConnectNoWait, TryAccept and
// SendSome, as the load tool and its reference server use them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Listener.h"
#include "NetError.h"
#include "Poller.h"
#include "RefusingPort.h"
#include "Socket.h"
#include "Waker.h"

using namespace plat;

namespace {

// Waits (bounded) until the token is ready.
Poller::Ready WaitFor(Poller& poller, uint64_t token) {
  std::vector<Poller::Ready> ready;
  for (int i = 0; i < 500; ++i) {
    poller.Wait(ready, 10);
    for (const Poller::Ready& r : ready)
      if (r.token == token) return r;
  }
  ADD_FAILURE() << "token " << token << " never ready";
  return Poller::Ready{};
}

}  // namespace

TEST(Poller, ServesListenerSocketsAndWakerOnOneThread) {
  Listener listener;
  listener.Listen("127.0.0.1", 0);
  EXPECT_FALSE(listener.TryAccept().IsOpen());  // nobody waiting
  Poller poller;
  Waker waker;
  poller.Add(listener.Fd(), 1);
  poller.Add(waker.Fd(), 2);

  Socket client = Socket::ConnectNoWait("127.0.0.1", listener.Port());
  poller.Add(client.Fd(), 3, Poller::kWritable);
  EXPECT_TRUE(WaitFor(poller, 3).writable);  // connected
  EXPECT_TRUE(WaitFor(poller, 1).readable);
  Socket server = listener.TryAccept();
  ASSERT_TRUE(server.IsOpen());
  EXPECT_FALSE(listener.TryAccept().IsOpen());

  poller.Modify(client.Fd(), 3, Poller::kReadable);
  EXPECT_EQ(server.SendSome("Hello\r\n", 7), 7u);
  EXPECT_TRUE(WaitFor(poller, 3).readable);
  char buf[16];
  EXPECT_EQ(client.ReadAvailable(buf, sizeof buf), 7u);

  waker.Set();
  EXPECT_TRUE(WaitFor(poller, 2).readable);
  waker.Reset();

  // A peer that does not read: SendSome takes what fits, then nothing.
  std::string block(1 << 20, 'x');
  size_t total = 0;
  for (size_t sent; (sent = server.SendSome(block.data(), block.size())) > 0;) total += sent;
  EXPECT_GT(total, 0u);
  EXPECT_EQ(server.SendSome("y", 1), 0u);

  // End of stream is readable.
  poller.Remove(client.Fd());
  poller.Add(server.Fd(), 4);
  client.Close();
  EXPECT_TRUE(WaitFor(poller, 4).readable);
}

TEST(Poller, RefusedConnectNoWaitFailsAtTheFirstRead) {
  RefusingPort refusing;
  Socket s = Socket::ConnectNoWait("127.0.0.1", refusing.Port());
  Poller poller;
  poller.Add(s.Fd(), 7);
  EXPECT_TRUE(WaitFor(poller, 7).readable);
  char buf[4];
  EXPECT_THROW(s.ReadAvailable(buf, sizeof buf), SocketError);
  EXPECT_THROW(Socket::ConnectNoWait("not-an-address", 1), SocketError);
}

TEST(Poller, ArrivalTimeIsWhenTheKernelReceived) {
  Listener listener;
  listener.Listen("127.0.0.1", 0);
  Socket client = Socket::ConnectNoWait("127.0.0.1", listener.Port());
  client.SetArrivalTimes(true);
  Poller poller;
  poller.Add(listener.Fd(), 1);
  WaitFor(poller, 1);
  Socket server = listener.TryAccept();
  ASSERT_TRUE(server.IsOpen());
  poller.Add(client.Fd(), 2);
  // The kernel switches its receive times on a moment after the first
  // socket asks: the first few messages may come without one.
  std::chrono::system_clock::time_point arrived{}, before, read;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (arrived == std::chrono::system_clock::time_point{} && std::chrono::steady_clock::now() < give_up) {
    before = std::chrono::system_clock::now();
    server.SendSome("201 Fire\r\n", 10);
    WaitFor(poller, 2);
    read = std::chrono::system_clock::now();
    char buf[32];
    EXPECT_EQ(client.ReadAvailable(buf, sizeof buf, &arrived), 10u);
  }
  EXPECT_GE(arrived, before);
  EXPECT_LE(arrived, read);
}
