// The installation database answers every statement the services run, in
// the services' own texts, and its views behave as object stores.

#include <gtest/gtest.h>

#include "DbContext.h"
#include "TestEngine.h"

using namespace plat;

namespace {

struct Statement {
  const char* sql;
  std::vector<std::pair<const char*, Variant>> params;
};

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.DatabaseName = TestEngine::Get().FreshDatabase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    db_.Open();
    ctx_.SetDefaultDatabase(&db_);
  }
  void TearDown() override { ctx_.FreeQueries(""); }

  // Runs Statement on its own write transaction; the rows of a select.
  int Run(const Statement& s) {
    auto q = ctx_.NewPreparedWriteQuery(s.sql);
    for (const auto& [name, value] : s.params) q->SetParam(name, value);
    q->ExecQuery();
    int rows = 0;
    for (; !q->Eof(); q->Next()) ++rows;
    q->CommitIfActive();
    return rows;
  }

  FbDatabase db_;
  TDbContext ctx_;
};

const Variant N = Variant::Null();

}  // namespace

TEST_F(SchemaTest, EveryServiceStatementRuns) {
  const Statement statements[] = {
      {"EXECUTE PROCEDURE PR_LOAD_LANGUAGE(:IP_LANGUAGE)", {{"IP_LANGUAGE", Variant("en")}}},
      {"select rdb$set_context('USER_SESSION', :VAR, :USER_ID) from rdb$database",
       {{"VAR", Variant("USER_ID")}, {"USER_ID", Variant(int64_t{77})}}},
      {"select u.id, u.department_id, u.fullname from users u where u.valid = 1 and u.employee_number = "
       ":employee_number",
       {{"employee_number", Variant("1001")}}},
      {"SELECT MAX(STATION_IDX) FROM PA_LIGHT_CLIENTS", {}},
      {"SELECT ACCEPT_USER_ID FROM ALARMS WHERE EVENT_ID = :EVENT_ID", {{"EVENT_ID", Variant(int64_t{1})}}},
      {"SELECT   PT.ALARM_MESSAGE FROM   LOG L   JOIN PA_TRIGGERS PT ON PT.ENABLED = 1 AND PT.EVENT_CODE = "
       "L.EVENT_CODE AND ((PT.OBJECT_ID IS NULL) OR (PT.OBJECT_ID = L.OBJECT_ID)) WHERE   L.ID > :LAST_EVENT_ID "
       "ORDER BY   L.ID",
       {{"LAST_EVENT_ID", Variant(int64_t{0})}}},
      {"SELECT DRAWING_DATA, DRAWING_VERSION FROM SYS_AREAS WHERE OBJECT_ID = :AREA_ID", {{"AREA_ID", Variant(1)}}},
      {"UPDATE OR INSERT INTO VW_PA_LIGHT_CLIENTS (ID, NAME, ENABLED, DESCRIPTION, DEPARTMENT_ID, STATION_IDX, "
       "AUTO_STARTUP, CONFIRM_NEW_ALARM, STOP_SCREENSAVER, POPUP_ON_ALARM, PLAY_ALARM_SOUND, PREVENT_EXIT) VALUES "
       "  (:ID, :NAME, :ENABLED, :DESCRIPTION, :DEPARTMENT_ID, :STATION_IDX, :AUTO_STARTUP, :CONFIRM_NEW_ALARM, "
       ":STOP_SCREENSAVER, :POPUP_ON_ALARM, :PLAY_ALARM_SOUND, :PREVENT_EXIT) MATCHING   (ID)",
       {{"ID", Variant(10)}, {"NAME", Variant("Station 1 (10.0.0.5)")}, {"ENABLED", Variant(true)},
        {"DESCRIPTION", Variant("Automatically created client")}, {"DEPARTMENT_ID", N}, {"STATION_IDX", Variant(1)},
        {"AUTO_STARTUP", Variant(true)}, {"CONFIRM_NEW_ALARM", Variant(true)}, {"STOP_SCREENSAVER", Variant(true)},
        {"POPUP_ON_ALARM", Variant(true)}, {"PLAY_ALARM_SOUND", Variant(true)}, {"PREVENT_EXIT", Variant(false)}}},
      {"UPDATE OR INSERT INTO SYS_OBJECT_STATUSES (   OBJECT_ID,   STATUS,   CHANGE_TIME) VALUES (   :OBJECT_ID,   "
       ":STATUS,   'NOW') MATCHING (   OBJECT_ID)",
       {{"OBJECT_ID", Variant(10)}, {"STATUS", Variant(std::string("\x01\x00\x00", 3))}}},
      {"SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   DEPARTMENT_ID,   STATION_IDX,   AUTO_STARTUP,   "
       "CONFIRM_NEW_ALARM,   STOP_SCREENSAVER,   POPUP_ON_ALARM,   PLAY_ALARM_SOUND,   PREVENT_EXIT,   LAST_STATUS "
       "FROM   VW_PA_LIGHT_CLIENTS WHERE   ID = :ID",
       {{"ID", Variant(10)}}},
      {"INSERT INTO PA_TRIGGERS (NAME, DESCRIPTION, ENABLED, EVENT_CODE, OBJECT_ID, ALARM_MESSAGE) VALUES (:NAME, "
       ":DESCRIPTION, :ENABLED, :EVENT_CODE, :OBJECT_ID, :ALARM_MESSAGE) RETURNING ID",
       {{"NAME", Variant("t")}, {"DESCRIPTION", Variant("")}, {"ENABLED", Variant(true)}, {"EVENT_CODE", Variant(11)},
        {"OBJECT_ID", N}, {"ALARM_MESSAGE", Variant("Fire")}}},
      {"UPDATE PA_TRIGGERS SET   NAME = :NAME,   DESCRIPTION = :DESCRIPTION,   ENABLED = :ENABLED,   EVENT_CODE = "
       ":EVENT_CODE,   OBJECT_ID = :OBJECT_ID,   ALARM_MESSAGE = :ALARM_MESSAGE WHERE   ID = :ID",
       {{"NAME", Variant("t2")}, {"DESCRIPTION", N}, {"ENABLED", Variant(false)}, {"EVENT_CODE", Variant(12)},
        {"OBJECT_ID", Variant(3)}, {"ALARM_MESSAGE", N}, {"ID", Variant(1)}}},
      {"SELECT   ID,   NAME,   DESCRIPTION,   ENABLED,   EVENT_CODE,   OBJECT_ID,   ALARM_MESSAGE FROM   "
       "PA_TRIGGERS ORDER BY   ID",
       {}},
      {"DELETE FROM PA_TRIGGERS WHERE ID = :ID", {{"ID", Variant(1)}}},
      {"UPDATE OR INSERT INTO   VW_OW_CONTROLLERS (ID, NAME, ENABLED, DESCRIPTION, COM_TYPE, COM_ADDRESS, "
       "COM_TIMEOUT, COM_PASSWORD, ENCRYPTION, ENCRYPTION_KEY) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, "
       ":COM_TYPE, :COM_ADDRESS, :COM_TIMEOUT, :COM_PASSWORD, :ENCRYPTION, :ENCRYPTION_KEY) MATCHING   (ID)",
       {{"ID", Variant(20)}, {"NAME", Variant("c")}, {"ENABLED", Variant(true)}, {"DESCRIPTION", N},
        {"COM_TYPE", Variant(1)}, {"COM_ADDRESS", Variant("10.0.0.9:10001")}, {"COM_TIMEOUT", Variant::Byte(15)},
        {"COM_PASSWORD", Variant("6dune")}, {"ENCRYPTION", Variant(false)}, {"ENCRYPTION_KEY", N}}},
      {"SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   COM_TYPE,   COM_ADDRESS,   COM_PASSWORD,   COM_TIMEOUT,   "
       "ENCRYPTION,   ENCRYPTION_KEY FROM   VW_OW_CONTROLLERS WHERE   ID = :ID",
       {{"ID", Variant(20)}}},
      {"UPDATE OR INSERT INTO   VW_OW_NODES (ID, NAME, ENABLED, DESCRIPTION, CONTROLLER_ID, ROM, VALUE_MIN, "
       "VALUE_MAX, ALARM, UNIT, POLLING_INTERVAL, LOG_MODE, THRESHOLD) VALUES   (:ID, :NAME, :ENABLED, "
       ":DESCRIPTION, :CONTROLLER_ID, :ROM, :VALUE_MIN, :VALUE_MAX, :ALARM, :UNIT, :POLLING_INTERVAL, :LOG_MODE, "
       ":THRESHOLD) MATCHING   (ID)",
       {{"ID", Variant(21)}, {"NAME", Variant("n")}, {"ENABLED", Variant(true)}, {"DESCRIPTION", N},
        {"CONTROLLER_ID", Variant(20)}, {"ROM", Variant("28FF000000000042")}, {"VALUE_MIN", Variant(-10.5)},
        {"VALUE_MAX", N}, {"ALARM", Variant(false)}, {"UNIT", Variant("\xB0" "C")},
        {"POLLING_INTERVAL", Variant::Word(5)}, {"LOG_MODE", Variant::Byte(0)}, {"THRESHOLD", Variant(0.5)}}},
      {"SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   CONTROLLER_ID,   ROM,   VALUE_MIN,   VALUE_MAX,   ALARM,   "
       "UNIT,   POLLING_INTERVAL,   LOG_MODE,   THRESHOLD FROM   VW_OW_NODES WHERE   ID = :ID",
       {{"ID", Variant(21)}}},
      {"execute procedure pr_ow_read(:node_id, :value, :flag)",
       {{"node_id", Variant(21)}, {"value", Variant(21.5)}, {"flag", N}}},
      {"UPDATE OR INSERT INTO   VW_CID_ACCOUNTS (ID, NAME, ENABLED, DESCRIPTION, ACCOUNT_IDX, LINK_OBJECT, "
       "TEST_REPORT, MAINTENANCE) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, :ACCOUNT_IDX, :LINK_OBJECT, "
       ":TEST_REPORT, :MAINTENANCE) MATCHING   (ID)",
       {{"ID", Variant(30)}, {"NAME", Variant("a")}, {"ENABLED", Variant(true)}, {"DESCRIPTION", N},
        {"ACCOUNT_IDX", Variant::Smallint(0x1234)}, {"LINK_OBJECT", N}, {"TEST_REPORT", Variant::Date(0.25)},
        {"MAINTENANCE", Variant(false)}}},
      {"SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACCOUNT_IDX,   LINK_OBJECT,   TEST_REPORT,   MAINTENANCE,   "
       "LAST_STATUS FROM   VW_CID_ACCOUNTS WHERE   ID = :ID",
       {{"ID", Variant(30)}}},
      {"UPDATE OR INSERT INTO   VW_CID_ACCOUNT_GROUPS (ID, NAME, ENABLED, DESCRIPTION, ACCOUNT_ID, GROUP_IDX, "
       "LINK_OBJECT) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, :ACCOUNT_ID, :GROUP_IDX, :LINK_OBJECT) MATCHING "
       "  (ID)",
       {{"ID", Variant(31)}, {"NAME", Variant("g")}, {"ENABLED", Variant(true)}, {"DESCRIPTION", N},
        {"ACCOUNT_ID", Variant(30)}, {"GROUP_IDX", Variant::Smallint(1)}, {"LINK_OBJECT", Variant(99)}}},
      {"SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACCOUNT_ID,   GROUP_IDX,   LINK_OBJECT,   LAST_STATUS FROM "
       "  VW_CID_ACCOUNT_GROUPS WHERE   ID = :ID",
       {{"ID", Variant(31)}}},
      {"UPDATE OR INSERT INTO   VW_CID_ACCOUNT_ZONES (ID, NAME, ENABLED, DESCRIPTION, ACCOUNT_ID, ZONE_IDX, "
       "ZONE_TYPE, LINK_OBJECT) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, :ACCOUNT_ID, :ZONE_IDX, :ZONE_TYPE, "
       ":LINK_OBJECT) MATCHING   (ID)",
       {{"ID", Variant(32)}, {"NAME", Variant("z")}, {"ENABLED", Variant(true)}, {"DESCRIPTION", N},
        {"ACCOUNT_ID", Variant(30)}, {"ZONE_IDX", Variant::Smallint(3)}, {"ZONE_TYPE", Variant(0)},
        {"LINK_OBJECT", N}}},
      {"SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACCOUNT_ID,   ZONE_IDX,   ZONE_TYPE,   LINK_OBJECT,   "
       "LAST_STATUS FROM   VW_CID_ACCOUNT_ZONES WHERE   ID = :ID",
       {{"ID", Variant(32)}}},
      {"UPDATE OR INSERT INTO VW_CID_CHANNELS (   ID, NAME, ENABLED, DESCRIPTION, ACK_EVENTS, COM_TYPE, COM_ADDRESS, "
       "RECEIVER_TIMEOUT) VALUES (   :ID, :NAME, :ENABLED, :DESCRIPTION, :ACK_EVENTS, :COM_TYPE, :COM_ADDRESS, "
       ":RECEIVER_TIMEOUT) MATCHING   (ID)",
       {{"ID", Variant(33)}, {"NAME", Variant("ch")}, {"ENABLED", Variant(false)}, {"DESCRIPTION", N},
        {"ACK_EVENTS", Variant(true)}, {"COM_TYPE", Variant::Byte(0)}, {"COM_ADDRESS", Variant("1/9600-8-N-1")},
        {"RECEIVER_TIMEOUT", Variant::Smallint(30)}}},
      {"SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACK_EVENTS,   COM_TYPE,   COM_ADDRESS,   RECEIVER_TIMEOUT "
       "FROM   VW_CID_CHANNELS WHERE   ID = :ID",
       {{"ID", Variant(33)}}},
      {"select cast('now' as timestamp) from rdb$database", {}},
      {"EXECUTE PROCEDURE PR_CID_EVENT(   :ACCOUNT_ID,   :OBJECT_ID,   :EVENT_CODE,   :ACCOUNT_IDX,   :GROUP_IDX,   "
       ":ZONE_IDX,   :ENABLE_ALARMS)",
       {{"ACCOUNT_ID", N}, {"OBJECT_ID", N}, {"EVENT_CODE", Variant(9305)}, {"ACCOUNT_IDX", Variant(0x9999)},
        {"GROUP_IDX", Variant::Word(1)}, {"ZONE_IDX", Variant(130)}, {"ENABLE_ALARMS", Variant(true)}}},
      {"UPDATE OR INSERT INTO   VW_SYNC_SYSTEMS (ID, NAME, ENABLED, HOST, PORT, INTERVAL, PASSWD, DEPARTMENT_ID, "
       "COLOR) VALUES   (:ID, :NAME, :ENABLED, :HOST, :PORT, :INTERVAL, :PASSWD, :DEPARTMENT_ID, :COLOR) MATCHING   "
       "(ID)",
       {{"ID", Variant(40)}, {"NAME", Variant("s")}, {"ENABLED", Variant(true)}, {"HOST", Variant("localhost")},
        {"PORT", Variant(4702)}, {"INTERVAL", Variant::Word(1)}, {"PASSWD", Variant("")}, {"DEPARTMENT_ID", N},
        {"COLOR", Variant(0x00FF00)}}},
      {"SELECT   ID,   NAME,   ENABLED,   HOST,   PORT,   PASSWD,   INTERVAL,   DEPARTMENT_ID,   COLOR FROM   "
       "VW_SYNC_SYSTEMS WHERE   ID = :ID",
       {{"ID", Variant(40)}}},
  };
  for (const auto& s : statements) {
    try {
      Run(s);
    } catch (const std::exception& e) {
      ADD_FAILURE() << s.sql << "\n" << e.what();
    }
  }
  // Deleting by ID through every view.
  for (const char* view : {"VW_PA_LIGHT_CLIENTS", "VW_OW_NODES", "VW_OW_CONTROLLERS", "VW_CID_ACCOUNTS",
                           "VW_CID_ACCOUNT_GROUPS", "VW_CID_ACCOUNT_ZONES", "VW_CID_CHANNELS", "VW_SYNC_SYSTEMS"}) {
    const std::string count = std::string("SELECT COUNT(*) FROM ") + view;
    auto before = ctx_.NewPreparedQuery(count);
    before->ExecQuery();
    EXPECT_EQ(before->Field(0).AsInteger(), 1) << view;
    auto q = ctx_.NewPreparedWriteQuery(std::string("DELETE FROM ") + view + " WHERE ID = :ID");
    auto id = ctx_.NewPreparedQuery(std::string("SELECT ID FROM ") + view);
    id->ExecQuery();
    q->SetParam("ID", id->Field(0));
    q->ExecQuery();
    q->CommitIfActive();
    auto after = ctx_.NewPreparedQuery(count);
    after->ExecQuery();
    EXPECT_EQ(after->Field(0).AsInteger(), 0) << view;
  }
}

