// Controllers and nodes as the service runs them: a polling thread per
// controller over TCP or a pseudo-terminal to the simulated adapter, the
// flags and journal entries, the stored readings, the faults, the search,
// and stopping. Time runs 20 times faster.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "OwCommon.h"
#include "OwServices.h"
#include "PtyPair.h"
#include "SerialDevice.h"
#include "ServerController.h"
#include "ServerNode.h"
#include "SimDevices.h"
#include "SimServer.h"

namespace {

using owsim::TSimDs18b20;
using owsim::TSimDs2438;

using owsim::RomText;

// The controller's state text, read between passes (the polling thread
// writes it).
std::string Text(TServerController& c) {
  c.PauseReader();
  std::string text = c.StatusText();
  c.ResumeReader();
  return text;
}

// Waits for Pred on the real clock, at most about 20 s; the bound only
// keeps a broken build from hanging.
template <class P>
bool WaitFor(P pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

class OwController : public ::testing::Test {
 protected:
  struct Event {
    int32_t parent;
    uint16_t code;
    int32_t object;
  };
  struct Stored {
    int32_t node;
    double value;
    bool flagged;
  };

  void SetUp() override {
    plat::Clock::SetSpeed(20);
    services.SendEvent = [this](int32_t parent, uint16_t code, int32_t object) {
      std::lock_guard<std::mutex> hold(mu);
      events.push_back({parent, code, object});
    };
    services.StoreReading = [this](int32_t node, double value, const Variant& flag) {
      std::lock_guard<std::mutex> hold(mu);
      stored.push_back({node, value, !flag.IsNull()});
    };
    services.Gate.Set();
  }
  void TearDown() override {
    for (auto& c : controllers) c->StopReader(true);
    controllers.clear();
    plat::Clock::SetSpeed(1);
  }

  TServerController& Controller(int32_t id, int32_t type, const std::string& address) {
    controllers.push_back(TCustomSysObject::CreateOwned<TServerController>());
    TServerController& c = *controllers.back();
    c.BindServices(services);
    c.SetID(id);
    c.SetName("Bus " + std::to_string(id));
    c.SetComType(type);
    c.SetComAddress(address);
    c.SetEnabled(true);
    return c;
  }
  // The controller owns the node once linked.
  TServerNode& Node(TServerController& c, int32_t id, const owsim::TRom& rom, uint16_t interval = 1) {
    TServerNode* node = TCustomSysObject::CreateOwned<TServerNode>().release();
    node->BindServices(services);
    node->SetID(id);
    node->SetControllerID(c.ID());
    node->SetRom(RomText(rom));
    node->SetPollingInterval(interval);
    return *node;
  }
  int Count(uint16_t code, int32_t object) {
    std::lock_guard<std::mutex> hold(mu);
    int n = 0;
    for (const auto& e : events) n += e.code == code && e.object == object;
    return n;
  }
  std::vector<Stored> StoredFor(int32_t node) {
    std::lock_guard<std::mutex> hold(mu);
    std::vector<Stored> out;
    for (const auto& s : stored)
      if (s.node == node) out.push_back(s);
    return out;
  }

  std::mutex mu;
  std::vector<Event> events;
  std::vector<Stored> stored;
  // Before the controllers: they use it until they are gone.
  TOwServices services;
  std::vector<std::unique_ptr<TServerController>> controllers;
  owsim::TSimBus bus;
  owsim::TDs2480bSim adapter{bus};
};

TEST_F(OwController, TcpControllerReadsEveryNodeAndStoresIt) {
  auto& t1 = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x11)));
  auto& t2 = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x22)));
  auto& h = bus.Add(std::make_unique<TSimDs2438>(owsim::MakeRom(0x26, 0x33)));
  t1.temperature = 21.25;
  t2.temperature = -3.5;
  t2.parasite = true;
  h.humidity = 40;
  owsim::TSimTcpServer server(adapter, "6dune");
  TServerController& c = Controller(1, 1, "127.0.0.1:" + std::to_string(server.Port()));
  TServerNode& n1 = Node(c, 11, t1.Rom());
  TServerNode& n2 = Node(c, 12, t2.Rom());
  TServerNode& n3 = Node(c, 13, h.Rom());
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return StoredFor(11).size() && StoredFor(12).size() && StoredFor(13).size(); }));
  EXPECT_DOUBLE_EQ(StoredFor(11)[0].value, 21.25);
  EXPECT_DOUBLE_EQ(StoredFor(12)[0].value, -3.5);
  EXPECT_NEAR(StoredFor(13)[0].value, 40.0, 0.5);
  ASSERT_TRUE(WaitFor([&] { return c.Flags() == (TOwController::kEnabled | TOwController::kConnected | TOwController::kOnline); }));
  EXPECT_EQ(Text(c), "");
  for (TServerNode* n : {&n1, &n2, &n3}) {
    EXPECT_EQ(n->Status() & (TOwNode::kEnabled | TOwNode::kOnline), TOwNode::kEnabled | TOwNode::kOnline);
    EXPECT_EQ(Count(TServerNode::kEventOnline, n->ID()), 1);
  }
  EXPECT_EQ(Count(TServerController::kEventOnline, 1), 1);
  EXPECT_EQ(server.Logins(), 1);
}

