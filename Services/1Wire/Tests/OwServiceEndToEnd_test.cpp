// The 1-Wire service as a whole: the ZelOneWireSvc executable on a fresh
// embedded database and ZelCoreStandIn, its controllers talking to the
// simulated adapter over loopback TCP (with the password login) and over a
// pseudo-terminal, readings stored through PR_OW_READ, the journal, the
// "Search" command and stopping.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BufferProtocol.h"
#include "OwController.h"
#include "OwNode.h"
#include "PtyPair.h"
#include "SerialDevice.h"
#include "ServiceChild.h"
#include "SimDevices.h"
#include "SimServer.h"
#include "StandInProcess.h"
#include "SysObjectList.h"
#include "SysService.h"
#include "TestDatabase.h"
#include "TestEngine.h"

namespace {

constexpr const char* kCorePassword = "ow-e2e";

std::string Hex(const uint8_t* data, size_t n) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", data[i]);
    out += pair;
  }
  return out;
}
std::string Hex(const TBufferProtocol& b) { return Hex(b.Memory(), static_cast<size_t>(b.GetSize())); }
std::string RomText(const owsim::TRom& rom) { return Hex(rom.data(), rom.size()); }
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A count query's value (0 when it gives no row).
int Count(TTestDatabase& db, const std::string& sql) {
  std::vector<std::string> rows = db.Rows(sql);
  return rows.empty() ? 0 : std::stoi(rows[0]);
}

// The service executable as a child process with its settings file.
class TOwService : public TServiceChild {
 public:
  TOwService(const std::string& dir, uint16_t core_port, const std::string& database)
      : TServiceChild(ZK_ZELONEWIRESVC_EXE, dir) {
    WriteSettings("1-Wire.conf", CoreAndDatabaseSettings(core_port, kCorePassword, database));
  }
  ~TOwService() { Terminate(30000); }
  void Start() { Launch("console.txt"); }
};

template <class T>
std::string CustomHex(T& object) {
  TBufferProtocol b(64);
  object.WriteCustom(b);
  return Hex(b);
}

class OwServiceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db_path_ = TestEngine::Get().FreshDatabase("ow_" + name_);
    db_ = std::make_unique<TTestDatabase>(db_path_);
  }
  void TearDown() override { unsetenv(plat::kSerialDeviceEnv); }

  // A controller row and object.
  void AddController(int32_t id, int32_t type, const std::string& address, const std::string& password = "6dune") {
    db_->Exec("INSERT INTO OW_CONTROLLERS (ID, NAME, ENABLED, COM_TYPE, COM_ADDRESS, COM_TIMEOUT, COM_PASSWORD) "
              "VALUES (" + std::to_string(id) + ", 'Bus " + std::to_string(id) + "', 1, " + std::to_string(type) +
              ", '" + address + "', 2, '" + password + "')");
    auto c = TCustomSysObject::Create<TOwController>();
    fixture_ << "object id=" << id << " owner=9 type=Controller name=\"Bus " << id << "\" custom=" << CustomHex(*c) << "\n";
  }
  void AddNode(int32_t id, int32_t controller, const owsim::TRom& rom) { AddNode(id, controller, RomText(rom)); }
  // A row with any ROM text the column takes.
  void AddNode(int32_t id, int32_t controller, const std::string& rom) {
    db_->Exec("INSERT INTO OW_NODES (ID, NAME, ENABLED, CONTROLLER_ID, ROM, POLLING_INTERVAL) VALUES (" +
              std::to_string(id) + ", 'Node " + std::to_string(id) + "', 1, " + std::to_string(controller) + ", '" +
              rom + "', 1)");
    auto n = TCustomSysObject::Create<TOwNode>();
    fixture_ << "object id=" << id << " owner=9 type=Node name=\"Node " << id << "\" custom=" << CustomHex(*n) << "\n";
  }
  TOwService& Start() {
    std::string path = TestEngine::Get().dir + "/ow-objects-" + name_ + ".txt";
    std::ofstream(path) << "object id=9 owner=9 type=Service name=\"1-Wire service\"\n" << fixture_.str();
    core_ = std::make_unique<StandInProcess>(path, kCorePassword);
    svc_ = std::make_unique<TOwService>(TestEngine::Get().dir + "/ow-svc-" + name_, core_->port, db_path_);
    svc_->Start();
    return *svc_;
  }
  int Readings(int32_t node) {
    return Count(*db_, "SELECT COUNT(*) FROM OW_READINGS WHERE NODE_ID = " + std::to_string(node));
  }
  int Journal(int code, int32_t object) {
    return Count(*db_, "SELECT COUNT(*) FROM LOG WHERE EVENT_CODE = " + std::to_string(code) +
                      " AND OBJECT_ID = " + std::to_string(object));
  }
  // An object as the core server holds it.
  template <class T>
  std::unique_ptr<T> CoreObject(int32_t id) {
    std::string answer = core_->Control("OBJECT " + std::to_string(id));
    auto c = TCustomSysObject::Create<T>();
    if (answer.rfind("OK ", 0) != 0) return c;
    std::string hex = answer.substr(3);
    TBufferProtocol b(64);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.WriteByte(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    b.SetPosition(0);
    c->LoadFromBuffer(b);
    return c;
  }
  std::unique_ptr<TOwController> CoreController(int32_t id) { return CoreObject<TOwController>(id); }

  std::string name_;
  std::string db_path_;
  std::unique_ptr<TTestDatabase> db_;
  std::ostringstream fixture_;
  std::unique_ptr<StandInProcess> core_;
  std::unique_ptr<TOwService> svc_;
  owsim::TSimBus bus_;
  owsim::TDs2480bSim adapter_{bus_};
};

