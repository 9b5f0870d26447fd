// Which disconnect ends the core link's thread: a service journals that one
// as fatal, so a failed attempt that a stop overtakes must not read as it.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreConnection.h"
#include "ExceptionClass.h"
#include "Listener.h"
#include "NetError.h"

namespace {

struct Seen {
  std::string text;
  bool ending;
};

TEST(CoreLinkEnding, AnAttemptFailingAfterTheStopIsRetriedAndTheStopEndsIt) {
  plat::Listener core;  // takes the connect; the attempt fails in the login
  core.Listen("127.0.0.1", 0);
  TZelKorTCPClient client;
  TCoreConnection link(client);
  link.Host = "127.0.0.1";
  link.Port = core.Port();
  std::mutex mu;
  std::vector<Seen> seen;
  link.OnLogin = [&link](TConnectionProtocol&) -> bool {
    // The peer closes only after the stop was asked for (bounded, so a
    // fault here fails the test instead of hanging it).
    for (int i = 0; i < 60000 && !link.Terminated(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    throw plat::ClosedGracefully();
  };
  link.OnDisconnected = [&](const std::exception* e) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back({e ? ExceptionClassName(*e) + ": " + e->what() : "", link.Ending()});
  };
  link.Start();
  plat::Socket first = core.Accept(30000);
  ASSERT_TRUE(first.IsOpen());
  link.Stop();

  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "plat::ClosedGracefully: Connection Closed Gracefully.");
  EXPECT_FALSE(seen[0].ending);
  EXPECT_EQ(seen[1].text, "EAbort: Connecting aborted!");
  EXPECT_TRUE(seen[1].ending);
  EXPECT_FALSE(link.Ending());
}

TEST(CoreLinkEnding, AFailureThatIsNotRetriedEndsTheThread) {
  plat::Listener core;
  core.Listen("127.0.0.1", 0);
  TZelKorTCPClient client;
  TCoreConnection link(client);
  link.Host = "127.0.0.1";
  link.Port = core.Port();
  std::mutex mu;
  std::vector<Seen> seen;
  link.OnLogin = [](TConnectionProtocol&) -> bool { throw std::runtime_error("wrong password"); };
  link.OnDisconnected = [&](const std::exception* e) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back({e ? e->what() : "", link.Ending()});
  };
  link.Start();
  plat::Socket first = core.Accept(30000);
  ASSERT_TRUE(first.IsOpen());
  for (int i = 0; i < 30000 && !link.Terminated(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  link.Stop();

  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "wrong password");
  EXPECT_TRUE(seen[0].ending);
}

}  // namespace