TEST_F(SchemaTest, ViewsUpsertByIdAndReturnTheStoredStatus) {
  const char* upsert =
      "UPDATE OR INSERT INTO VW_CID_ACCOUNT_GROUPS (ID, NAME, ENABLED, DESCRIPTION, ACCOUNT_ID, GROUP_IDX, "
      "LINK_OBJECT) VALUES (:ID, :NAME, 1, NULL, 1, 2, NULL) MATCHING (ID)";
  Run({upsert, {{"ID", Variant(5)}, {"NAME", Variant("first")}}});
  Run({upsert, {{"ID", Variant(5)}, {"NAME", Variant("second")}}});
  Run({"UPDATE OR INSERT INTO SYS_OBJECT_STATUSES (OBJECT_ID, STATUS, CHANGE_TIME) VALUES (:OBJECT_ID, :STATUS, "
       "'NOW') MATCHING (OBJECT_ID)",
       {{"OBJECT_ID", Variant(5)}, {"STATUS", Variant(std::string("\x08\x00", 2))}}});
  auto q = ctx_.NewPreparedQuery("SELECT NAME, LAST_STATUS FROM VW_CID_ACCOUNT_GROUPS");
  q->ExecQuery();
  EXPECT_EQ(q->Field(0).AsString(), "second");
  EXPECT_EQ(q->Field(1).AsString(), std::string("\x08\x00", 2));
  q->Next();
  EXPECT_TRUE(q->Eof());  // one row per ID

  // Station numbers are unique.
  const char* station =
      "UPDATE OR INSERT INTO VW_PA_LIGHT_CLIENTS (ID, NAME, STATION_IDX) VALUES (:ID, 'x', :IDX) MATCHING (ID)";
  Run({station, {{"ID", Variant(1)}, {"IDX", Variant(7)}}});
  EXPECT_THROW(Run({station, {{"ID", Variant(2)}, {"IDX", Variant(7)}}}), EFbError);
}