TEST_F(OwServiceEndToEnd, TcpControllerReadsStoresJournalsAndSearches) {
  auto& t1 = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x101)));
  auto& t2 = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x102)));
  auto& h = bus_.Add(std::make_unique<owsim::TSimDs2438>(owsim::MakeRom(0x26, 0x103)));
  auto& stranger = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x10, 0x104)));
  t1.temperature = 22.5;
  t2.temperature = 18.0625;
  auto sim = std::make_unique<owsim::TSimTcpServer>(adapter_, "6dune");
  uint16_t port = sim->Port();
  AddController(200, 1, "127.0.0.1:" + std::to_string(port));
  AddNode(201, 200, t1.Rom());
  AddNode(202, 200, t2.Rom());
  AddNode(203, 200, h.Rom());
  owsim::TRom bad = owsim::MakeRom(0x28, 0x105);
  bad[7] ^= 0x01;
  AddNode(204, 200, bad);  // a row whose ROM has a wrong CRC
  TOwService& svc = Start();
  ASSERT_TRUE(WaitReal([&] { return Readings(201) > 0 && Readings(202) > 0 && Readings(203) > 0; }, 60000))
      << svc.Console();
  EXPECT_EQ(db_->Rows("SELECT READ_VALUE FROM OW_READINGS WHERE NODE_ID = 201")[0], "22.5");
  ASSERT_TRUE(WaitReal([&] { return Journal(9801, 200) == 1 && Journal(9806, 203) == 1; }, 30000));
  EXPECT_EQ(Journal(9806, 201), 1);
  EXPECT_EQ(Journal(9806, 202), 1);
  ASSERT_TRUE(WaitReal([&] { return (CoreController(200)->Flags() & TOwController::kOnline) != 0; }, 30000));
  // The bad ROM loaded without an error: disabled, flagged, never read.
  ASSERT_TRUE(WaitReal([&] { return (CoreObject<TOwNode>(204)->Status() & TOwNode::kRomCrcInvalid) != 0; }, 30000));
  EXPECT_EQ(Readings(204), 0);

  // Search for new devices: only the one no node names.
  TBufferProtocol params(16);
  params.WriteInteger(200);
  params.WriteBoolean(true);
  std::string answer = Upper(core_->Control("RELAY 9 7 Search " + Hex(params) + " 30000"));
  // Reply block of 13 bytes: true, 8, the ROM.
  EXPECT_EQ(answer, "OK 1 0D000000" "01" "08000000" + RomText(stranger.Rom()));
  TBufferProtocol none(16);
  none.WriteInteger(-1);
  none.WriteBoolean(false);
  EXPECT_EQ(Upper(core_->Control("RELAY 9 7 Search " + Hex(none) + " 30000")), "OK 1 0100000000");  // false
  TBufferProtocol unknown(16);
  unknown.WriteInteger(12345);
  unknown.WriteBoolean(false);
  EXPECT_EQ(Upper(core_->Control("RELAY 9 7 Search " + Hex(unknown) + " 30000")), "OK 1 0100000000");

  // The adapter goes away: the next due read (one polling interval) finds
  // it gone, offline and journaled; it comes back: online after the
  // channel's 30 s retry.
  sim.reset();
  ASSERT_TRUE(WaitReal([&] { return Journal(9800, 200) == 1; }, 150000)) << svc.Console();
  sim = std::make_unique<owsim::TSimTcpServer>(adapter_, "6dune", port);
  ASSERT_TRUE(WaitReal([&] { return Journal(9801, 200) == 2; }, 150000)) << svc.Console();

  // An operator moves the controller to another address: the row and the
  // journal record it, and the controller reconnects there at once.
  sim.reset();
  auto moved = std::make_unique<owsim::TSimTcpServer>(adapter_, "6dune");
  auto changed = TCustomSysObject::Create<TOwController>();
  changed->SetID(200);
  changed->SetName("Bus 200");
  changed->SetEnabled(true);
  changed->SetComType(1);
  changed->SetComAddress("127.0.0.1:" + std::to_string(moved->Port()));
  changed->SetComTimeout(2);
  TBufferProtocol action(64);
  TSysObjectList::SaveAction(changed.get(), oaChanged, action);
  std::string reply = core_->Control("RELAY 9 7 SetSysObject " + Hex(action) + " 30000");
  EXPECT_EQ(reply.substr(0, 4), "OK 0") << reply;
  EXPECT_EQ(db_->Rows("SELECT COM_ADDRESS FROM OW_CONTROLLERS WHERE ID = 200")[0],
            "127.0.0.1:" + std::to_string(moved->Port()));
  // The journal is written in batches.
  ASSERT_TRUE(WaitReal([&] { return Journal(11, 200) == 1; }, 30000));
  EXPECT_EQ(db_->Rows("SELECT USER_ID, PARAM1 FROM LOG WHERE EVENT_CODE = 11 AND OBJECT_ID = 200"),
            std::vector<std::string>{"7|Controller \"Bus 200\" changed"});
  ASSERT_TRUE(WaitReal([&] { return moved->Logins() == 1 && Journal(9801, 200) == 3; }, 60000)) << svc.Console();

  EXPECT_EQ(svc.Terminate(30000), 0);
}

