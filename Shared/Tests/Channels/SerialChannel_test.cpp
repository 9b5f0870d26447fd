#include "SerialChannel.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <thread>

#include "Clock.h"
#include "PtyPair.h"
#include "SerialDevice.h"
#include "SerialTermios.h"

namespace {

using plat::Parity;
using plat::StopBits;

struct AddressCase {
  const char* address;
  const char* default_params;
  const char* error;  // "" when the address is valid
  int port;
  int baud, data_bits;
  Parity parity;
  StopBits stop_bits;
};

TEST(SerialChannel, AddressTable) {
  const AddressCase cases[] = {
      {"1/9600-8-N-1", "", "", 1, 9600, 8, Parity::None, StopBits::One},
      {"3", "", "", 3, 9600, 8, Parity::None, StopBits::One},
      {"2/19200-7-E-2", "", "", 2, 19200, 7, Parity::Even, StopBits::Two},
      {"4/300-5-M-1.5", "", "", 4, 300, 5, Parity::Mark, StopBits::OneAndHalf},
      {"5/115200-6-S-1", "", "", 5, 115200, 6, Parity::Space, StopBits::One},
      {"6/1200-8-O-1", "", "", 6, 1200, 8, Parity::Odd, StopBits::One},
      {"7", "4800-7-E-1", "", 7, 4800, 7, Parity::Even, StopBits::One},
      {"8/2400-8-N-2", "4800-7-E-1", "", 8, 2400, 8, Parity::None, StopBits::Two},
      {"", "57600-8-N-1", "", 9, 57600, 8, Parity::None, StopBits::One},
      {"0/9600-8-N-1", "", "", 0, 9600, 8, Parity::None, StopBits::One},
      {"", "", "Invalid channel address: ", 0, 0, 0, Parity::None, StopBits::One},
      {"1/9600/8", "", "Invalid channel address: 1/9600/8", 0, 0, 0, Parity::None, StopBits::One},
      {"1/9600-8-N", "", "Invalid channel address: 9600-8-N", 0, 0, 0, Parity::None, StopBits::One},
      {"1/", "", "Invalid channel address: ", 0, 0, 0, Parity::None, StopBits::One},
      {"1/9600-8-N-1-", "", "Invalid channel address: 9600-8-N-1-", 0, 0, 0, Parity::None, StopBits::One},
      {"1", "9600-8", "Invalid channel address: 9600-8", 0, 0, 0, Parity::None, StopBits::One},
      {"1/9600-8-n-1", "", "Unknown parity name - \"n\"!", 0, 0, 0, Parity::None, StopBits::One},
      {"1/9600-9-N-1", "", "Unknown data bits name - \"9\"!", 0, 0, 0, Parity::None, StopBits::One},
      {"1/9600-8-N-3", "", "Unknown stop bits name - \"3\"!", 0, 0, 0, Parity::None, StopBits::One},
      {"1/9600-8-N-1.0", "", "Unknown stop bits name - \"1.0\"!", 0, 0, 0, Parity::None, StopBits::One},
      {"COM1/9600-8-N-1", "", "'COM1' is not a valid integer value", 0, 0, 0, Parity::None, StopBits::One},
      {"1/fast-8-N-1", "", "'fast' is not a valid integer value", 0, 0, 0, Parity::None, StopBits::One},
      {"256/9600-8-N-1", "", "Invalid channel address: 256/9600-8-N-1", 0, 0, 0, Parity::None, StopBits::One},
      {"-1", "", "Invalid channel address: -1", 0, 0, 0, Parity::None, StopBits::One},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    TSerialChannel ch;
    ch.SetAddress("9");
    ch.DefaultParams = c.default_params;
    TSerialChannel fresh;
    fresh.SetAddress("9");  // an equal text would not be parsed
    fresh.DefaultParams = c.default_params;
    try {
      fresh.SetAddress(c.address);
      EXPECT_STREQ("", c.error);
      EXPECT_EQ(fresh.Address(), c.address);
      EXPECT_EQ(fresh.PortNumber(), c.port);
      const plat::SerialSettings& s = fresh.LineSettings();
      EXPECT_EQ(s.baud_rate, c.baud);
      EXPECT_EQ(s.data_bits, c.data_bits);
      EXPECT_EQ(s.parity, c.parity);
      EXPECT_EQ(s.stop_bits, c.stop_bits);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    // A rejected address leaves the stored one alone.
    try {
      ch.SetAddress(c.address);
    } catch (const Exception&) {
      EXPECT_EQ(ch.Address(), "9");
    }
  }
}

TEST(SerialChannel, SameAddressIsParsedOnce) {
  TSerialChannel ch;
  ch.DefaultParams = "19200-8-N-1";
  ch.SetAddress("2");
  ch.DefaultParams = "junk";
  EXPECT_NO_THROW(ch.SetAddress("2"));
  EXPECT_THROW(ch.SetAddress("3"), Exception);
  EXPECT_EQ(ch.Address(), "2");
}

TEST(SerialChannel, PortNumbersNameDevices) {
  EXPECT_EQ(plat::SerialDeviceName(1, "/dev/ttyS{index}"), "/dev/ttyS0");
  EXPECT_EQ(plat::SerialDeviceName(3, "/dev/ttyUSB{index}"), "/dev/ttyUSB2");
  EXPECT_EQ(plat::SerialDeviceName(12, "/run/ports/COM{port}.{port}"), "/run/ports/COM12.12");
  unsetenv(plat::kSerialDeviceEnv);
  EXPECT_EQ(plat::SerialDeviceName(1), "/dev/ttyS0");
  setenv(plat::kSerialDeviceEnv, "/tmp/links/COM{port}", 1);
  EXPECT_EQ(plat::SerialDeviceName(4), "/tmp/links/COM4");
  unsetenv(plat::kSerialDeviceEnv);
}

class SerialPty : public ::testing::Test {
 protected:
  SerialPty() {
    ch.DevicePattern = pty.Pattern();
    ch.SetOnStatus([this](TCustomChannel* sender) { statuses.push_back(sender->Status()); });
  }
  termios SlaveSettings() const { return pty.SlaveSettings(); }

  PtyPair pty;
  TSerialChannel ch;
  std::vector<int> statuses;
};

struct LineCase {
  const char* address;
  plat::HwFlow flow;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // PARENB | PARODD | CMSPAR as set
  bool two_stop_bits;
};

const LineCase kLineCases[] = {
    {"1/9600-8-N-1", plat::HwFlow::NoneRtsOn, B9600, CS8, 0, false},
    {"1/19200-7-E-2", plat::HwFlow::None, B19200, CS7, PARENB, true},
    {"1/115200-8-O-1", plat::HwFlow::RtsCts, B115200, CS8, PARENB | PARODD, false},
    {"1/2400-8-M-1", plat::HwFlow::NoneRtsOn, B2400, CS8, PARENB | PARODD | CMSPAR, false},
    {"1/300-5-S-1.5", plat::HwFlow::NoneRtsOn, B300, CS5, PARENB | CMSPAR, true},
    {"1/1200-6-N-2", plat::HwFlow::NoneRtsOn, B1200, CS6, 0, true},
};

TEST(SerialChannel, LineSettingsBecomeTermiosFlags) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.address);
    TSerialChannel ch;
    ch.SetAddress(c.address);
    plat::SerialSettings s = ch.LineSettings();
    s.hw_flow = c.flow;
    termios tio{};
    tio.c_lflag = ICANON | ECHO | ISIG;
    tio.c_cflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;  // leftovers of a last user
    plat::ApplySerialSettings(s, tio);
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.flow == plat::HwFlow::RtsCts);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode";
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
  }
  plat::SerialSettings bad;
  bad.baud_rate = 12345;
  termios tio{};
  EXPECT_THROW(plat::ApplySerialSettings(bad, tio), plat::SerialError);
}

