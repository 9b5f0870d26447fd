// The ContactID service as a whole: the ZelCIDSvc executable on a fresh
// embedded database, ZelCoreStandIn, and the scripted alarm receiver on a
// pseudo-terminal and on loopback TCP.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BufferProtocol.h"
#include "CIDGroup.h"
#include "CIDZone.h"
#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"
#include "Hex.h"
#include "ReceiverWire.h"
#include "ScriptedReceiver.h"
#include "StandInProcess.h"
#include "SysService.h"
#include "CIDServiceProcess.h"
#include "TestEngine.h"


namespace {

constexpr const char* kCorePassword = "cid-e2e";

std::string Bytes(const std::vector<TReceivedByte>& received) {
  std::string out;
  for (const TReceivedByte& r : received) out.push_back(static_cast<char>(r.byte));
  return out;
}

class ContactIDEndToEnd : public ::testing::Test {
 protected:
  // Channels: the TCP receiver (10) and the pty receiver (11) as asked;
  // account 0x1234 (20) with group 1 (30) and zone 0x15 (31); a disabled
  // account 0x5678 (21).
  void Start(bool tcp, bool pty, int receiverTimeout = 30) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    db_path_ = TestEngine::Get().FreshDatabase("cid_" + name);
    db_ = std::make_unique<TestDatabase>(db_path_);
    std::string fixture = "object id=5 owner=5 type=Service name=\"ContactID\"\n";
    auto channel = [&](int id, int type, const std::string& address) {
      db_->Exec("INSERT INTO CID_CHANNELS (ID, NAME, ENABLED, ACK_EVENTS, COM_TYPE, COM_ADDRESS, RECEIVER_TIMEOUT) "
                "VALUES (" + std::to_string(id) + ", 'Rx" + std::to_string(id) + "', 1, 1, " + std::to_string(type) +
                ", '" + address + "', " + std::to_string(receiverTimeout) + ")");
      fixture += "object id=" + std::to_string(id) + " owner=5 type=Channel name=\"Rx" + std::to_string(id) + "\"\n";
    };
    if (tcp) {
      tcp_ = std::make_unique<TTcpReceiver>();
      channel(10, 1, tcp_->Address());
    }
    if (pty) {
      pty_ = std::make_unique<TPtyReceiver>();
      channel(11, 0, "1/9600-8-N-1");
    }
    db_->Exec("INSERT INTO CID_ACCOUNTS (ID, NAME, ENABLED, ACCOUNT_IDX) VALUES (20, 'Shop', 1, 4660)");
    db_->Exec("INSERT INTO CID_ACCOUNTS (ID, NAME, ENABLED, ACCOUNT_IDX) VALUES (21, 'Closed', 0, 22136)");
    db_->Exec("INSERT INTO CID_ACCOUNT_GROUPS (ID, NAME, ENABLED, ACCOUNT_ID, GROUP_IDX) VALUES (30, 'Floor', 1, 20, 1)");
    db_->Exec("INSERT INTO CID_ACCOUNT_ZONES (ID, NAME, ENABLED, ACCOUNT_ID, ZONE_IDX) VALUES (31, 'Door', 1, 20, 21)");
    fixture += "object id=20 owner=5 type=Account name=\"Shop\"\n"
               "object id=21 owner=5 type=Account name=\"Closed\"\n"
               "object id=30 owner=5 type=Group name=\"Floor\"\n"
               "object id=31 owner=5 type=Zone name=\"Door\"\n";
    std::string path = TestEngine::Get().dir + "/cid-objects-" + name + ".txt";
    std::ofstream(path) << fixture;
    core_ = std::make_unique<StandInProcess>(path, kCorePassword);
    svc_ = std::make_unique<ServiceProcess>(core_->port, kCorePassword, db_path_, pty_ ? pty_->Pattern() : "");
    ASSERT_EQ(core_->Control("WAIT 5 registered 30000"), "OK") << svc_->Console();
  }

  // The service ends cleanly on SIGTERM (a sanitizer report ends it otherwise).
  void TearDown() override {
    if (svc_) {
      EXPECT_EQ(svc_->Stop(), 0) << svc_->Console();
    }
  }

