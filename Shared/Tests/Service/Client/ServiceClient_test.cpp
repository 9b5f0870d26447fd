/*
 * Runs TServiceClient end to end through ClientHarness, against a StandIn core server steered by
 * text commands through Control. Each test works on its own copy of a private template database.
 * It starts the run loop and waits with WaitUntil on the collected log texts, on journal rows read
 * over a second attachment, or on the StandIn's answers. SetUp speeds up the clock by kSpeed, and
 * TearDown sets it back after destroying the harness and then the StandIn. The two SIGTERM tests
 * fork and exec the separate test service binary instead of using the harness.
 */
#include "ServiceClient.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BuildDatabase.h"
#include "ClientHarness.h"
#include "GeneralSysObject.h"
#include "Hex.h"
#include "ServiceLogRecords.h"
#include "Clock.h"
#include "Listener.h"
#include "RefusingPort.h"
#include "StandIn.h"
#include "TestEngine.h"

namespace {

// Every wait of the loop (10 ms passes, 1 s batches, reconnects) runs this
// much faster than real time.
constexpr double kSpeed = 5;

// A private template of the installation database: the shared one in /tmp
// may be replaced or removed by other test processes while this one runs.
const std::string& PrivateTemplate() {
  // The lambda runs once per process. If copying the shared template fails, the private copy is
  // built from the schema at the same path instead.
  static const std::string path = [] {
    TestEngine& e = TestEngine::Get();
    std::string mine = e.dir + "/service-template.fdb";
    std::error_code ec;
    std::filesystem::copy_file(e.template_db, mine, ec);
    if (ec) BuildDatabase(mine, e.schema, "SYSDBA", "");
    return mine;
  }();
  return path;
}

std::string FreshDatabase(const std::string& name) {
  std::string path = TestEngine::Get().NewPath(name);
  // This copy_file takes no error code, so it throws if the copy fails or the file already exists,
  // and the test stops there.
  std::filesystem::copy_file(PrivateTemplate(), path);
  return path;
}

class ServiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = &TestEngine::Get();
    plat::Clock::SetSpeed(kSpeed);
    core_ = std::make_unique<StandIn>();
  }
  void TearDown() override {
    // The harness goes first because its destructor stops and joins the run loop, so the service
    // thread is gone before the StandIn it talks to.
    harness_.reset();
    core_.reset();
    plat::Clock::SetSpeed(1);
  }

  ClientHarness& MakeHarness(const std::string& dbPath, uint8_t id = 8) {
    harness_ = std::make_unique<ClientHarness>(core_->port, dbPath, id);
    return *harness_;
  }
  // Starts the harness and waits until the service is online on both links.
  void StartOnline(ClientHarness& h) {
    h.Start();
    // The StandIn's WAIT blocks for up to 10000 ms and answers "OK" once it sees service 8
    // connected.
    ASSERT_TRUE(WaitUntil([&] { return h.client.ServiceOnline(); })) << Dump(h);
    ASSERT_EQ(core_->Control("WAIT 8 connected 10000"), "OK");
  }
  // Only warnings and errors are added to the failure text; info texts are left out.
  static std::string Dump(ClientHarness& h) {
    std::string s = "run error: " + h.RunError();
    for (auto& t : h.Warnings()) s += "\nW: " + t;
    for (auto& t : h.Errors()) s += "\nE: " + t;
    return s;
  }
  static std::vector<std::string> Param1s(const std::vector<LogRow>& rows) {
    std::vector<std::string> out;
    for (const LogRow& r : rows) out.push_back(r.param1.AsString());
    return out;
  }
  // Runs the Firebird gfix tool as SYSDBA, with the path in single quotes. A nonzero exit records
  // a failure with the tool's output but does not stop the test; callers assert on the return
  // code.
  static int Gfix(const std::string& args, const std::string& path) {
    std::string out;
    int rc = RunCommand("gfix -user SYSDBA " + args + " '" + path + "'", &out);
    if (rc != 0) ADD_FAILURE() << out;
    return rc;
  }

  TestEngine* engine_ = nullptr;
  std::unique_ptr<StandIn> core_;
  std::unique_ptr<ClientHarness> harness_;
};