TEST_F(OwController, SerialControllerOnAPseudoTerminal) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x44)));
  t.temperature = 30.0625;
  PtyPair pty(3);
  setenv(plat::kSerialDeviceEnv, pty.Pattern().c_str(), 1);
  owsim::TSimPtyServer server(adapter, pty.Terminal());
  TServerController& c = Controller(2, 0, "3");
  Node(c, 21, t.Rom());
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return !StoredFor(21).empty(); }));
  EXPECT_DOUBLE_EQ(StoredFor(21)[0].value, 30.0625);
  EXPECT_TRUE(WaitFor([&] { return (c.Flags() & TOwController::kOnline) != 0; }));
  c.StopReader(true);
  unsetenv(plat::kSerialDeviceEnv);
}

const char kKey128[] = "00-11-22-33-44-55-66-77-88-99-AA-BB-CC-DD-EE-FF";

// The simulator's own cipher side takes the vector, then deciphers the login
// and the bus traffic: readings only come when the controller speaks it.
TEST_F(OwController, EncryptionOnATcpControllerEnciphersTheLine) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x77)));
  t.temperature = 19.5;
  const std::vector<uint8_t> key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  owsim::TSimTcpServer server(adapter, "6dune", 0, key);
  TServerController& c = Controller(7, 1, "127.0.0.1:" + std::to_string(server.Port()));
  c.SetEncryption(true);
  c.SetEncryptionKey(kKey128);
  Node(c, 71, t.Rom());
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return StoredFor(71).size() >= 2; })) << Text(c);
  EXPECT_DOUBLE_EQ(StoredFor(71)[0].value, 19.5);
  // Every login came after a vector.
  int logins = server.Logins();
  EXPECT_GE(logins, 1);
  EXPECT_GE(server.Vectors(), logins);
  // Hundreds of bytes after the vector; a clear one matches its cipher byte
  // one time in 256.
  EXPECT_GT(server.CipherBytes(), 100u);
  EXPECT_LE(server.CipherBytesAsClear() * 16, server.CipherBytes());
}

// Encryption on without a usable key never falls back to clear text: the
// controller does not connect and shows why.
TEST_F(OwController, EncryptionWithoutAUsableKeyIsABadSetting) {
  const std::string length = "Invalid key length! Supported sizes are: 128, 192 and 256 bits.";
  struct Case {
    const char* key;
    std::string text;
  } cases[] = {
      {"", length},
      {"00-11-22-33-44-55-66-77-88-99-AA-BB-CC-DD-EE", length},
      {"0G-11-22-33-44-55-66-77-88-99-AA-BB-CC-DD-EE-FF",
       "Invalid encryption key! Valid format is: 01-02-03-04-05-06-07-08-09-0A-0B-0C-0D-0E-0F-10"},
  };
  owsim::TSimTcpServer server(adapter, "6dune");
  int32_t id = 80;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    TServerController& c = Controller(++id, 1, "127.0.0.1:" + std::to_string(server.Port()));
    c.SetEncryption(true);
    c.SetEncryptionKey(k.key);
    c.StartReader();
    ASSERT_TRUE(WaitFor([&] { return Text(c) == k.text; })) << Text(c);
    EXPECT_TRUE(c.Flags() & TOwController::kTrouble);
    c.StopReader(true);
  }
  EXPECT_EQ(server.Logins(), 0);
}

