#include "TCPChannel.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Clock.h"
#include "FakeChannel.h"
#include "Loopback.h"

namespace {

const char kKey128[] = "2B-7E-15-16-28-AE-D2-A6-AB-F7-15-88-09-CF-4F-3C";

TEST(TCPChannel, AddressTable) {
  struct Case {
    const char* address;
    const char* error;  // "" when valid
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"192.168.1.50:10001", "", "192.168.1.50", 10001},
      {"controller.local:4001", "", "controller.local", 4001},
      {"10001", "", "", 10001},
      {"127.0.0.1:0", "", "127.0.0.1", 0},
      {"127.0.0.1:65535", "", "127.0.0.1", 65535},
      {"h:10001:7", "'10001:7' is not a valid integer value", "", 0},
      {"h:12345678901", "Invalid channel address: h:12345678901", "", 0},
      {"h:99999999999", "'9999999999' is not a valid integer value", "", 0},
      {"h:", "'' is not a valid integer value", "", 0},
      {"host", "'host' is not a valid integer value", "", 0},
      {"h:port", "'port' is not a valid integer value", "", 0},
      {"h:65536", "Invalid channel address: h:65536", "", 0},
      {"h:-1", "Invalid channel address: h:-1", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TTCPChannel ch;
    ch.SetAddress("old:1");
    try {
      ch.SetAddress(c.address);
      EXPECT_STREQ("", c.error);
      EXPECT_EQ(ch.Host, c.host);
      EXPECT_EQ(ch.Port, c.port);
      EXPECT_EQ(ch.Address(), c.address);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_EQ(ch.Address(), "old:1");
      EXPECT_EQ(ch.Host, "old");
      EXPECT_EQ(ch.Port, 1);
    }
  }
}

TEST(TCPChannel, KeyTable) {
  const std::string bad_pair =
      "Invalid encryption key! Valid format is: 01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F-10";
  const std::string bad_length = "Invalid key length! Supported sizes are: 128, 192 and 256 bits.";
  struct Case {
    std::string text;
    std::string error;
    size_t bytes;
  };
  std::string pairs24, pairs32;
  for (int i = 0; i < 32; ++i) (i < 24 ? pairs24 : pairs32) += (i % 24 ? "-" : "") + std::string("a5");
  pairs32 = pairs24 + "-" + pairs32;
  const Case cases[] = {
      {kKey128, "", 16},
      {"2b:7e:15:16:28:ae:d2:a6:ab:f7:15:88:09:cf:4f:3c", "", 16},
      {"2B-7E-15-16-28-AE-D2-A6-AB-F7-15-88-09-CF-4F-3C-", "", 16},
      {pairs24, "", 24},
      {pairs32, "", 32},
      {"", "", 0},
      {"2", "", 0},
      {"01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F", bad_length, 0},
      {"01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F-10-11", bad_length, 0},
      {"0G-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F-10", bad_pair, 0},
      {"01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F- 1", bad_pair, 0},
      {"0102030405060708090A0B0C0D0E0F10", bad_length, 0},  // read as 01 20 40 60 ...
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TTCPChannel ch;
    ch.SetEncryptionKey(kKey128);
    try {
      EXPECT_EQ(TTCPChannel::KeyBytes(c.text).size(), c.bytes);
      ch.SetEncryptionKey(c.text);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(ch.EncryptionKey(), c.text);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_EQ(ch.EncryptionKey(), kKey128) << "a rejected key leaves the old one";
    }
  }
}

// Calls Connect until the channel opens or about two seconds pass.
bool ConnectWithin(TTCPChannel& ch, uint32_t retry_interval = 30000) {
  for (int i = 0; i < 400; ++i) {
    if (ch.Connect(retry_interval)) return true;
    usleep(5000);
  }
  return false;
}

class Statuses {
 public:
  // REQUIRES: ch outlives this recorder.
  explicit Statuses(TCustomChannel& ch) : ch_(ch) {
    ch.SetOnStatus([this](TCustomChannel* sender) { seen.push_back(sender->Status()); });
  }
  ~Statuses() { ch_.SetOnStatus(nullptr); }
  std::vector<int> seen;

 private:
  TCustomChannel& ch_;
};

TEST(TCPChannel, RefusedConnect) {
  TTCPChannel ch;
  Statuses statuses(ch);
  RefusingPort refusing;
  ch.SetAddress("127.0.0.1:" + std::to_string(refusing.Port()));
  try {
    ConnectWithin(ch);
    FAIL() << "connected";
  } catch (const EChannelError& e) {
    EXPECT_STREQ(e.what(), "Socket Error #10061: Connection refused.");
  }
  EXPECT_EQ(statuses.seen, (std::vector<int>{1, 0}));
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);
}

TEST(TCPChannel, UnknownHostFailsTheOpen) {
  TTCPChannel ch;
  ch.SetAddress("10001");  // no host
  EXPECT_THROW(ch.Connect(0), EChannelError);
  EXPECT_EQ(ch.Status(), TCustomChannel::kClosed);
}