  std::vector<std::string> Journal(int code) {
    return db_->Rows("SELECT OBJECT_ID, PARENT_OBJECT_ID, PARAM1, PARAM2, PARAM3, ALARMS FROM LOG WHERE EVENT_CODE = " +
                     std::to_string(code) + " ORDER BY ID");
  }
  bool JournalHas(int code, size_t n, int ms = 15000) {
    return WaitReal([&] { return Journal(code).size() >= n; }, ms);
  }

  // An object as the core server holds it.
  template <class T>
  std::unique_ptr<T> CoreObject(int id) {
    std::string answer = core_->Control("OBJECT " + std::to_string(id));
    if (answer.rfind("OK ", 0) != 0) return nullptr;
    std::vector<uint8_t> bytes = FromHex(answer.substr(3));
    TBufferProtocol record(64);
    record.WriteData(static_cast<int32_t>(bytes.size()), bytes.data());
    record.SetPosition(0);
    auto object = TCustomSysObject::Create<T>();
    object->LoadFromBuffer(record);
    return object;
  }

  std::string db_path_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TTcpReceiver> tcp_;
  std::unique_ptr<TPtyReceiver> pty_;
  std::unique_ptr<StandInProcess> core_;
  std::unique_ptr<ServiceProcess> svc_;
};

class ReportsEndToEnd : public ContactIDEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(ReportsEndToEnd, ReportsAreJournaledAcknowledgedAndChangeStates) {
  bool overTcp = GetParam();
  Start(overTcp, !overTcp);
  TScriptedReceiver& rx = overTcp ? static_cast<TScriptedReceiver&>(*tcp_) : *pty_;
  // The serial port opens a moment after the service registers.
  if (!overTcp) {
    ASSERT_TRUE(WaitReal([&] { return Journal(9300).size() == 1; }, 15000)) << svc_->Console();
  }

  rx.Send(cidwire::Report(0x1234, 'E', 0x130, 1, 0x15));
  ASSERT_TRUE(rx.WaitForReceived(1, 15000)) << svc_->Console();
  ASSERT_EQ(Journal(1304).size(), 1u);
  EXPECT_EQ(Journal(1304)[0], "30|20|4660|1|21|1");  // the group stands for the report
  EXPECT_TRUE(WaitReal([&] {
    auto group = CoreObject<TCIDGroup>(30);
    auto zone = CoreObject<TCIDZone>(31);
    return group && zone && group->Status() == 8 && zone->State() == 1;
  }, 10000));
  EXPECT_EQ(db_->Rows("SELECT STATUS FROM SYS_OBJECT_STATUSES WHERE OBJECT_ID = 30"),
            (std::vector<std::string>{std::string("\x08\x00", 2)}));

  rx.Send(cidwire::Report(0x1234, 'R', 0x130, 1, 0x15));
  ASSERT_TRUE(rx.WaitForReceived(2, 15000));
  EXPECT_EQ(Journal(5504).size(), 1u);
  EXPECT_TRUE(WaitReal([&] {
    auto group = CoreObject<TCIDGroup>(30);
    return group && group->Status() == 0;
  }, 10000));

  rx.Send(cidwire::Report(0x9999, 'E', 0x130, 2, 3));
  ASSERT_TRUE(rx.WaitForReceived(3, 15000));
  EXPECT_EQ(Journal(9305), (std::vector<std::string>{"null|null|39321|2|3|1"}));

  // A disabled account: acknowledged, nothing stored.
  rx.Send(cidwire::Report(0x5678, 'E', 0x130, 1, 1));
  ASSERT_TRUE(rx.WaitForReceived(4, 15000));
  rx.Send(cidwire::Heartbeat());
  ASSERT_TRUE(rx.WaitForReceived(5, 15000));
  EXPECT_EQ(db_->Rows("SELECT COUNT(*) FROM CID_EVENTS").at(0), "3");
  EXPECT_EQ(rx.Received().size(), 5u);
  for (const TReceivedByte& b : rx.Received()) EXPECT_EQ(b.byte, 0x06);
}

INSTANTIATE_TEST_SUITE_P(Line, ReportsEndToEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Tcp") : std::string("Pty");
                         });

