#include "SessionLock.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <future>

#include "DeskwatchTestKit.h"

namespace {

class SessionLockTest : public ::testing::Test {
 protected:
  SessionLockTest() {
    QObject::connect(&lock_, &TSessionLock::MessageReceived, [this](const QString& m) { received.push_back(m); });
  }
  // Runs Send on another thread while this one serves the lock's socket.
  bool SendServed(const QString& message) {
    auto sent = std::async(std::launch::async, [&] { return TSessionLock::Send(home_.SocketPath(), message, 5000); });
    while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QCoreApplication::processEvents();
    return sent.get();
  }

  QApplication& app_ = dwtest::App();
  dwtest::TXdgHome home_;
  TSessionLock lock_{home_.LockPath(), home_.SocketPath()};
  std::vector<QString> received;
};

TEST_F(SessionLockTest, OneHolderPerSessionAndEveryMessageIsAnswered) {
  EXPECT_FALSE(TSessionLock::IsHeld(home_.LockPath()));
  EXPECT_FALSE(TSessionLock::Send(home_.SocketPath(), "show", 200));  // nobody listens
  ASSERT_TRUE(lock_.TryAcquire());
  EXPECT_TRUE(TSessionLock::IsHeld(home_.LockPath()));
  EXPECT_EQ(dwtest::ModeOf(home_.LockPath()), 0600u);

  TSessionLock second(home_.LockPath(), home_.SocketPath());
  EXPECT_FALSE(second.TryAcquire());
  TSessionLock other_session(home_.LockPath("s2"), home_.SocketPath("s2"));
  EXPECT_TRUE(other_session.TryAcquire());

  EXPECT_TRUE(SendServed("show"));
  EXPECT_TRUE(SendServed("close"));
  EXPECT_EQ(received, (std::vector<QString>{"show", "close"}));
}

TEST_F(SessionLockTest, AnOverlongMessageDropsTheConnectionAndNothingElse) {
  ASSERT_TRUE(lock_.TryAcquire());
  EXPECT_FALSE(SendServed(QString(500, 'x')));
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(SendServed("show"));
  EXPECT_EQ(received, (std::vector<QString>{"show"}));
}

TEST_F(SessionLockTest, TheLockEndsWithItsHolder) {
  {
    TSessionLock held(home_.LockPath(), home_.SocketPath());
    ASSERT_TRUE(held.TryAcquire());
    EXPECT_TRUE(TSessionLock::IsHeld(home_.LockPath()));
  }
  EXPECT_FALSE(TSessionLock::IsHeld(home_.LockPath()));
  // A socket file left behind does not keep the next holder from listening.
  ASSERT_TRUE(lock_.TryAcquire());
  EXPECT_TRUE(SendServed("show"));
}

}  // namespace
