// A monitor that stops reading must hold up nobody: the others keep getting
// their replies at once, and the silent reader is closed when what it was
// sent has gone unread for the write time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "MonitorServer.h"
#include "TestLineClient.h"

namespace {

// Waits (real time, bounded) until pred() holds.
template <class Pred>
bool Eventually(Pred pred, int real_ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class MonitorBackpressureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Clock::SetSpeed(1);
    // A monitor file far larger than the socket buffers on both ends.
    file_ = testing::TempDir() + "Deskwatch-backpressure";
    std::ofstream out(file_, std::ios::binary);
    std::string block(1 << 20, 'M');
    for (int i = 0; i < 32; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    server_.BindAddress = "127.0.0.1";
    server_.Port = 0;
    server_.Dynamic = true;
    server_.MonitorExecutable = file_;
    server_.WriteTimeout = 3000;  // long enough for the rounds below, short for the test
    server_.LoginTimeout = 600000;  // a loaded machine may answer a login prompt late
    server_.Start();
  }
  void TearDown() override {
    server_.Stop();
    plat::Clock::SetSpeed(1);
    std::remove(file_.c_str());
  }

  std::unique_ptr<TTestLineClient> Connect(const std::string& name) {
    auto client = std::make_unique<TTestLineClient>(server_.BoundPort());
    EXPECT_EQ(client->Login("4711", name).code, 200);
    return client;
  }

  std::string file_;
  TMonitorServer server_;
};

TEST_F(MonitorBackpressureTest, MonitorThatStopsReadingHoldsUpNobody) {
  auto silent = Connect("silent");
  std::vector<std::unique_ptr<TTestLineClient>> others;
  for (int i = 0; i < 4; ++i) others.push_back(Connect("desk" + std::to_string(i)));
  ASSERT_TRUE(Eventually([&] { return server_.ConnectionCount() == 5; }));

  // The silent monitor asks for 32 MiB and reads none of it, then keeps
  // sending commands that it never reads the answers of.
  silent->Send("Upgrade");
  for (int i = 0; i < 200; ++i) silent->Send("Poll");

  // Meanwhile the others poll, are woken and get every event.
  for (int round = 0; round < 3; ++round) {
    for (auto& c : others) EXPECT_EQ(c->Expect(200, "Poll"), "Ok");
    server_.QueueToClients(ceMessage, "round " + std::to_string(round));
    for (auto& c : others) {
      EXPECT_EQ(c->ReadReply(2000).code, 208);
      EXPECT_EQ(c->Expect(206, "Poll"), "round " + std::to_string(round));
    }
  }

  // Once the write time-out passes with nothing taken, it is closed; the
  // others stay.
  EXPECT_TRUE(Eventually([&] { return server_.ConnectionCount() == 4; }, 20000));
  server_.QueueToClients(ceAlarm, "Fire");
  for (auto& c : others) EXPECT_EQ(c->Expect(201, "Poll"), "Fire");
  EXPECT_TRUE(silent->ClosedWithin(10000));
}

}  // namespace
