// The synchronization service as a whole: the ZelSyncSvc executable on a
// fresh embedded database, ZelCoreStandIn as the core server, and the
// scripted synchronization client on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "Department.h"
#include "Hex.h"
#include "ScriptedSyncClient.h"
#include "StandInProcess.h"
#include "SyncBytes.h"
#include "SyncProcess.h"
#include "SyncSystem.h"
#include "SysObjectList.h"

namespace {

using P = TSyncPeer;
constexpr const char* kCorePassword = "e2e-core";
constexpr const char* kClientPassword = "e2e-pw";
constexpr int32_t kSystemId = 500;

std::string HexOf(const std::string& bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
std::string HexOf(const TBufferProtocol& b) { return ToHex(b.Memory(), static_cast<size_t>(b.GetSize())); }
bool Contains(const std::string& answer, const std::string& text) {
  return answer.find(HexOf(text)) != std::string::npos;
}

class SyncEndToEnd : public ::testing::Test {
 protected:
  void Begin(TScriptedSyncClient::TScript script) {
    client_ = std::make_unique<TScriptedSyncClient>(std::move(script));
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db_path_ = TestEngine::Get().FreshDatabase("sync_" + name);
    db_ = std::make_unique<TSyncTestDatabase>(db_path_);
    db_->Exec("INSERT INTO SYNC_SYSTEMS (ID, NAME, ENABLED, HOST, PORT, PASSWD, INTERVAL) VALUES (" +
              std::to_string(kSystemId) + ", 'Branch office', 1, '127.0.0.1', " + std::to_string(client_->Port()) +
              ", '" + kClientPassword + "', 1)");

    auto system = TCustomSysObject::Create<TSyncSystem>();
    TBufferProtocol custom(32);
    system->WriteCustom(custom);
    std::string fixture = TestEngine::Get().dir + "/sync-objects-" + name + ".txt";
    std::ofstream f(fixture);
    f << "object id=3 owner=3 type=Service name=\"Sync service\"\n"
      << "object id=" << kSystemId << " owner=3 type=System name=\"Branch office\" custom=" << HexOf(custom) << "\n";
    f.close();
    core_ = std::make_unique<StandInProcess>(fixture, kCorePassword);
    svc_ = std::make_unique<TSyncServiceProcess>(core_->port, kCorePassword, db_path_);
    svc_->Start();
    ASSERT_EQ(core_->Control("WAIT 3 registered 30000"), "OK") << svc_->Console();
  }

  std::vector<std::string> Journal(const std::string& where) {
    return db_->Rows("SELECT EVENT_CODE, OBJECT_ID, USER_ID, PARAM1 FROM LOG WHERE " + where + " ORDER BY ID");
  }
  bool JournalHas(const std::string& where, size_t count = 1) {
    return WaitFor([&] { return Journal(where).size() >= count; }, 30000);
  }
  std::string Relay(const std::string& name, const std::string& params) {
    return core_->Control("RELAY 3 7 " + name + " " + (params.empty() ? "-" : HexOf(params)) + " 30000");
  }

  std::unique_ptr<TScriptedSyncClient> client_;
  std::string db_path_;
  std::unique_ptr<TSyncTestDatabase> db_;
  std::unique_ptr<StandInProcess> core_;
  std::unique_ptr<TSyncServiceProcess> svc_;
};

// The change block of the test's client: a new department, and changes that
// name the service object and the sync system itself.
std::string ChangeBlock() {
  auto department = TCustomSysObject::Create<TDepartment>();
  department->SetID(900);
  department->SetName("Night shift");
  auto service = TCustomSysObject::Create<TDepartment>();
  service->SetID(3);
  service->SetName("hijacked");
  TBufferProtocol b(32);
  TSysObjectList::SaveAction(department.get(), olaAdded, b);
  TSysObjectList::SaveAction(service.get(), oaChanged, b);
  b.WriteByte(olaDeleted);
  b.WriteInteger(kSystemId);
  return std::string(reinterpret_cast<const char*>(b.Memory()), static_cast<size_t>(b.GetSize()));
}

TEST_F(SyncEndToEnd, RefusalPerformCycleConfigAndEdit) {
  Begin([this](TSyncPeer& peer, int n) {
    std::string password;
    if (n == 1) {
      peer.Handshake(password, false, "Not yet");
      return;
    }
    int32_t id = peer.Handshake(password);
    client_->Note("handshake " + password + " " + std::to_string(id));
    P::TCommand c = peer.ReadCommand();
    if (c.Name == "Config") {
      client_->Note("config " + c.Params);
      peer.Send(P::ReplyData(c.Sequence, "answer"));
      peer.AnswerQuit();
      return;
    }
    peer.Send(P::ReplyData(c.Sequence, P::SyncData(0, "")));
    c = peer.ReadCommand();
    peer.Send(P::ReplyData(c.Sequence, P::ChangeInfo(true, "LOGREC", ChangeBlock())));
    if (peer.AnswerQuit()) client_->Note("quit");
  });

  // The first attempt is refused: "Error connecting", the service in error.
  ASSERT_TRUE(WaitFor([&] { return Contains(core_->Control("OBJECT 500"), "Error connecting"); }, 30000))
      << svc_->Console();
  EXPECT_TRUE(Contains(core_->Control("OBJECT 500"), "Failed to connect with synchronization client: Not yet"));
  ASSERT_TRUE(WaitFor([&] { return Contains(core_->Control("OBJECT 3"), "error"); }, 30000));

  // "Perform" inside the 60 s gate connects at once.
  std::string answer = Relay("Perform", P::Int(kSystemId));
  EXPECT_EQ(answer.substr(0, 2), "OK") << answer;
  ASSERT_TRUE(JournalHas("EVENT_CODE = 301")) << svc_->Console();
  EXPECT_TRUE(client_->HasNote("handshake e2e-pw 500"));
  EXPECT_TRUE(client_->HasNote("quit"));
  EXPECT_EQ(Journal("EVENT_CODE IN (300, 301, 302, 303)"),
            (std::vector<std::string>{"300|500|-1|null", "301|500|-1|null"}));

  // The department reached the object list and the core server, audited.
  EXPECT_EQ(Journal("EVENT_CODE = 11 AND OBJECT_ID = 900"),
            (std::vector<std::string>{"11|900|-1|Department \"Night shift\" added"}));
  EXPECT_EQ(core_->Control("OBJECT 900").substr(0, 2), "OK");
  // What named the service object or the sync system was refused and journaled.
  std::vector<std::string> refused = Journal("EVENT_CODE = 11 AND OBJECT_ID = 500");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].find("Change of object 3 (Service \"Zelkor Sync Service\")"), std::string::npos) << refused[0];
  EXPECT_NE(refused[1].find("Change of object 500 (Sync system \"Branch office\")"), std::string::npos) << refused[1];
  EXPECT_EQ(db_->Rows("SELECT NAME FROM SYNC_SYSTEMS"), (std::vector<std::string>{"Branch office"}));