TEST_F(OwServiceEndToEnd, SerialControllerOnAPseudoTerminalAndBoundedStop) {
  auto& t = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x201)));
  auto& slow = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x202)));
  auto& stuck = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x203)));
  auto& h = bus_.Add(std::make_unique<owsim::TSimDs2438>(owsim::MakeRom(0x26, 0x204)));
  t.temperature = -7.25;
  stuck.stuck_power_on = true;
  PtyPair pty(4);
  setenv(plat::kSerialDeviceEnv, pty.Pattern().c_str(), 1);
  owsim::TSimPtyServer sim(adapter_, pty.Terminal());
  AddController(300, 0, "4");
  AddNode(301, 300, t.Rom());
  AddNode(302, 300, slow.Rom());
  AddNode(303, 300, stuck.Rom());
  AddNode(304, 300, h.Rom());
  TOwService& svc = Start();
  ASSERT_TRUE(WaitReal([&] { return Readings(301) > 0 && Readings(302) > 0 && Readings(304) > 0; }, 60000))
      << svc.Console();
  EXPECT_EQ(db_->Rows("SELECT READ_VALUE FROM OW_READINGS WHERE NODE_ID = 301")[0], "-7.25");
  EXPECT_EQ(Readings(303), 0);  // the 85 °C power-on value is never stored
  ASSERT_TRUE(WaitReal([&] { return Journal(9806, 301) == 1 && Journal(9806, 302) == 1 && Journal(9806, 304) == 1; },
                       30000));
  // Online, and in trouble for the node that never reads.
  ASSERT_TRUE(WaitReal([&] {
    int32_t flags = CoreController(300)->Flags();
    return (flags & TOwController::kOnline) && (flags & TOwController::kTrouble);
  }, 30000));
  // A device that never finishes converting: stopped while its next read
  // waits on the conversion, the service still ends its threads.
  {
    std::lock_guard<std::mutex> hold(sim.Lock());
    slow.never_finishes = true;
  }
  ASSERT_TRUE(WaitReal([&] {
    std::lock_guard<std::mutex> hold(sim.Lock());
    return slow.Converting();
  }, 150000)) << svc.Console();
  EXPECT_EQ(svc.Terminate(30000), 0) << svc.Console();
}