TEST(TCPChannel, PendingConnectIsExaminedOnEveryCall) {
  NeverAccepting peer;
  FakeClock clock(1000);
  TTCPChannel ch(&clock);
  Statuses statuses(ch);
  ch.SetAddress("127.0.0.1:" + std::to_string(peer.Port()));
  EXPECT_FALSE(ch.Connect(30000));
  EXPECT_TRUE(ch.HasPendingConnect());
  EXPECT_EQ(TCrtSocket::PendingConnects(), 1);
  // Room in the queue: the kernel's next handshake attempt completes the
  // connect, and a Connect well within the retry interval sees it.
  peer.AcceptOne();
  bool open = false;
  for (int i = 0; i < 1600 && !open; ++i) {  // about 8 s; the kernel repeats the handshake after 1 s, then 3 s
    clock.now += 1;
    open = ch.Connect(30000);
    if (!open) usleep(5000);
  }
  EXPECT_TRUE(open);
  EXPECT_EQ(statuses.seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);
}

TEST(TCPChannel, FortyPendingConnectsHoldFurtherChannels) {
  NeverAccepting peer;
  std::vector<std::unique_ptr<TCrtSocket>> pending;
  for (int i = 0; i < TTCPChannel::kMaxPendingConnects; ++i) {
    pending.push_back(std::make_unique<TCrtSocket>());
    pending.back()->AsyncConnect("127.0.0.1", peer.Port());
  }
  ASSERT_EQ(TCrtSocket::PendingConnects(), 40);

  FakeClock clock(1000);
  TTCPChannel ch(&clock);
  ch.SetAddress("127.0.0.1:" + std::to_string(peer.Port()));
  EXPECT_FALSE(ch.Connect(30000));
  EXPECT_EQ(ch.Status(), TCustomChannel::kConnecting);
  EXPECT_FALSE(ch.HasPendingConnect()) << "a 41st connect was started";
  EXPECT_EQ(TCrtSocket::PendingConnects(), 40);

  pending.clear();
  ASSERT_EQ(TCrtSocket::PendingConnects(), 0);
  clock.now = 1000 + 2999;
  EXPECT_FALSE(ch.Connect(30000));
  EXPECT_FALSE(ch.HasPendingConnect()) << "retried before 3 s";
  clock.now = 1000 + 3001;
  ch.Connect(30000);
  EXPECT_TRUE(ch.HasPendingConnect()) << "not retried after 3 s";
}

TEST(TCPChannel, BlockingConnect) {
  plat::Listener listener;
  listener.Listen("127.0.0.1", 0);
  TTCPChannel ch;
  Statuses statuses(ch);
  ch.Blocking = true;
  ch.SetAddress("127.0.0.1:" + std::to_string(listener.Port()));
  EXPECT_TRUE(ch.Connect(30000));
  EXPECT_EQ(statuses.seen, (std::vector<int>{1, 2}));

  NeverAccepting silent;
  TTCPChannel late;
  late.Blocking = true;
  late.ConnectTimeout = 2000;
  late.SetAddress("127.0.0.1:" + std::to_string(silent.Port()));
  plat::Clock::SetSpeed(20);
  try {
    late.Connect(0);
    FAIL() << "connected";
  } catch (const EChannelError& e) {
    EXPECT_STREQ(e.what(), "Socket Error #10060: Connection timed out.");
  }
  plat::Clock::SetSpeed(1);
  EXPECT_EQ(late.Status(), TCustomChannel::kClosed);
  EXPECT_EQ(TCrtSocket::PendingConnects(), 0);
}

class Session : public ::testing::Test {
 protected:
  Session() : statuses(ch) {
    listener.Listen("127.0.0.1", 0);
    ch.SetAddress("127.0.0.1:" + std::to_string(listener.Port()));
  }
  void Open() {
    ASSERT_TRUE(ConnectWithin(ch, 0));
    peer = listener.Accept(2000);
    ASSERT_TRUE(peer.IsOpen());
  }
  std::string PeerRead(size_t n) {
    std::string s(n, '\0');
    peer.ReadExact(s.data(), n, 2000);
    return s;
  }

  plat::Listener listener;
  TTCPChannel ch;
  Statuses statuses;
  plat::Socket peer;
};

TEST_F(Session, ClearStreamAndGracefulCloseByThePeer) {
  ch.Encryption = true;  // without a key the channel works in clear
  Open();
  ch.WriteString("ping");
  EXPECT_EQ(PeerRead(4), "ping");
  peer.SendAll("pong", 4);
  std::string got;
  ch.ReadString(4, 2000, true, got);
  EXPECT_EQ(got, "pong");
  peer.Close();
  char buf[4];
  try {
    for (int i = 0; i < 400; ++i) {
      ch.Read(buf, sizeof buf);
      usleep(5000);
    }
    FAIL() << "the close was not seen";
  } catch (const EChannelError& e) {
    EXPECT_STREQ(e.what(), "Connection closed gracefully");
  }
  EXPECT_EQ(statuses.seen, (std::vector<int>{1, 2, 0}));
  EXPECT_THROW(ch.Read(buf, sizeof buf), EChannelError);
}

