// The Firebird layer against a real embedded database built by the runner.

#include <gtest/gtest.h>

#include <filesystem>

#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"
#include "TestEngine.h"

using namespace plat;

namespace {

class FbQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = TestEngine::Get().FreshDatabase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    db_.DatabaseName = path_;
    db_.Open();
  }
  std::string path_;
  FbDatabase db_;
};

}  // namespace

TEST_F(FbQueryTest, VariantsRoundTripThroughColumnsOfEachType) {
  FbTransaction t(db_, FbTransactionKind::Write);
  FbQuery ddl(db_, &t);
  ddl.SetSQL(
      "CREATE TABLE V (ID INTEGER, S SMALLINT, I INTEGER, B BIGINT, D DOUBLE PRECISION, N NUMERIC(18,4), "
      "TS TIMESTAMP, DT DATE, TM TIME, TXT VARCHAR(20), CH CHAR(5), BL BLOB SUB_TYPE 0, BO BOOLEAN)");
  ddl.ExecQuery();
  t.Commit();

  struct Case {
    const char* column;
    Variant in;
    Variant out;
  } cases[] = {
      {"S", Variant(true), Variant::Smallint(1)},  // Booleans are SMALLINT 1/0
      {"S", Variant(false), Variant::Smallint(0)},
      {"S", Variant::Byte(200), Variant::Smallint(200)},
      {"I", Variant(-2147483647 - 1), Variant(-2147483647 - 1)},
      {"B", Variant(int64_t{9007199254740993}), Variant(int64_t{9007199254740993})},
      {"D", Variant(0.1), Variant(0.1)},
      {"N", Variant(12.3456), Variant(12.3456)},
      {"TS", Variant::Date(45241.729166666664), Variant::Date(45241.729166666664)},
      {"DT", Variant::Date(42777.0), Variant::Date(42777.0)},
      {"TM", Variant::Date(0.75), Variant::Date(0.75)},
      {"TXT", Variant(std::string("\xE4\xF6\xFC 8-bit")), Variant(std::string("\xE4\xF6\xFC 8-bit"))},
      {"TXT", Variant(""), Variant("")},
      {"CH", Variant("ab"), Variant("ab")},
      {"BL", Variant(std::string("a\0b", 3)), Variant(std::string("a\0b", 3))},
      {"BO", Variant(true), Variant(true)},
      {"I", Variant::Null(), Variant::Null()},
      {"TS", Variant::Null(), Variant::Null()},
  };
  FbQuery ins(db_, &t);
  FbQuery sel(db_, &t);
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    ins.SetSQL(std::string("INSERT INTO V (ID, ") + c.column + ") VALUES (:ID, :VAL)");
    ins.SetParam("ID", Variant(id));
    ins.SetParam("VAL", c.in);
    ins.ExecQuery();
    sel.SetSQL(std::string("SELECT ") + c.column + " FROM V WHERE ID = :ID");
    sel.SetParam("ID", Variant(id));
    sel.ExecQuery();
    ASSERT_FALSE(sel.Eof()) << c.column;
    Variant got = sel.Field(0);
    EXPECT_EQ(got.Type(), c.out.Type()) << c.column << " " << Variant::TypeName(got.Type());
    if (c.out.Type() == varDate || c.out.Type() == varDouble)
      EXPECT_NEAR(got.AsDouble(), c.out.AsDouble(), 1e-9) << c.column;
    else
      EXPECT_TRUE(got == c.out) << c.column << ": " << got.AsString();
  }
  t.Commit();
}

TEST_F(FbQueryTest, BlobsOfZeroOneAndManyBytesRoundTrip) {
  FbTransaction t(db_, FbTransactionKind::Write);
  FbQuery q(db_, &t);
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
  int id = 100;
  for (const std::string& data : {std::string(), std::string("\x7f"), big}) {
    ++id;
    q.SetSQL("UPDATE OR INSERT INTO SYS_OBJECT_STATUSES (OBJECT_ID, STATUS, CHANGE_TIME) "
             "VALUES (:OBJECT_ID, :STATUS, 'NOW') MATCHING (OBJECT_ID)");
    q.SetParam("OBJECT_ID", Variant(id));
    q.SetParam("STATUS", Variant(data));
    q.ExecQuery();
    t.Commit();
    q.SetSQL("SELECT STATUS FROM SYS_OBJECT_STATUSES WHERE OBJECT_ID = :OBJECT_ID");
    q.SetParam("OBJECT_ID", Variant(id));
    q.ExecQuery();
    Variant v = q.Field(0);
    EXPECT_EQ(v.AsString().size(), data.size());
    EXPECT_TRUE(v.AsString() == data) << data.size();
    t.Commit();
  }
}