TEST_F(ServiceClientTest, MissingDatabaseIsWaitedForWithOneWarningPerError) {
  std::string path = engine_->NewPath("missing");
  ClientHarness& h = MakeHarness(path);
  // A short retry interval, so several failed attempts fit within WaitUntil's bound.
  h.client.ConnectRetry = 1000;
  h.Start();
  // Several attempts fail alike; the loop keeps running.
  ASSERT_TRUE(WaitUntil([&] { return h.client.DbConnectAttempts() >= 4; })) << Dump(h);
  EXPECT_FALSE(h.Finished());
  EXPECT_FALSE(h.client.ServiceOnline());
  // Four or more attempts fail with the same error, but only one warning is logged.
  EXPECT_EQ(h.Count(h.Warnings(), "Error connecting to database"), 1) << Dump(h);

  // The file appears while the loop retries. The next attempt connects, and the restore and online
  // texts each appear once.
  std::filesystem::copy_file(PrivateTemplate(), path);
  ASSERT_TRUE(WaitUntil([&] { return h.Count(h.Infos(), "ZelMon is now online!") == 1; })) << Dump(h);
  EXPECT_EQ(h.Count(h.Infos(), "Database connection restored!"), 1);
  EXPECT_TRUE(h.Errors().empty()) << Dump(h);
}

TEST_F(ServiceClientTest, DatabaseOfAnotherVersionStopsTheService) {
  std::string path = FreshDatabase("other_version");
  // Changes the version date stored for component 8, so it no longer matches the structure date
  // the service checks. A mismatch is fatal, and Run returns.
  ExecSQL(path, {"UPDATE SYS_PROPERTIES SET VAL_DATE = '2018-01-01' WHERE COMPONENT = 8 AND VAR = 'Database version'"});
  ClientHarness& h = MakeHarness(path);
  h.Start();
  ASSERT_TRUE(WaitUntil([&] { return h.Finished(); })) << Dump(h);
  ASSERT_EQ(h.Count(h.Warnings(), "Fatal error connecting to database"), 1) << Dump(h);
  EXPECT_EQ(h.Count(h.Warnings(), "Database version is not compatible with this service!\r\nThe service will now shutdown!"), 1);
  EXPECT_FALSE(h.db.Connected());
}

TEST_F(ServiceClientTest, ShutdownKeepsQueuedRowsAndStoresThemInOrderWhenBack) {
  std::string path = FreshDatabase("shutdown");
  ClientHarness& h = MakeHarness(path);
  h.client.ConnectRetry = 1000;
  // Only the journal uses the database, so its batch is what finds the loss.
  h.poll_db = false;
  StartOnline(h);
  for (int i = 1; i <= 3; ++i) h.client.LogEvent(1, "row " + std::to_string(i));
  // The first three rows are committed before the shutdown, so the journal is known to work.
  ASSERT_TRUE(WaitUntil([&] { return ReadLog(path).size() == 3; }));

  // gfix -shut full -force 0 shuts the database down at once and drops its attachments.
  ASSERT_EQ(Gfix("-shut full -force 0", path), 0);
  // Rows 4-8 are queued after the shutdown; the next batch fails, and that is how the loss is
  // detected.
  for (int i = 4; i <= 8; ++i) h.client.LogEvent(1, "row " + std::to_string(i));
  ASSERT_TRUE(WaitUntil([&] { return h.Count(h.Errors(), "Database connection lost!") == 1; })) << Dump(h);
  EXPECT_FALSE(h.client.LogBuffer().Online());
  // Two more reconnect attempts: batches are due meanwhile but cannot be written.
  const uint32_t attempts = h.client.DbConnectAttempts();
  ASSERT_TRUE(WaitUntil([&] { return h.client.DbConnectAttempts() >= attempts + 2; })) << Dump(h);
  // All five rows stay queued through the failed reconnects. While offline, the client also
  // refuses commands.
  EXPECT_EQ(h.client.LogBuffer().Count(), 5u);
  EXPECT_FALSE(h.client.AcceptingCommands);
  // The failed batch let go of the database lock.
  TDebugCriticalSection& lock = h.client.DbContext().DatabaseLock;
  // Polls try_lock for up to 5000 ms, since the lock may be held briefly by the loop.
  EXPECT_TRUE(WaitUntil([&] {
    if (!lock.try_lock()) return false;
    lock.unlock();
    return true;
  }, 5000));

  ASSERT_EQ(Gfix("-online", path), 0);
  ASSERT_TRUE(WaitUntil([&] { return h.Count(h.Infos(), "Database connection restored!") == 1; })) << Dump(h);
  ASSERT_TRUE(WaitUntil([&] { return h.client.LogBuffer().Count() == 0; }));
  std::vector<LogRow> rows = ReadLog(path);
  std::vector<std::string> expected;
  for (int i = 1; i <= 8; ++i) expected.push_back("row " + std::to_string(i));
  // Rows 1-3 were written before the loss and 4-8 after it, in posting order, with none lost or
  // doubled.
  EXPECT_EQ(Param1s(rows), expected);
  EXPECT_EQ(h.Count(h.Errors(), "Log buffer failed"), 0) << Dump(h);
  EXPECT_FALSE(h.Finished());
}