// A DS18B20 that browns out while converting comes back with its power-up
// scratchpad, 85 °C: that is no reading. The node goes offline, journaled,
// keeps its last value, and nothing is stored; its neighbour reads on.
TEST_F(OwServiceEndToEnd, PowerOnReadingTakesTheNodeOfflineAndIsNotStored) {
  auto& t = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x601)));
  auto& other = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x602)));
  t.temperature = 21.5;
  other.temperature = 19.0;
  owsim::TSimTcpServer sim(adapter_, "6dune");
  AddController(600, 1, "127.0.0.1:" + std::to_string(sim.Port()));
  AddNode(601, 600, t.Rom());
  AddNode(602, 600, other.Rom());
  TOwService& svc = Start();
  ASSERT_TRUE(WaitReal([&] { return Readings(601) == 1 && Readings(602) == 1 && Journal(9806, 601) == 1; }, 60000))
      << svc.Console();
  {
    std::lock_guard<std::mutex> hold(sim.Lock());
    ASSERT_EQ(t.Conversions(), 1);  // the next read is a polling interval away
    t.stuck_power_on = true;
  }
  // The next due pass reads the power-up scratchpad; the neighbour's second
  // reading is stored in that pass or a later one, so by then anything of
  // the power-on reading would be stored too.
  ASSERT_TRUE(WaitReal([&] { return Journal(9805, 601) == 1 && Readings(602) >= 2; }, 150000)) << svc.Console();
  {
    // What the datasheet gives after power-up: 85 °C, TH, TL, configuration,
    // the reserved bytes and a good CRC.
    std::lock_guard<std::mutex> hold(sim.Lock());
    EXPECT_GE(t.Conversions(), 2);
    const std::array<uint8_t, 9> power_up = {0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0x1C};
    EXPECT_EQ(t.Scratchpad(), power_up);
  }
  EXPECT_EQ(Readings(601), 1);
  EXPECT_EQ(db_->Rows("SELECT READ_VALUE FROM OW_READINGS WHERE NODE_ID = 601"), std::vector<std::string>{"21.5"});
  EXPECT_EQ(Journal(9805, 602), 0);
  ASSERT_TRUE(WaitReal([&] { return (CoreObject<TOwNode>(601)->Status() & TOwNode::kOnline) == 0; }, 30000));
  {
    // Gone before a controller copy is made: a controller frees the nodes
    // it adopts.
    auto node = CoreObject<TOwNode>(601);
    ASSERT_FALSE(node->Value().IsNull());
    EXPECT_DOUBLE_EQ(node->Value().AsDouble(), 21.5);
  }
  EXPECT_TRUE(CoreObject<TOwNode>(602)->Status() & TOwNode::kOnline);
  ASSERT_TRUE(WaitReal([&] {
    auto c = CoreController(600);
    return (c->Flags() & TOwController::kTrouble) && c->StatusText() == "Some nodes are offline";
  }, 30000));
  EXPECT_EQ(svc.Terminate(30000), 0);
}

// A node row whose ROM text is too short loads disabled (no enabled bit) with
// the CRC flag; the login to the core completes and the good node beside it
// is read.
TEST_F(OwServiceEndToEnd, ShortRomRowDisablesOnlyItsNode) {
  auto& t = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x701)));
  t.temperature = 23.5;
  owsim::TSimTcpServer sim(adapter_, "6dune");
  AddController(700, 1, "127.0.0.1:" + std::to_string(sim.Port()));
  AddNode(701, 700, t.Rom());
  AddNode(702, 700, std::string("28FF"));
  TOwService& svc = Start();
  ASSERT_TRUE(WaitReal([&] { return Readings(701) > 0; }, 60000)) << svc.Console();
  EXPECT_EQ(db_->Rows("SELECT READ_VALUE FROM OW_READINGS WHERE NODE_ID = 701")[0], "23.5");
  ASSERT_TRUE(WaitReal([&] { return CoreObject<TOwNode>(702)->Status() == TOwNode::kRomCrcInvalid; }, 30000))
      << svc.Console();
  ASSERT_TRUE(WaitReal([&] {
    auto service = CoreObject<TSysService>(9);
    return service->ServiceStatusCode() == TSysService::kStatusOnline && service->StatusText() == "online";
  }, 30000)) << svc.Console();
  EXPECT_EQ(Readings(702), 0);
  EXPECT_EQ(db_->Rows("SELECT ROM FROM OW_NODES WHERE ID = 702"), std::vector<std::string>{"28FF"});
  EXPECT_EQ(svc.Terminate(30000), 0);
}