TEST_F(OwController, EncryptionOnASerialControllerIsLoggedOnce) {
  std::vector<std::string> warnings;
  services.LogWarning = [&](const std::string& text) {
    std::lock_guard<std::mutex> hold(mu);
    warnings.push_back(text);
  };
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x88)));
  PtyPair pty(5);
  setenv(plat::kSerialDeviceEnv, pty.Pattern().c_str(), 1);
  owsim::TSimPtyServer server(adapter, pty.Terminal());
  TServerController& c = Controller(9, 0, "5");
  c.SetEncryption(true);
  c.SetEncryptionKey(kKey128);
  Node(c, 91, t.Rom());
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return StoredFor(91).size() >= 2; }));  // a line in clear, several passes
  c.StopReader(true);
  unsetenv(plat::kSerialDeviceEnv);
  services.LogWarning = nullptr;
  std::lock_guard<std::mutex> hold(mu);
  const std::string once = "Controller \"Bus 9\": encryption does not apply to serial lines; the line is used in clear";
  EXPECT_EQ(warnings, std::vector<std::string>{once});
}

TEST_F(OwController, WrongPasswordIsTroubleWithItsReason) {
  owsim::TSimTcpServer server(adapter, "other");
  TServerController& c = Controller(3, 1, "127.0.0.1:" + std::to_string(server.Port()));
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return Text(c).find("Invalid password") != std::string::npos; })) << Text(c);
  EXPECT_TRUE(c.Flags() & TOwController::kTrouble);
  EXPECT_FALSE(c.Flags() & TOwController::kOnline);
}

TEST_F(OwController, AdapterGoneGoesOfflineAndComesBackOnANewAddress) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x55)));
  auto server = std::make_unique<owsim::TSimTcpServer>(adapter, "6dune");
  TServerController& c = Controller(4, 1, "127.0.0.1:" + std::to_string(server->Port()));
  Node(c, 41, t.Rom());
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return (c.Flags() & TOwController::kOnline) != 0; }));
  server.reset();  // the controller disappears
  ASSERT_TRUE(WaitFor([&] { return Count(TServerController::kEventOffline, 4) == 1; }));
  EXPECT_FALSE(c.Flags() & TOwController::kOnline);
  // An operator points the controller at where the adapter is now.
  auto moved = std::make_unique<owsim::TSimTcpServer>(adapter, "6dune");
  c.SetComAddress("127.0.0.1:" + std::to_string(moved->Port()));
  ASSERT_TRUE(WaitFor([&] { return Count(TServerController::kEventOnline, 4) == 2; }));
  // A retry already under way may reach the new address before the change
  // forces its own reconnect: one or two logins, never none.
  EXPECT_GE(moved->Logins(), 1);
}

TEST_F(OwController, PowerOnReadingIsAFailedReadAndNodesGoOfflineOnFaults) {
  auto& stuck = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x66)));
  auto& good = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x77)));
  stuck.stuck_power_on = true;
  owsim::TSimTcpServer server(adapter, "6dune");
  TServerController& c = Controller(5, 1, "127.0.0.1:" + std::to_string(server.Port()));
  TServerNode& n_stuck = Node(c, 51, stuck.Rom());
  TServerNode& n_good = Node(c, 52, good.Rom(), 1);
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return !StoredFor(52).empty(); }));
  ASSERT_TRUE(WaitFor([&] { return Text(c) == "Some nodes are offline"; }));
  EXPECT_TRUE(c.Flags() & TOwController::kTrouble);
  EXPECT_FALSE(n_stuck.Status() & TOwNode::kOnline);
  EXPECT_TRUE(StoredFor(51).empty());  // 85 °C is never stored
  EXPECT_TRUE(n_good.Status() & TOwNode::kOnline);
  // A node that stops answering goes offline with 9805 and keeps its value.
  {
    std::lock_guard<std::mutex> hold(server.Lock());
    good.bad_crc = true;
  }
  Variant last = n_good.Value();
  c.PauseReader();
  n_good.LastPollTick -= 16777215u;  // due at the next pass
  c.ResumeReader();
  ASSERT_TRUE(WaitFor([&] { return Count(TServerNode::kEventOffline, 52) == 1; }));
  EXPECT_EQ(n_good.Value(), last);
}