TEST_F(ServiceClientTest, RelayedCommandSeesItsUserAndNullAfterwards) {
  std::string path = FreshDatabase("user_context");
  ClientHarness& h = MakeHarness(path);
  // Reads the session's USER_ID context variable on the client's own attachment, under
  // DatabaseLock, so it sees what the relayed command set there. Null is shown as "<null>".
  auto contextUser = [&h] {
    TCriticalSectionLock lock(h.client.DbContext().DatabaseLock);
    std::unique_ptr<TDbQuery> q =
        h.client.DbContext().NewPreparedQuery("select rdb$get_context('USER_SESSION', 'USER_ID') from rdb$database");
    q->ExecQuery();
    Variant v = q->Field(0);
    h.client.DbContext().FreeQuery(q, true);
    return v.IsNull() ? std::string("<null>") : v.AsString();
  };
  std::string after;
  h.register_commands = [&] {
    h.client.RegisterCommand("WhoAmI", [&](TZelCommand& c) { c.Result.WriteString(contextUser()); });
  };
  h.command_info = [](const pZelCommand c, TZelCommandInfo& info) { info = c->Name == "WhoAmI" ? 1 : 0; };
  // Runs after the command has finished, to check that the user context was cleared.
  h.command_after = [&](pZelCommand) { after = contextUser(); };
  StartOnline(h);

  // 4711 is the user the command is relayed for; WhoAmI returns it as the result.
  std::string answer = core_->Control("RELAY 8 4711 WhoAmI - 10000");
  // Kind 1, then the Integer-sized result: String "4711".
  EXPECT_EQ(answer, "OK 1 080000000400000034373131") << answer;
  // After the command the session's USER_ID is null again, so later database work on this
  // attachment does not run as user 4711.
  EXPECT_EQ(after, "<null>");
}

TEST_F(ServiceClientTest, RowsFromThreeThreadsLandInOneTransactionAboutASecondAfterTheFirst) {
  std::string path = FreshDatabase("one_transaction");
  ExecSQL(path, {"CREATE TABLE LOG_TX (LOG_ID BIGINT, TX BIGINT)"});
  // The trigger stores each journal row's transaction, so one distinct TX proves that all rows
  // went in one transaction.
  ExecSQL(path, {"CREATE TRIGGER LOG_TX_AI FOR LOG AFTER INSERT AS BEGIN "
                 "INSERT INTO LOG_TX (LOG_ID, TX) VALUES (NEW.ID, CURRENT_TRANSACTION); END"});
  ClientHarness& h = MakeHarness(path);
  std::atomic<uint64_t> committed{0};
  std::atomic<int> batches{0};
  // Counts finished batch writes; committed keeps the clock time of the first one.
  h.log_write_finish = [&] {
    ++batches;
    if (committed == 0) committed = plat::Clock::Milliseconds();
  };
  StartOnline(h);
  // Real time here: the three threads' rows must all fall into one batch
  // window even on a loaded machine.
  plat::Clock::SetSpeed(1);

  uint64_t first = plat::Clock::Milliseconds();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) h.client.LogEvent(2, "thread " + std::to_string(t), -1, std::to_string(i));
    });
  for (auto& th : threads) th.join();
  // 3 threads × 20 rows = 60 rows.
  ASSERT_TRUE(WaitUntil([&] { return ReadLog(path).size() == 60; })) << Dump(h);

  EXPECT_EQ(QueryValue(path, "SELECT COUNT(DISTINCT TX) FROM LOG_TX").AsInteger(), 1);
  // The batch waits its second for more rows and takes them all.
  EXPECT_GE(committed - first, 1000u);
  // One batch end for all 60 rows.
  EXPECT_EQ(batches, 1);
  // Each thread's rows keep their order.
  std::vector<LogRow> rows = ReadLog(path);
  int next[3] = {0, 0, 0};
  for (const LogRow& r : rows) {
    // The thread number is the last character of "thread N" (a single digit, since t < 3). next[t]
    // holds the row index that thread should have next.
    int t = r.param1.AsString().back() - '0';
    EXPECT_EQ(r.param2.AsString(), std::to_string(next[t]++));
    EXPECT_EQ(r.event_code, 11);
    EXPECT_EQ(r.priority.AsInteger(), 2);
  }
}