  // The log records went to the core; the state is published; the service is online.
  EXPECT_TRUE(WaitFor([&] { return core_->Control("NAMES 3").find("E:RecordChanged") != std::string::npos; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return Contains(core_->Control("OBJECT 500"), "Synchronized"); }, 10000));
  EXPECT_TRUE(WaitFor([&] { return Contains(core_->Control("OBJECT 3"), "online"); }, 10000));
  EXPECT_FALSE(Contains(core_->Control("OBJECT 500"), kClientPassword));

  // "Config" is relayed to the client and its reply data comes back.
  answer = Relay("Config", P::Int(kSystemId) + "payload");
  EXPECT_TRUE(Contains(answer, "answer")) << answer;
  EXPECT_TRUE(client_->HasNote("config payload"));

  // Unknown identifiers are refused with the identifier.
  answer = Relay("Perform", P::Int(12345));
  EXPECT_TRUE(answer.find("Sync system id not found - 12345") != std::string::npos ||
              Contains(answer, "Sync system id not found - 12345"))
      << answer;

  // An operator's edit that returns the mask keeps the stored password.
  auto edit = TCustomSysObject::Create<TSyncSystem>();
  edit->SetID(kSystemId);
  edit->SetName("Branch office");
  edit->SetHost("127.0.0.1");
  edit->SetPort(client_->Port());
  edit->SetInterval(5);
  edit->SetColor(Variant(int32_t{0x123456}));
  edit->SetPassword("anything");  // written as the mask
  TBufferProtocol params(64);
  TSysObjectList::SaveAction(edit.get(), oaChanged, params);
  answer = core_->Control("RELAY 3 7 SetSysObject " + HexOf(params) + " 30000");
  EXPECT_EQ(answer.substr(0, 2), "OK") << answer;
  EXPECT_EQ(db_->Rows("SELECT INTERVAL, PASSWD FROM SYNC_SYSTEMS"), (std::vector<std::string>{"5|e2e-pw"}));
  EXPECT_TRUE(JournalHas("EVENT_CODE = 11 AND USER_ID = 7"));
  EXPECT_EQ(Journal("EVENT_CODE = 11 AND USER_ID = 7"),
            (std::vector<std::string>{"11|500|7|Sync system \"Branch office\" changed"}));
  // The colour reaches the service object's data block: one entry, this system's.
  EXPECT_EQ(db_->Rows("SELECT COLOR FROM SYNC_SYSTEMS"), (std::vector<std::string>{std::to_string(0x123456)}));
  EXPECT_TRUE(WaitFor([&] { return Contains(core_->Control("OBJECT 3"), P::Int(1) + P::Int(kSystemId) + P::Int(0x123456)); },
                      10000))
      << core_->Control("OBJECT 3");

  // Deleting it removes the row, audited.
  TBufferProtocol del(32);
  del.WriteByte(olaDeleted);
  del.WriteInteger(kSystemId);
  answer = core_->Control("RELAY 3 7 SetSysObject " + HexOf(del) + " 30000");
  EXPECT_EQ(answer.substr(0, 2), "OK") << answer;
  EXPECT_TRUE(db_->Rows("SELECT ID FROM SYNC_SYSTEMS").empty());
  EXPECT_TRUE(JournalHas("EVENT_CODE = 11 AND USER_ID = 7", 2));
  EXPECT_EQ(Journal("EVENT_CODE = 11 AND USER_ID = 7").back(), "11|500|7|Sync system \"Branch office\" deleted");

  EXPECT_EQ(svc_->Terminate(), 0) << svc_->Console();
}

// A client that goes silent after the handshake: the stop cancels its cycle
// instead of waiting for the 60 s reply time-out.
TEST_F(SyncEndToEnd, StopsWhileAClientIsSilent) {
  Begin([this](TSyncPeer& peer, int) {
    std::string password;
    peer.Handshake(password);
    peer.ReadCommand();
    client_->Note("stalled");
    peer.AwaitClose();
  });
  ASSERT_TRUE(WaitFor([&] { return client_->HasNote("stalled"); }, 30000)) << svc_->Console();
  ASSERT_TRUE(JournalHas("EVENT_CODE = 300"));
  // Bounded well below the reply time-out, so only the cancel can end it.
  EXPECT_EQ(svc_->Terminate(30000), 0) << svc_->Console();
  EXPECT_EQ(Journal("EVENT_CODE = 303"),
            (std::vector<std::string>{"303|500|-1|Synchronization cancelled: the service is stopping"}));
}

}  // namespace