TEST_F(OwController, ReadingsTheDatabaseRefusesAreStoredWhenItIsBack) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x123)));
  t.temperature = 5.5;
  std::atomic<bool> down{true};
  services.StoreReading = [this, &down](int32_t node, double value, const Variant& flag) {
    if (down) throw std::runtime_error("connection lost");
    std::lock_guard<std::mutex> hold(mu);
    stored.push_back({node, value, !flag.IsNull()});
  };
  owsim::TSimTcpServer server(adapter, "6dune");
  TServerController& c = Controller(12, 1, "127.0.0.1:" + std::to_string(server.Port()));
  TServerNode& n = Node(c, 121, t.Rom());
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return (n.Status() & TOwNode::kOnline) != 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few passes fail to store
  EXPECT_TRUE(StoredFor(121).empty());
  down = false;
  bool stored_once = WaitFor([&] { return StoredFor(121).size() == 1; });
  c.StopReader(true);  // before Down goes
  ASSERT_TRUE(stored_once);
  EXPECT_DOUBLE_EQ(StoredFor(121)[0].value, 5.5);
}

TEST_F(OwController, CounterStoresBothCountsEvenWhenZero) {
  auto& counter = bus.Add(std::make_unique<owsim::TSimCounter>(owsim::MakeRom(0x01, 0x88)));
  counter.first = 0;
  counter.second = 17;
  owsim::TSimTcpServer server(adapter, "6dune");
  TServerController& c = Controller(6, 1, "127.0.0.1:" + std::to_string(server.Port()));
  Node(c, 61, counter.Rom());
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return StoredFor(61).size() >= 2; }));
  auto rows = StoredFor(61);
  EXPECT_DOUBLE_EQ(rows[0].value, 0);
  EXPECT_FALSE(rows[0].flagged);
  EXPECT_DOUBLE_EQ(rows[1].value, 17);
  EXPECT_TRUE(rows[1].flagged);
}

TEST_F(OwController, SearchOnlyNewAndCaseOfRoms) {
  auto& known = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0xAB)));
  auto& fresh = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0xCD)));
  owsim::TSimTcpServer server(adapter, "6dune");
  TServerController& c = Controller(7, 1, "127.0.0.1:" + std::to_string(server.Port()));
  std::vector<uint8_t> none;
  EXPECT_FALSE(c.Search(none, false));  // not online yet
  std::string lower = RomText(known.Rom());
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  TServerNode& n = Node(c, 71, known.Rom());
  n.SetRom(lower);
  EXPECT_EQ(n.Rom(), RomText(known.Rom()));  // stored upper case
  c.StartReader();
  ASSERT_TRUE(WaitFor([&] { return (c.Flags() & TOwController::kOnline) != 0; }));
  std::vector<uint8_t> all;
  ASSERT_TRUE(c.Search(all, false));
  EXPECT_EQ(all.size(), 16u);
  std::vector<uint8_t> only_new;
  ASSERT_TRUE(c.Search(only_new, true));
  EXPECT_EQ(only_new, std::vector<uint8_t>(fresh.Rom().begin(), fresh.Rom().end()));
  c.SetEnabled(false);
  std::vector<uint8_t> disabled;
  EXPECT_FALSE(c.Search(disabled, false));
}

TEST_F(OwController, BadSettingsAreTroubleAndOtherControllersGoOn) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0x99)));
  owsim::TSimTcpServer server(adapter, "6dune");
  TServerController& bad_type = Controller(8, 5, "1");
  TServerController& bad_address = Controller(9, 1, "127.0.0.1:99999");
  TServerController& good = Controller(10, 1, "127.0.0.1:" + std::to_string(server.Port()));
  Node(good, 101, t.Rom());
  for (auto* c : {&bad_type, &bad_address, &good}) c->StartReader();
  ASSERT_TRUE(WaitFor([&] { return !StoredFor(101).empty(); }));
  ASSERT_TRUE(WaitFor([&] { return Text(bad_type) == "Unknown channel type - 5"; })) << Text(bad_type);
  EXPECT_TRUE(bad_type.Flags() & TOwController::kTrouble);
  ASSERT_TRUE(WaitFor([&] { return (bad_address.Flags() & TOwController::kTrouble) != 0; }));
  EXPECT_NE(Text(bad_address), "");
}