TEST_F(ServiceClientTest, JournalValuesAndARefusedRowDroppedAlone) {
  std::string path = FreshDatabase("values");
  ClientHarness& h = MakeHarness(path);
  StartOnline(h);
  // A 201-character text, user 42 and an empty second parameter. The checks below expect the text
  // cut to 200 characters, the empty parameter and the priority 0 stored as null.
  h.client.LogEvent(0, std::string(201, 'x'), 42, "");
  // Bypassing the cut: the database refuses a 201-character parameter.
  std::vector<Variant> bad(TServiceClient::kLogEventValues);
  bad[0] = Variant::Byte(8);
  bad[1] = Variant(int64_t{-1});
  bad[5] = Variant::Word(11);
  bad[8] = Variant(std::string(201, 'y'));
  bad[13] = Variant(true);
  // This row is expected to be refused and reported, without taking the rows around it down with
  // it.
  h.client.AddLogRecord(0, bad);
  h.client.LogObjectEvent(9700, Variant(int32_t{5}), 7, "after");
  // Two rows, the first and the third, and an empty buffer: the refused row is dropped, not
  // retried.
  ASSERT_TRUE(WaitUntil([&] { return h.client.LogBuffer().Count() == 0 && ReadLog(path).size() == 2; })) << Dump(h);

  std::vector<LogRow> rows = ReadLog(path);
  EXPECT_EQ(rows[0].param1.AsString(), std::string(200, 'x'));
  EXPECT_TRUE(rows[0].priority.IsNull());
  EXPECT_TRUE(rows[0].param2.IsNull());
  EXPECT_EQ(rows[0].user_id, 42);
  EXPECT_EQ(rows[1].event_code, 9700);
  EXPECT_EQ(rows[1].param1.AsString(), "after");
  ASSERT_EQ(h.Count(h.Errors(), "Log buffer failed to write a record"), 1) << Dump(h);
  // The error report lists the refused record's values, so its 201 'y' characters appear in
  // exactly one error.
  EXPECT_EQ(h.Count(h.Errors(), std::string(201, 'y')), 1);
}

TEST_F(ServiceClientTest, MissingServiceObjectStopsTheServiceAndJournalsWhy) {
  std::string path = FreshDatabase("no_object");
  // Service ID 7 instead of 8. The version check is off so the run gets as far as the core login,
  // where no service object is found.
  ClientHarness& h = MakeHarness(path, 7);
  h.client.CheckDBVersion = false;
  h.Start();
  ASSERT_TRUE(WaitUntil([&] { return h.Finished(); })) << Dump(h);
  EXPECT_EQ(h.Count(h.Errors(), "Fatal error connecting to core service\r\nEFatalError: Service object not found!"), 1)
      << Dump(h);
  // The fatal error's row is stored before the database closes.
  std::vector<LogRow> rows = ReadLog(path);
  // One row only: the fatal error at priority 3, with text, exception class and message in
  // param1-param3.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].param1.AsString(), "Fatal error connecting to core service");
  EXPECT_EQ(rows[0].param2.AsString(), "EFatalError");
  EXPECT_EQ(rows[0].param3.AsString(), "Service object not found!");
  EXPECT_EQ(rows[0].priority.AsInteger(), 3);
}