TEST_F(Session, CloseEndsTheStreamAndTheDestructorReportsIt) {
  std::vector<int> seen;
  auto owned = std::make_unique<TTCPChannel>();
  owned->SetOnStatus([&seen](TCustomChannel* sender) { seen.push_back(sender->Status()); });
  owned->SetAddress(ch.Address());
  ASSERT_TRUE(ConnectWithin(*owned));
  peer = listener.Accept(2000);
  owned->WriteString("end");
  owned.reset();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(PeerRead(3), "end");
  char buf[1];
  EXPECT_THROW(peer.ReadSome(buf, 1, 2000), plat::ClosedGracefully);
}

// The peer's side of one stream, written from the byte rule over a plain AES
// block: a register, a count of unused keystream bytes, the cipher byte fed back.
class PeerStream {
 public:
  PeerStream(const std::vector<uint8_t>& key, const uint8_t* iv) : ctx_(EVP_CIPHER_CTX_new()) {
    const EVP_CIPHER* ecb = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_EncryptInit_ex(ctx_, ecb, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    std::memcpy(register_, iv, 16);
  }
  ~PeerStream() { EVP_CIPHER_CTX_free(ctx_); }
  std::string Encipher(const std::string& s) { return Run(s, true); }
  std::string Decipher(const std::string& s) { return Run(s, false); }

 private:
  std::string Run(std::string s, bool encipher) {
    for (char& c : s) {
      if (count_ == 0) {
        int n = 0;
        EVP_EncryptUpdate(ctx_, register_, &n, register_, 16);
        count_ = 16;
      }
      int j = 16 - count_;
      uint8_t in = static_cast<uint8_t>(c);
      uint8_t out = in ^ register_[j];
      register_[j] = encipher ? out : in;
      --count_;
      c = static_cast<char>(out);
    }
    return s;
  }
  EVP_CIPHER_CTX* ctx_;
  uint8_t register_[16];
  int count_ = 0;
};

// Vector bytes as they came on the wire: the last one is the first.
std::vector<uint8_t> VectorFromWire(const std::string& wire) {
  std::vector<uint8_t> iv(16);
  iv[0] = static_cast<uint8_t>(wire[15]);
  for (int i = 1; i < 16; ++i) iv[i] = static_cast<uint8_t>(wire[i - 1]);
  return iv;
}

TEST_F(Session, EncryptedTwoWaySession) {
  ch.Encryption = true;
  ch.SetEncryptionKey(kKey128);
  Open();
  std::vector<uint8_t> key = TTCPChannel::KeyBytes(kKey128);
  std::vector<uint8_t> iv = VectorFromWire(PeerRead(16));
  PeerStream from_channel(key, iv.data()), to_channel(key, iv.data());

  std::string message;
  for (size_t size : {1u, 15u, 16u, 17u, 100u, 5000u}) {
    SCOPED_TRACE(size);
    message.resize(size);
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<char>(i * 31 + size);
    // The channel writes in two pieces; the peer must see one stream.
    size_t half = size / 3;
    ch.WriteString(message.substr(0, half));
    ch.WriteString(message.substr(half));
    std::string wire = PeerRead(size);
    // One enciphered byte equals the clear one for 1 vector in 256.
    if (size > 1) {
      EXPECT_NE(wire, message) << "sent in clear";
    }
    EXPECT_EQ(from_channel.Decipher(wire), message);

    std::string reply = "ACK " + message;
    peer.SendAll(to_channel.Encipher(reply).data(), reply.size());
    std::string got, rest;
    ch.ReadString(static_cast<int32_t>(half), 2000, true, got);
    ch.ReadString(static_cast<int32_t>(reply.size() - half), 2000, true, rest);
    EXPECT_EQ(got + rest, reply);
  }

  // Input purged while enciphered still leaves the streams in step.
  std::string junk = "stale bytes";
  peer.SendAll(to_channel.Encipher(junk).data(), junk.size());
  usleep(100 * 1000);
  ch.Purge(true, true);
  std::string after = "fresh";
  peer.SendAll(to_channel.Encipher(after).data(), after.size());
  std::string got;
  ch.ReadString(5, 2000, true, got);
  EXPECT_EQ(got, "fresh");
}

TEST_F(Session, EveryOpenSendsAFreshVector) {
  ch.Encryption = true;
  ch.SetEncryptionKey(kKey128);
  Open();
  std::string first = PeerRead(16);
  ch.Close();
  peer.Close();
  Open();
  std::string second = PeerRead(16);
  EXPECT_NE(first, second);
  ch.WriteString("x");
  PeerStream stream(TTCPChannel::KeyBytes(kKey128), VectorFromWire(second).data());
  EXPECT_EQ(stream.Decipher(PeerRead(1)), "x");
}

TEST_F(Session, EightMegabytesToASlowReader) {
  Open();
  std::string block = Pattern(8 << 20);
  SlowReader reader(peer, block.size());
  ch.Write(block.data(), static_cast<int32_t>(block.size()));
  const std::string& received = reader.Received();
  EXPECT_TRUE(received == block) << "got " << received.size() << " bytes, not the 8 MB sent intact";
}

}  // namespace