TEST_F(OwController, BadRomFromACommandIsRefusedAndDisablesTheNode) {
  auto node = TCustomSysObject::CreateOwned<TServerNode>();
  node->SetFromCommand(true);
  std::string rom = RomText(owsim::MakeRom(0x28, 1));
  rom[15] = rom[15] == '0' ? '1' : '0';
  try {
    node->SetRom(rom);
    FAIL();
  } catch (const EDisplayError& e) {
    EXPECT_STREQ(e.what(), "Invalid rom CRC");
  }
  EXPECT_FALSE(node->Enabled());
  EXPECT_TRUE(node->Status() & TOwNode::kRomCrcInvalid);
  auto other = TCustomSysObject::CreateOwned<TServerNode>();
  other->SetRom(RomText(owsim::MakeRom(0x3A, 1)));  // a switch: not a sensor we read
  EXPECT_FALSE(other->Enabled());
  EXPECT_TRUE(other->Status() & TOwNode::kFamilyNotSupported);
}

TEST_F(OwController, RomOfSixteenCharactersButFewerBytesIsACrcFault) {
  for (const char* bad : {"----------------", "                ", "28-FF-12-AB-0000"}) {
    auto node = TCustomSysObject::CreateOwned<TServerNode>();
    node->SetFromCommand(true);
    try {
      node->SetRom(bad);
      ADD_FAILURE() << bad;
    } catch (const EDisplayError& e) {
      EXPECT_STREQ(e.what(), "Invalid rom CRC") << bad;
    }
    EXPECT_FALSE(node->Enabled()) << bad;
    EXPECT_TRUE(node->Status() & TOwNode::kRomCrcInvalid) << bad;
  }
}

// A ROM text of the wrong length: an operator's command is refused with its
// error and changes nothing; a stored row loads, the node disabled with the
// CRC flag and its ROM as it was.
TEST_F(OwController, RomOfWrongLengthIsRefusedFromACommandAndDisablesTheNodeFromARow) {
  for (const char* bad : {"28FF", "", "28FF12AB000000011"}) {
    SCOPED_TRACE(bad);
    auto ordered = TCustomSysObject::CreateOwned<TServerNode>();
    ordered->SetFromCommand(true);
    try {
      ordered->SetRom(bad);
      ADD_FAILURE();
    } catch (const EDisplayError& e) {
      EXPECT_STREQ(e.what(), "Invalid rom length");
    }
    EXPECT_TRUE(ordered->Enabled());
    EXPECT_EQ(ordered->Status() & TOwNode::kRomCrcInvalid, 0);
    EXPECT_EQ(ordered->Rom(), "0000000000000000");

    auto loaded = TCustomSysObject::CreateOwned<TServerNode>();
    EXPECT_NO_THROW(loaded->SetRom(bad));
    EXPECT_FALSE(loaded->Enabled());
    EXPECT_TRUE(loaded->Status() & TOwNode::kRomCrcInvalid);
    EXPECT_EQ(loaded->Rom(), "0000000000000000");
  }
}

TEST_F(OwController, GateHoldsPassesAndStopJoinsWhileADeviceNeverFinishes) {
  auto& t = bus.Add(std::make_unique<TSimDs18b20>(owsim::MakeRom(0x28, 0xEE)));
  t.never_finishes = true;
  owsim::TSimTcpServer server(adapter, "6dune");
  services.Gate.Reset();
  TServerController& c = Controller(11, 1, "127.0.0.1:" + std::to_string(server.Port()));
  Node(c, 111, t.Rom());
  c.StartReader();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.BytesReceived(), 0u);  // no pass while the gate is closed
  services.Gate.Set();
  ASSERT_TRUE(WaitFor([&] { return server.BytesReceived() > 200; }));  // busy polling the device
  c.StopReader(true);  // returns: the thread ended
  EXPECT_FALSE(c.HasReader());
}

}  // namespace