// A controller row with encryption on and a 128-bit key: the service starts
// the stream cipher on the line, and the simulator, deciphering with its own
// cipher side, takes the login and answers the bus traffic.
TEST_F(OwServiceEndToEnd, EncryptedTcpControllerIsReadThroughTheCipher) {
  auto& t = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x801)));
  t.temperature = 17.25;
  const std::vector<uint8_t> key = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                    0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
  owsim::TSimTcpServer sim(adapter_, "6dune", 0, key);
  AddController(800, 1, "127.0.0.1:" + std::to_string(sim.Port()));
  db_->Exec("UPDATE OW_CONTROLLERS SET ENCRYPTION = 1, "
            "ENCRYPTION_KEY = '2B-7E-15-16-28-AE-D2-A6-AB-F7-15-88-09-CF-4F-3C' WHERE ID = 800");
  AddNode(801, 800, t.Rom());
  TOwService& svc = Start();
  ASSERT_TRUE(WaitReal([&] { return Readings(801) > 0; }, 60000)) << svc.Console();
  EXPECT_EQ(db_->Rows("SELECT READ_VALUE FROM OW_READINGS WHERE NODE_ID = 801")[0], "17.25");
  // Every login came after a vector.
  int logins = sim.Logins();
  EXPECT_GE(logins, 1);
  EXPECT_GE(sim.Vectors(), logins);
  // A clear byte equals its cipher byte one time in 256.
  EXPECT_GT(sim.CipherBytes(), 100u);
  EXPECT_LE(sim.CipherBytesAsClear() * 16, sim.CipherBytes());
  EXPECT_EQ(svc.Terminate(30000), 0);
}

TEST_F(OwServiceEndToEnd, WrongAdapterPasswordIsTrouble) {
  owsim::TSimTcpServer sim(adapter_, "not-ours");
  AddController(400, 1, "127.0.0.1:" + std::to_string(sim.Port()));
  TOwService& svc = Start();
  ASSERT_TRUE(WaitReal([&] {
    auto c = CoreController(400);
    return c->StatusText().find("Invalid password") != std::string::npos && (c->Flags() & TOwController::kTrouble);
  }, 60000)) << svc.Console();
  // The service reports it: trouble, code 5.
  ASSERT_TRUE(WaitReal([&] { return CoreObject<TSysService>(9)->ServiceStatusCode() == TSysService::kStatusTrouble; },
                       30000));
  auto service = CoreObject<TSysService>(9);
  EXPECT_EQ(service->StatusText(), "trouble");
  EXPECT_EQ(service->StatusDetail(), "One or more controllers have trouble condition");
  EXPECT_EQ(svc.Terminate(30000), 0);
}

TEST_F(OwServiceEndToEnd, DatabaseShutDownHoldsThePassesUntilItIsBack) {
  auto& t = bus_.Add(std::make_unique<owsim::TSimDs18b20>(owsim::MakeRom(0x28, 0x501)));
  t.temperature = 12.0;
  owsim::TSimTcpServer sim(adapter_, "6dune");
  AddController(500, 1, "127.0.0.1:" + std::to_string(sim.Port()));
  AddNode(501, 500, t.Rom());
  TOwService& svc = Start();
  ASSERT_TRUE(WaitReal([&] { return Readings(501) == 1; }, 60000)) << svc.Console();
  db_.reset();
  auto gfix = [this](const std::string& args) {
    return std::system(("gfix -user SYSDBA " + args + " '" + db_path_ + "' >/dev/null 2>&1").c_str());
  };
  ASSERT_EQ(gfix("-shut full -force 0"), 0);
  // The next due read finds the database gone: the gate closes.
  ASSERT_TRUE(WaitReal([&] { return svc.Console().find("Database connection lost!") != std::string::npos; }, 120000))
      << svc.Console();
  uint64_t bytes = sim.BytesReceived();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(sim.BytesReceived(), bytes);  // nothing read from the bus meanwhile
  ASSERT_EQ(gfix("-online"), 0);
  ASSERT_TRUE(WaitReal([&] { return svc.Console().find("Database connection restored!") != std::string::npos; }, 60000))
      << svc.Console();
  db_ = std::make_unique<TTestDatabase>(db_path_);
  ASSERT_TRUE(WaitReal([&] { return Readings(501) >= 2; }, 120000)) << svc.Console();
  EXPECT_EQ(svc.Terminate(30000), 0);
}

}  // namespace
