// The stand-in's own checks: logins and bad input from a service.
#include <gtest/gtest.h>

#include "BufferProtocol.h"
#include "ConnectionProtocol.h"
#include "CoreLogin.h"
#include "NetError.h"
#include "StandInServer.h"

namespace {

struct Fixture {
  ObjectStore store;
  StandInServer server{store};
  Fixture() {
    store.LoadFixtureText("object id=8 owner=8 type=Service name=ZelMon\n");
    server.SetPassword("pw");
    server.Start("127.0.0.1", 0);
  }
};

// Logs in over a raw protocol; returns the refusal text or "" when accepted.
std::string TryLogin(uint16_t port, uint8_t id, const std::string& version, const std::string& password) {
  TZelKorTCPClient client;
  client.Port = port;
  client.ReadTimeout = 60000;
  client.Connect();
  TConnectionProtocol p(client);
  TBufferProtocol login(32);
  login.WriteByte(id);
  login.WriteString(version);
  login.WriteString(password);
  p.WriteData(login.GetSize(), login.Memory());
  if (p.ReadBoolean()) return "";
  return p.ReadString();
}

}  // namespace

TEST(StandInServer, LoginIsCheckedAndRefusalsCarryTheirText) {
  Fixture f;
  struct Case {
    uint8_t id;
    const char* version;
    const char* password;
    const char* refusal;
  } cases[] = {
      {8, "1.9", "pw", ""},
      {8, "1.9", "wrong", "Invalid password!"},
      {8, "1.8", "pw", "Unsupported protocol version \"1.8\""},
      {0, "1.9", "pw", "Invalid service identifier 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(TryLogin(f.server.Port(), c.id, c.version, c.password), c.refusal);
  f.server.SetRefusal(5, "NonFatal: not yet");
  EXPECT_EQ(TryLogin(f.server.Port(), 5, "1.9", "pw"), "NonFatal: not yet");
}

TEST(StandInServer, GarbageFromOneServiceEndsOnlyItsSession) {
  Fixture f;
  TZelKorTCPClient good;
  good.Port = f.server.Port();
  good.ReadTimeout = 60000;
  good.Connect();
  TConnectionProtocol gp(good);
  ASSERT_TRUE(CoreLogin(gp, 9, "pw"));
  ASSERT_TRUE(f.server.WaitFor(9, "connected", 60000));

  TZelKorTCPClient bad;
  bad.Port = f.server.Port();
  bad.ReadTimeout = 60000;
  bad.Connect();
  TConnectionProtocol bp(bad);
  ASSERT_TRUE(CoreLogin(bp, 8, "pw"));
  const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  bp.WriteData(sizeof garbage, garbage);
  ASSERT_TRUE(f.server.WaitFor(8, "disconnected", 60000));
  uint8_t b;
  EXPECT_THROW(bp.ReadData(1, &b), plat::NetError);

  // The other service still gets answers.
  TBufferProtocol keepalive(32);
  keepalive.WriteString("Keepalive");
  keepalive.WriteByte(0);
  keepalive.WriteByte(7);
  keepalive.WriteInteger(0);
  gp.WriteData(keepalive.GetSize(), keepalive.Memory());
  EXPECT_EQ(gp.ReadByte(), 7);
  EXPECT_EQ(gp.ReadByte(), 0);
  EXPECT_EQ(f.server.Sessions(), "9:1");
}