TEST_F(SchemaTest, JournalRowsAscendAndAlarmsWaitForAcceptance) {
  auto log = ctx_.NewPreparedWriteQuery(
      "EXECUTE PROCEDURE PR_LOG_EVENT(   :COMPONENT_ID,   :USER_ID,   :TARGET_USER_ID,   :LOG_TIME,   :PRIORITY,   "
      ":EVENT_CODE,   :OBJECT_ID,   :PARENT_OBJECT_ID,   :PARAM1,   :PARAM2,   :PARAM3,   :PARAM4,   :PARAM5,   "
      ":ALARMS)");
  struct Row {
    int code;
    bool alarms;
    bool alarm_row;
  } rows[] = {{9700, true, true}, {9700, false, false}, {11, true, false}, {9701, true, false}};
  int64_t last = 0;
  for (const auto& r : rows) {
    log->ClearParams();
    log->SetParam("COMPONENT_ID", Variant::Byte(8));
    log->SetParam("USER_ID", Variant(int64_t{-1}));
    log->SetParam("EVENT_CODE", Variant::Word(static_cast<uint16_t>(r.code)));
    log->SetParam("PARAM1", Variant(std::string(200, 'x')));
    log->SetParam("ALARMS", Variant(r.alarms));
    log->ExecQuery();
    int64_t id = log->FieldByName("OUT_EVENT_ID").AsInt64();
    EXPECT_GT(id, last);
    last = id;
    auto a = ctx_.NewPreparedQuery("SELECT COUNT(*) FROM ALARMS WHERE EVENT_ID = :EVENT_ID", log->Transaction());
    a->SetParam("EVENT_ID", Variant(id));
    a->ExecQuery();
    EXPECT_EQ(a->Field(0).AsInteger(), r.alarm_row ? 1 : 0) << r.code;
  }
  log->CommitIfActive();
  EXPECT_EQ(ctx_.GenID("GEN_LOG_ID", 0), last);  // the newest identifier
  auto t = ctx_.NewPreparedQuery("SELECT LOG_TIME, PRIORITY FROM LOG WHERE ID = :ID");
  t->SetParam("ID", Variant(last));
  t->ExecQuery();
  EXPECT_GT(t->Field(0).AsDouble(), 40000.0);  // the time of writing when none is given
  EXPECT_TRUE(t->Field(1).IsNull());
}