// A pseudo-terminal keeps 8 data bits without parity whatever it is asked;
// speed and stop bits show that the port was configured.
TEST_F(SerialPty, OpenConfiguresThePort) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.address);
    ch.SetAddress(c.address);
    ch.Open();
    termios tio = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop_bits);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "raw mode";
    ch.Close();
  }
  EXPECT_EQ(statuses.size(), 3 * std::size(kLineCases));
}

TEST_F(SerialPty, AChangedAddressTakesEffectAtTheNextOpen) {
  ch.SetAddress("1/9600-8-N-1");
  ch.Open();
  ch.SetAddress("1/38400-8-N-1");
  termios before = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&before), B9600);
  ch.Open();
  termios after = SlaveSettings();
  EXPECT_EQ(cfgetospeed(&after), B38400);
}

TEST_F(SerialPty, ReadsAndWrites) {
  ch.SetAddress("1/9600-8-N-1");
  ch.Open();
  ASSERT_TRUE(ch.IsOpen());

  ch.WriteString(std::string("\x17\x00\xFF\r\n", 5));
  EXPECT_EQ(pty.Receive(5), std::string("\x17\x00\xFF\r\n", 5)) << "raw mode passes every byte";

  char buf[16];
  EXPECT_EQ(ch.Read(buf, sizeof buf), 0);
  pty.Send(std::string("OK\r\x03\x00", 5));
  std::string got;
  ch.ReadString(5, 1000, true, got);
  EXPECT_EQ(got, std::string("OK\r\x03\x00", 5));

  plat::Clock::SetSpeed(50);
  EXPECT_THROW(ch.ReadString(1, 1000, true, got), EChannelReadTimeout);
  plat::Clock::SetSpeed(1);
  EXPECT_TRUE(ch.IsOpen());
}