TEST_F(ContactIDEndToEnd, RefusedReportIsNotAcknowledgedAndItsRepeatIsStoredOnce) {
  Start(true, false);
  db_->Exec("CREATE EXCEPTION E_TEST_REFUSED 'store refused'");
  db_->Exec("CREATE TABLE T_REFUSE (ACCOUNT_IDX INTEGER)");
  db_->Exec("CREATE TRIGGER T_CID_EVENTS_REFUSE FOR CID_EVENTS BEFORE INSERT AS BEGIN "
            "IF (EXISTS (SELECT 1 FROM T_REFUSE R WHERE R.ACCOUNT_IDX = NEW.ACCOUNT_IDX)) THEN "
            "EXCEPTION E_TEST_REFUSED; END");
  db_->Exec("INSERT INTO T_REFUSE VALUES (4660)");
  const std::string report = cidwire::Report(0x1234, 'E', 0x130, 1, 0x15);
  tcp_->Send(report);
  ASSERT_TRUE(WaitReal([&] { return svc_->Console().find("store refused") != std::string::npos; }, 15000))
      << svc_->Console();
  // Acknowledgements follow their reports at once: one for the refused
  // report would come before the heartbeat's.
  uint64_t heartbeatSent = 0;
  tcp_->Send(cidwire::Heartbeat());
  heartbeatSent = tcp_->SendTimes().back();
  ASSERT_TRUE(tcp_->WaitForReceived(1, 15000));
  EXPECT_GE(tcp_->Received()[0].at, heartbeatSent);
  EXPECT_TRUE(Journal(1304).empty());

  // The receiver sends it again once the store takes it.
  db_->Exec("DELETE FROM T_REFUSE");
  tcp_->Send(report);
  ASSERT_TRUE(tcp_->WaitForReceived(2, 15000));
  EXPECT_EQ(Journal(1304).size(), 1u);
  EXPECT_EQ(db_->Rows("SELECT COUNT(*) FROM CID_EVENTS").at(0), "1");
  EXPECT_FALSE(tcp_->WaitForReceived(3, 300));
}

// A receiver waiting for its acknowledgement: sends the frame again every
// Interval (real time) until it is stopped.
class TResender {
 public:
  TResender(TTcpReceiver& rx, std::string frame, std::chrono::milliseconds interval)
      : rx_(rx), frame_(std::move(frame)), interval_(interval), thread_([this] { Run(); }) {}
  ~TResender() { Stop(); }
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!wake_.wait_for(hold, interval_, [&] { return stop_; })) rx_.Send(frame_);
  }
  TTcpReceiver& rx_;
  std::string frame_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The database goes away under a report: the line is not read meanwhile and
// the receiver's resends pile up in it. Once the database is back the report
// is stored once and acknowledged once, so the next report's
// acknowledgement is its own and comes after its row.
TEST_F(ContactIDEndToEnd, ReportResentThroughADatabaseOutageIsStoredAndAcknowledgedOnce) {
  Start(true, false);
  ASSERT_TRUE(JournalHas(9300, 1)) << svc_->Console();
  db_.reset();
  auto gfix = [this](const std::string& args) {
    return std::system(("gfix -user SYSDBA " + args + " '" + db_path_ + "' >/dev/null 2>&1").c_str());
  };
  ASSERT_EQ(gfix("-shut full -force 0"), 0);
  const std::string report = cidwire::Report(0x1234, 'E', 0x130, 1, 0x15);
  tcp_->Send(report);
  {
    TResender resends(*tcp_, report, std::chrono::seconds(4));
    ASSERT_TRUE(WaitReal([&] { return svc_->Console().find("Database connection lost!") != std::string::npos; },
                         60000)) << svc_->Console();
    // Seven resends: the database stays shut for 28 s.
    ASSERT_TRUE(WaitReal([&] { return tcp_->SendTimes().size() >= 8; }, 120000));
  }
  const size_t copies = tcp_->SendTimes().size();
  EXPECT_EQ(tcp_->ReceivedCount(), 0u);
  ASSERT_EQ(gfix("-online"), 0);
  db_ = std::make_unique<TestDatabase>(db_path_);
  ASSERT_TRUE(tcp_->WaitForReceived(1, 120000)) << svc_->Console();

  tcp_->Send(cidwire::Report(0x1234, 'R', 0x130, 1, 0x15));
  ASSERT_TRUE(tcp_->WaitForReceived(2, 30000)) << svc_->Console();
  // Its acknowledgement is out: its row must be there.
  EXPECT_EQ(Journal(5504).size(), 1u);
  EXPECT_EQ(Journal(1304).size(), 1u) << copies << " copies sent";
  EXPECT_EQ(db_->Rows("SELECT COUNT(*) FROM CID_EVENTS").at(0), "2");
  EXPECT_EQ(Bytes(tcp_->Received()), "\x06\x06");
}