TEST_F(ServiceClientTest, RefusedLoginIsRetriedOnlyWhenNonFatal) {
  std::string path = FreshDatabase("refused");
  ClientHarness& h = MakeHarness(path);
  // The StandIn refuses service 8's logins with this text; the "NonFatal:" prefix is the mark that
  // lets the client keep retrying.
  ASSERT_EQ(core_->Control("REFUSE 8 NonFatal: core busy"), "OK");
  h.Start();
  // Attempts 10 s apart: the third failure is reported once, and the loop goes on.
  ASSERT_TRUE(WaitUntil([&] { return h.Count(h.Warnings(), "Connection attempt #3 to core service failed") == 1; },
                        30000))
      << Dump(h);
  // The warning quotes the refusal text and the retry interval.
  EXPECT_EQ(h.Count(h.Warnings(), "NonFatal: core busy).\r\nContinuing to retry every 10 seconds.."), 1) << Dump(h);
  EXPECT_FALSE(h.Finished());

  // A refusal without the mark stops the service.
  ASSERT_EQ(core_->Control("REFUSE 8 wrong password"), "OK");
  // The next attempt, 10 clock seconds later, gets the unmarked refusal; 30000 ms allows for that
  // wait.
  ASSERT_TRUE(WaitUntil([&] { return h.Finished(); }, 30000)) << Dump(h);
  EXPECT_EQ(h.Count(h.Errors(), "Fatal error connecting to core service\r\n"), 1) << Dump(h);
  EXPECT_EQ(h.Count(h.Errors(), "wrong password"), 1);
  std::vector<LogRow> rows = ReadLog(path);
  // Only the fatal refusal is journaled; the earlier non-fatal warnings add no rows.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].param3.AsString(), "wrong password");
}

// A stop while the core is still out of reach is journaled as the fatal
// connection error it is: the service never got to the core.
TEST_F(ServiceClientTest, StopWhileReconnectingJournalsTheFatalConnectionError) {
  std::string path = FreshDatabase("no_core");
  ClientHarness& h = MakeHarness(path);
  RefusingPort refusing;
  // Attempts to reach this port fail, so the core link keeps retrying, as FailCount confirms
  // below.
  h.client.CorePort = refusing.Port();
  h.Start();
  // Waits for the database side first, so the journal can store the row that the stop produces.
  ASSERT_TRUE(WaitUntil([&] { return h.client.LogBuffer().Online(); })) << Dump(h);
  // Stopped while the core link waits to retry after a failed attempt.
  ASSERT_TRUE(WaitUntil([&] {
    TCoreConnection* link = h.client.CoreConnection();
    return link != nullptr && link->FailCount() >= 1;
  })) << Dump(h);
  h.StopAndJoin();
  // Stopping during the retry wait is not a run error. The aborted connect is journaled as one
  // fatal EAbort row at priority 3.
  EXPECT_EQ(h.RunError(), "");
  EXPECT_EQ(h.Count(h.Errors(), "Fatal error connecting to core service\r\nEAbort: Connecting aborted!"), 1)
      << Dump(h);
  std::vector<LogRow> rows = ReadLog(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].param1.AsString(), "Fatal error connecting to core service");
  EXPECT_EQ(rows[0].param2.AsString(), "EAbort");
  EXPECT_EQ(rows[0].param3.AsString(), "Connecting aborted!");
  EXPECT_EQ(rows[0].priority.AsInteger(), 3);
}

TEST_F(ServiceClientTest, WorkErrorsAreSuppressedAfterTenRepeats) {
  std::string path = FreshDatabase("work_errors");
  ClientHarness& h = MakeHarness(path);
  std::atomic<int> thrown{0};
  // Throws on the first 15 work calls and then stops throwing.
  h.extra_work = [&] {
    if (thrown < 15) {
      ++thrown;
      throw Exception("disk on fire");
    }
  };
  h.Start();
  ASSERT_TRUE(WaitUntil([&] { return thrown == 15; })) << Dump(h);
  std::vector<std::string> errors = h.Errors();
  // Ten identical errors are logged, then one suppression notice; the last five are not logged.
  EXPECT_EQ(h.Count(errors, "Exception from work handler:\r\nException: \r\ndisk on fire"), 10) << Dump(h);
  EXPECT_EQ(h.Count(errors, "(Further repeating messages suppressed)"), 1);
}