TEST_F(SerialPty, PurgeDiscardsWaitingInput) {
  ch.SetAddress("1/9600-8-N-1");
  ch.Open();
  pty.Send("stale");
  usleep(100 * 1000);  // let the line discipline take the bytes
  ch.Purge(true, true);
  char buf[16];
  EXPECT_EQ(ch.Read(buf, sizeof buf), 0);
  pty.Send("new");
  std::string got;
  ch.ReadString(3, 1000, true, got);
  EXPECT_EQ(got, "new");
}

TEST_F(SerialPty, PeerHangUpIsAStatusChange) {
  ch.SetAddress("1/9600-8-N-1");
  ch.Open();
  pty.CloseMaster();
  char buf[4];
  try {
    ch.Read(buf, sizeof buf);
    FAIL() << "no error after the hang-up";
  } catch (const EChannelError& e) {
    EXPECT_STREQ(e.what(), "Device hung up");
  }
  EXPECT_EQ(statuses, (std::vector<int>{1, 2, 0}));
  EXPECT_THROW(ch.Read(buf, sizeof buf), EChannelError) << "Channel not open!";
}

TEST_F(SerialPty, BytesTheLineDoesNotTakeRaiseAnError) {
  ch.SetAddress("1/9600-8-N-1");
  ch.Open();
  plat::Clock::SetSpeed(20);  // the 500 ms output time-out passes in 25 ms
  std::string block(1 << 20, 'x');  // far more than the line buffers while nobody reads
  try {
    ch.WriteString(block);
    FAIL() << "a stuck line swallowed the bytes";
  } catch (const EChannelError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Write timeout: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(" of 1048576 bytes sent"), std::string::npos) << e.what();
  }
  plat::Clock::SetSpeed(1);
  EXPECT_EQ(statuses, (std::vector<int>{1, 2, 0}));
}

TEST_F(SerialPty, ASlowLineThatKeepsTakingBytesIsNoError) {
  ch.SetAddress("1/9600-8-N-1");
  ch.Open();
  const std::string block = std::string(1 << 20, 's');
  std::string received;
  // Takes 4 KB every 5 ms: the whole write lasts longer than the output
  // time-out, but no pause comes near it.
  std::thread reader([&] {
    for (int i = 0; i < 2000 && received.size() < block.size(); ++i) {
      received += pty.Receive(std::min<size_t>(4096, block.size() - received.size()));
      usleep(5000);
    }
  });
  ch.WriteString(block);
  reader.join();
  EXPECT_EQ(received.size(), block.size());
  EXPECT_TRUE(ch.IsOpen());
}

TEST_F(SerialPty, OpenFailures) {
  pty.Link(8, "/dev/null");
  struct Case {
    const char* address;
    const char* pattern;  // null: the pseudo-terminal folder
    const char* error;
  };
  const Case cases[] = {
      {"9/9600-8-N-1", nullptr, "Error opening port 9: No such file or directory"},
      {"8/9600-8-N-1", nullptr, "Error opening port 8: Inappropriate ioctl for device"},
      {"1/12345-8-N-1", nullptr, "Error opening port 1: Unsupported baud rate 12345"},
      {"0/9600-8-N-1", "/dev/ttyS{index}", "Error opening port 0: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TSerialChannel other;
    other.DevicePattern = c.pattern != nullptr ? c.pattern : pty.Pattern();
    other.SetAddress(c.address);
    try {
      other.Open();
      FAIL() << "opened";
    } catch (const EChannelError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(other.Status(), TCustomChannel::kClosed);
  }
}

TEST_F(SerialPty, APortIsOpenedExclusively) {
  ch.SetAddress("1");
  ch.Open();
  TSerialChannel second;
  second.DevicePattern = pty.Pattern();
  second.SetAddress("1");
  try {
    second.Open();
    FAIL() << "opened twice";
  } catch (const EChannelError& e) {
    EXPECT_STREQ(e.what(), "Error opening port 1: Device or resource busy");
  }
  ch.Close();
  EXPECT_NO_THROW(second.Open());
}

}  // namespace