TEST_F(ContactIDEndToEnd, ChannelStatesFollowTheReceiver) {
  Start(true, false, 1);
  // Online once connected, silent a second later, back with a heartbeat.
  ASSERT_TRUE(JournalHas(9300, 1)) << svc_->Console();
  ASSERT_TRUE(JournalHas(9301, 1)) << svc_->Console();
  EXPECT_TRUE(WaitReal([&] {
    auto service = CoreObject<TSysService>(5);
    return service && service->StatusDetail() == "One or more channels offline";
  }, 10000));
  tcp_->Send(cidwire::Heartbeat());
  ASSERT_TRUE(JournalHas(9300, 2));
  EXPECT_EQ(Journal(9300)[0], "10|null|null|null|null|1");
  // The receiver drops the line: the error is journaled with its text.
  tcp_->Drop();
  ASSERT_TRUE(JournalHas(11, 1));
  EXPECT_EQ(db_->Rows("SELECT PRIORITY, OBJECT_ID, PARAM1, PARAM2 FROM LOG WHERE EVENT_CODE = 11"),
            (std::vector<std::string>{"2|10|Event receive error|Connection closed gracefully"}));
}

TEST_F(ContactIDEndToEnd, NoChannelsIsTrouble) {
  Start(false, false);
  EXPECT_TRUE(WaitReal([&] {
    auto service = CoreObject<TSysService>(5);
    return service && service->StatusText() == "trouble" && service->ServiceStatusCode() == 5 &&
           service->StatusDetail() == "No enabled channels defined";
  }, 15000));
}

TEST_F(ContactIDEndToEnd, ForceRestoreClearsAnAccountAndRefusesUnknownIds) {
  Start(true, false);
  tcp_->Send(cidwire::Report(0x1234, 'E', 0x130, 1, 0x15));
  ASSERT_TRUE(tcp_->WaitForReceived(1, 15000));
  auto payload = [](int32_t id, const std::string& text) {
    TBufferProtocol b(32);
    b.WriteInteger(id);
    b.WriteString(text);
    return ToHex(b.Memory(), static_cast<size_t>(b.GetSize()));
  };
  std::string answer = core_->Control("RELAY 5 7 ForceRestore " + payload(20, "checked on site") + " 10000");
  EXPECT_EQ(answer.substr(0, 4), "OK 0") << answer;
  ASSERT_TRUE(JournalHas(9308, 1));  // journal rows are written in batches
  EXPECT_EQ(db_->Rows("SELECT USER_ID, OBJECT_ID, PARAM1 FROM LOG WHERE EVENT_CODE = 9308"),
            (std::vector<std::string>{"7|20|checked on site"}));
  EXPECT_TRUE(WaitReal([&] {
    auto group = CoreObject<TCIDGroup>(30);
    auto zone = CoreObject<TCIDZone>(31);
    return group && zone && group->Status() == 16 && group->Status2() == 0 && zone->State() == 0;
  }, 10000));

  answer = core_->Control("RELAY 5 7 ForceRestore " + payload(999, "x") + " 10000");
  ASSERT_EQ(answer.substr(0, 4), "OK 3") << answer;
  std::vector<uint8_t> text = FromHex(answer.substr(5));
  EXPECT_NE(std::string(text.begin(), text.end()).find("999"), std::string::npos);
  EXPECT_EQ(Journal(9308).size(), 1u);
}

}  // namespace