TEST_F(ServiceClientTest, EventThatCannotBeWrittenWholeIsNotPosted) {
  std::string path = FreshDatabase("broadcast");
  ClientHarness& h = MakeHarness(path);
  StartOnline(h);
  TDataBlock empty;
  // A dispatch Variant cannot be written, so the "Broken" event is not posted at all. The
  // following event still goes through.
  h.client.BroadcastEvent("Broken", Variant::Unsupported(varDispatch), empty);
  h.client.BroadcastEvent("Whole", Variant(int32_t{1}), empty);
  // NAMES 8 lists the event names the StandIn has received from service 8.
  ASSERT_TRUE(WaitUntil([&] { return core_->Control("NAMES 8").find("Whole") != std::string::npos; }));
  EXPECT_EQ(core_->Control("NAMES 8").find("Broken"), std::string::npos);
  EXPECT_EQ(h.Count(h.Errors(), "Failed to broadcast: \r\nCmd: Broken\r\n"), 1) << Dump(h);

  // Synchronization records pass on as "RecordChanged" and leave the buffer.
  TServiceLogRecords records(h.client);
  records.RecordsFlag = true;
  records.WriteInteger(77);
  // Flush sends the buffered records and empties the buffer, as GetSize 0 shows.
  records.Flush();
  EXPECT_EQ(records.GetSize(), 0);
  ASSERT_TRUE(WaitUntil([&] { return core_->Control("NAMES 8").find("RecordChanged") != std::string::npos; }));
}

TEST_F(ServiceClientTest, ObjectCommandsWaitForAcceptingAndChangesArePublished) {
  std::string path = FreshDatabase("set_object");
  ClientHarness& h = MakeHarness(path);
  std::atomic<int> saved{0};
  h.object_save = [&](TCustomSysObject*, TObjectAction a) { saved += a == oaChanged ? 1 : 0; };
  StartOnline(h);
  // The service object renamed, as a change entry.
  std::string answer = core_->Control("OBJECT 8");
  // The StandIn answers "OK " followed by the hex of the service object's record. It is loaded
  // into a copy, renamed and saved as an oaChanged entry, which becomes SetSysObject's argument.
  ASSERT_EQ(answer.rfind("OK ", 0), 0u) << answer;
  std::vector<uint8_t> record = FromHex(answer.substr(3));
  TBufferProtocol in(32);
  in.WriteData(static_cast<int32_t>(record.size()), record.data());
  // Rewinds to the start so that LoadFromBuffer reads the record just written.
  in.SetPosition(0);
  std::unique_ptr<TGeneralSysObject> copy = TCustomSysObject::Create<TGeneralSysObject>();
  copy->LoadFromBuffer(in);
  copy->SetName("ZelMon renamed");
  TBufferProtocol entry(32);
  TSysObjectList::SaveAction(copy.get(), oaChanged, entry);
  std::string hex = ToHex(entry.Memory(), static_cast<size_t>(entry.GetSize()));

  // Not ready: refused with the service's name.
  answer = core_->Control("RELAY 8 1 SetSysObject " + hex + " 10000");
  TBufferProtocol refusal(32);
  refusal.WriteString("ZelMon is not ready! Try again later.");
  EXPECT_EQ(answer, "OK 3 " + ToHex(refusal.Memory(), static_cast<size_t>(refusal.GetSize())));

  h.client.AcceptingCommands = true;
  // Accepted: kind 0 with an empty result, and OnObjectSave saw one oaChanged.
  EXPECT_EQ(core_->Control("RELAY 8 1 SetSysObject " + hex + " 10000"), "OK 0 ");
  EXPECT_EQ(saved, 1);
  // The change goes back to the core server as the service's own object.
  ASSERT_TRUE(WaitUntil([&] { return core_->Control("NAMES 8").find("SysObjectConfig") != std::string::npos; }));
  // A status change of the service object is published too.
  h.client.SetServiceStatus("trouble", TSysService::kStatusTrouble, "test");
  ASSERT_TRUE(WaitUntil([&] { return core_->Control("NAMES 8").find("SysObjectStatus") != std::string::npos; }));
}

TEST_F(ServiceClientTest, CoreQuitIsReportedAndTheServiceComesBack) {
  std::string path = FreshDatabase("core_quit");
  ClientHarness& h = MakeHarness(path);
  std::atomic<int> quits{0};
  h.core_quit = [&] { ++quits; };
  StartOnline(h);
  // The StandIn tells service 8 to quit with the reason "maintenance". The client reports it, goes
  // offline and reconnects by itself.
  ASSERT_EQ(core_->Control("COREQUIT 8 0 maintenance"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return quits == 1; })) << Dump(h);
  EXPECT_EQ(h.Count(h.Warnings(), "Disconnected by core service\r\nReason: maintenance"), 1) << Dump(h);
  ASSERT_TRUE(WaitUntil([&] { return h.Count(h.Warnings(), "ZelMon is now offline!") == 1; })) << Dump(h);
  // The link returns 10-19 s later (sped up) and the service is online again.
  ASSERT_TRUE(WaitUntil([&] { return h.Count(h.Infos(), "ZelMon is now online!") == 2; }, 30000)) << Dump(h);
  // The quit and the return cause no errors.
  EXPECT_TRUE(h.Errors().empty()) << Dump(h);
}