TEST_F(FbQueryTest, ProcedureOutputAndReturningBecomeTheCurrentRow) {
  FbTransaction t(db_, FbTransactionKind::Write);
  FbQuery q(db_, &t);
  q.SetSQL("EXECUTE PROCEDURE PR_LOG_EVENT(:C, :U, NULL, NULL, NULL, :E, NULL, NULL, :P1, NULL, NULL, NULL, NULL, :A)");
  q.SetParam("C", Variant::Byte(8));
  q.SetParam("U", Variant(int64_t{-1}));
  q.SetParam("E", Variant::Word(9700));
  q.SetParam("P1", Variant("alarm"));
  q.SetParam("A", Variant(true));
  q.ExecQuery();
  ASSERT_TRUE(q.HasCurrentRow());
  int64_t id = q.FieldByName("OUT_EVENT_ID").AsInt64();
  EXPECT_GT(id, 0);
  q.SetSQL("SELECT COUNT(*) FROM ALARMS WHERE EVENT_ID = :ID");
  q.SetParam("ID", Variant(id));
  q.ExecQuery();
  EXPECT_EQ(q.Field(0).AsInt64(), 1);  // 9700 is an alarm code
  q.SetSQL("INSERT INTO PA_TRIGGERS (NAME, ENABLED, EVENT_CODE) VALUES (:NAME, :ENABLED, 11) RETURNING ID");
  q.SetParam("NAME", Variant("t"));
  q.SetParam("ENABLED", Variant(true));
  q.ExecQuery();
  EXPECT_FALSE(q.IsSelect());
  EXPECT_GT(q.FieldByName("ID").AsInteger(), 0);
  t.Commit();
}

TEST_F(FbQueryTest, ErrorsCarryTheDatabaseText) {
  FbTransaction t(db_);
  FbQuery q(db_, &t);
  struct Case {
    const char* sql;
    const char* text;
  } cases[] = {
      {"SELECT * FROM NO_SUCH_TABLE", "NO_SUCH_TABLE"},
      {"SELEC 1 FROM RDB$DATABASE", "Token unknown"},
  };
  for (const auto& c : cases) {
    q.SetSQL(c.sql);
    try {
      q.ExecQuery();
      ADD_FAILURE() << c.sql;
    } catch (const EFbError& e) {
      EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
      EXPECT_FALSE(e.IsConnectionLost());
    }
  }
  q.SetSQL("SELECT 1 FROM RDB$DATABASE WHERE 1 = :A");
  EXPECT_THROW(q.SetParam("B", Variant(1)), Exception);
  q.SetSQL("INSERT INTO SYS_PROPERTIES (COMPONENT, VAR) VALUES (1, 'x')");
  EXPECT_THROW(q.ExecQuery(), EFbError);  // read-only transaction
  q.SetSQL("SELECT ID FROM LOG");
  q.ExecQuery();
  EXPECT_TRUE(q.Eof());
  EXPECT_THROW(q.Field(0), EFbError);  // no row
}

TEST_F(FbQueryTest, ShutdownIsALostConnectionAndOnlineReconnects) {
  int lost_calls = 0;
  db_.OnLostConnect = [&](const EFbError& e) {
    ++lost_calls;
    EXPECT_TRUE(e.IsConnectionLost());
  };
  FbTransaction t(db_);
  FbQuery q(db_, &t);
  q.SetSQL("SELECT COUNT(*) FROM SYS_PROPERTIES");
  q.ExecQuery();
  t.Commit();

  std::string out;
  ASSERT_EQ(RunCommand("gfix -user SYSDBA -shut full -force 0 '" + path_ + "'", &out), 0) << out;
  try {
    q.ExecQuery();
    db_.Ping();
    ADD_FAILURE() << "no error after shutdown";
  } catch (const EFbError& e) {
    EXPECT_TRUE(e.IsConnectionLost()) << e.Message();
  }
  EXPECT_EQ(lost_calls, 1);
  EXPECT_TRUE(db_.Lost());
  db_.Close();  // releases the dead handles without raising
  EXPECT_THROW(db_.Open(), EFbError);  // still shut down

  ASSERT_EQ(RunCommand("gfix -user SYSDBA -online '" + path_ + "'", &out), 0) << out;
  db_.Open();
  EXPECT_FALSE(db_.Lost());
  FbTransaction t2(db_);
  FbQuery q2(db_, &t2);
  q2.SetSQL("SELECT COUNT(*) FROM SYS_PROPERTIES WHERE VAR = 'Database version'");
  q2.ExecQuery();
  EXPECT_EQ(q2.Field(0).AsInteger(), 4);
}

TEST(FbAlias, TheConfiguredAliasNamesTheDatabaseInTheEngineRoot) {
  TestEngine& engine = TestEngine::Get();
  std::filesystem::copy_file(engine.template_db, engine.root + "/zelkor_serv.fdb",
                             std::filesystem::copy_options::overwrite_existing);
  FbDatabase db;
  db.DatabaseName = FbDatabase::ConnectString("", 3050, "zelkor_serv");  // empty server address: embedded
  EXPECT_EQ(db.DatabaseName, "zelkor_serv");
  db.Open();
  FbTransaction t(db);
  FbQuery q(db, &t);
  q.SetSQL("SELECT MON$DATABASE_NAME FROM MON$DATABASE");
  q.ExecQuery();
  EXPECT_EQ(q.Field(0).AsString(), engine.root + "/zelkor_serv.fdb");
  EXPECT_EQ(FbDatabase::ConnectString("db.example", 3051, "zelkor_serv"), "db.example/3051:zelkor_serv");
}
