#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "DatagramReceiver.h"
#include "DatagramSender.h"

namespace {

std::string SocketPath(const std::string& name) {
  return ::testing::TempDir() + "zk-dgram-" + std::to_string(getpid()) + "-" + name;
}

}  // namespace

TEST(Datagram, SentWholeWhileAReaderListensAndGoneWhenItLeaves) {
  const std::string path = SocketPath("a");
  plat::DatagramSender sender;
  EXPECT_FALSE(sender.Connect(path));  // nobody listens yet
  EXPECT_EQ(sender.Send("lost", 0), plat::DatagramSender::SendResult::kGone);

  plat::DatagramReceiver reader;
  ASSERT_TRUE(reader.Bind(path));
  ASSERT_TRUE(sender.Connect(path));
  for (const std::string& message : {std::string(60000, 'x'), std::string("second")}) {
    EXPECT_EQ(sender.Send(message, 50), plat::DatagramSender::SendResult::kSent);
    EXPECT_EQ(reader.Receive(2000), message);
  }
  EXPECT_EQ(reader.Receive(0), std::nullopt);

  reader.Close();
  EXPECT_EQ(access(path.c_str(), F_OK), -1);  // the socket file went with it
  EXPECT_EQ(sender.Send("after", 0), plat::DatagramSender::SendResult::kGone);
  EXPECT_FALSE(sender.Connected());
}

TEST(Datagram, PathsThatFitNoAddressAreRefused) {
  plat::DatagramReceiver reader;
  plat::DatagramSender sender;
  const std::string tooLong(200, 'p');
  EXPECT_FALSE(reader.Bind(""));
  EXPECT_FALSE(reader.Bind(tooLong));
  EXPECT_FALSE(sender.Connect(tooLong));
}