TEST_F(ServiceClientTest, SigtermStoresTheLastRowsAndSaysQuit) {
  std::string path = FreshDatabase("sigterm");
  // The child sets the environment the test service reads and execs it with "/SVC"; _exit(127)
  // runs only if exec fails, so the child never runs the test's own code.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZK_SVC_DB", path.c_str(), 1);
    setenv("ZK_SVC_CORE_PORT", std::to_string(core_->port).c_str(), 1);
    execl(ZK_CLIENT_SERVICE, ZK_CLIENT_SERVICE, "/SVC", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Allows 20000 ms for the child to start and connect, then waits for its first work row.
  ASSERT_EQ(core_->Control("WAIT 8 connected 20000"), "OK");
  ASSERT_TRUE(WaitUntil([&] { return !ReadLog(path).empty(); }));
  // The service loop sees Terminated and calls Stop. OnBeforeStop then queues "last row", which
  // must still be stored before exit.
  kill(pid, SIGTERM);
  int status = -1;
  // waitpid with WNOHANG, polled, keeps the wait bounded; status is set only when the child is
  // reaped.
  ASSERT_TRUE(WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> p1 = Param1s(ReadLog(path));
  ASSERT_FALSE(p1.empty());
  EXPECT_EQ(p1.back(), "last row");
  // The core's record of the ended service must include a "Quit", showing that the service said
  // goodbye on a clean exit.
  EXPECT_NE(core_->Control("ENDEDNAMES 8").find("Quit"), std::string::npos);
}

TEST_F(ServiceClientTest, SigtermWhileTheCoreIsUnreachableExitsCleanlyWithTheJournalRow) {
  std::string path = FreshDatabase("sigterm_no_core");
  // Takes the service's first attempt and closes it. The listener stays
  // (answering nothing) until the end, so that no server of another test can
  // be given its port and take the next attempt.
  plat::Listener core;
  // Port 0 lets the system pick a free port, which the child is given.
  core.Listen("127.0.0.1", 0);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZK_SVC_DB", path.c_str(), 1);
    setenv("ZK_SVC_CORE_PORT", std::to_string(core.Port()).c_str(), 1);
    execl(ZK_CLIENT_SERVICE, ZK_CLIENT_SERVICE, "/SVC", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Clock milliseconds: two real minutes at this speed, for a loaded machine
  // to start the service.
  plat::Socket first = core.Accept(static_cast<uint32_t>(120000 * kSpeed));
  ASSERT_TRUE(first.IsOpen()) << "the service never tried to reach the core";
  // Closing the accepted socket makes the first attempt fail. Later attempts meet a listener that
  // accepts nothing, so SIGTERM arrives while the service is reconnecting.
  first.Close();
  kill(pid, SIGTERM);
  int status = -1;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<LogRow> rows = ReadLog(path);
  std::vector<std::string> p1 = Param1s(rows);
  ASSERT_FALSE(p1.empty());
  // The fatal row must appear exactly once, as EAbort, and "last row" must be there too. Its index
  // in p1 selects the matching row in rows.
  auto fatal = std::find(p1.begin(), p1.end(), "Fatal error connecting to core service");
  ASSERT_NE(fatal, p1.end()) << ::testing::PrintToString(p1);
  EXPECT_EQ(std::count(p1.begin(), p1.end(), "Fatal error connecting to core service"), 1)
      << ::testing::PrintToString(p1);
  const LogRow& row = rows[static_cast<size_t>(fatal - p1.begin())];
  EXPECT_EQ(row.param2.AsString(), "EAbort");
  EXPECT_EQ(row.param3.AsString(), "Connecting aborted!");
  EXPECT_NE(std::find(p1.begin(), p1.end(), "last row"), p1.end());
}

}  // namespace
