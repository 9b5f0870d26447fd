// The script runner on the embedded engine: how statements run and how
// refused statements are resolved.

#include <gtest/gtest.h>

#include <filesystem>

#include "CustomScript.h"
#include "DbContext.h"
#include "TestEngine.h"

using namespace plat;

namespace {

// Runs the query in a transaction of its own and returns the first column of its result as a
// 64-bit integer, so it suits single-value queries such as COUNT(*).
int64_t Count(FbDatabase& db, const std::string& sql) {
  FbTransaction t(db);
  FbQuery q(db, &t);
  q.SetSQL(sql);
  q.ExecQuery();
  return q.Field(0).AsInt64();
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(CustomScript, CreatesConnectsAndDropsDatabases) {
  TestEngine& engine = TestEngine::Get();
  std::string path = engine.NewPath("runner_create");
  TCustomScript runner;
  std::vector<TFIBParseKind> done;
  // Records the kind of each finished statement in order, so the first and last entries show where
  // the run began and ended.
  runner.OnStatementDone = [&](TFIBParseKind kind, int, const std::string&) { done.push_back(kind); };
  runner.ExecuteScript({
      "SET SQL DIALECT 3;",
      "CREATE DATABASE " + Quote(path) + " USER 'SYSDBA' PAGE_SIZE 4096;",
      "CREATE TABLE T (A INTEGER);",
      "SET TERM ^ ;",
      "CREATE PROCEDURE P (X INTEGER) AS BEGIN INSERT INTO T VALUES (:X); END^",
      "SET TERM ; ^",
      "EXECUTE PROCEDURE P(1);",
      "INSERT INTO T VALUES (2);",
      "COMMIT;",
      "INSERT INTO T VALUES (3);",
      "ROLLBACK;",
  });
  ASSERT_NE(runner.Database(), nullptr);
  // Row 1 (inserted through the procedure) and row 2 are committed; row 3 is undone by ROLLBACK,
  // so 2 rows remain.
  EXPECT_EQ(Count(*runner.Database(), "SELECT COUNT(*) FROM T"), 2);
  EXPECT_EQ(done.front(), stmtSET);
  EXPECT_EQ(done.back(), stmtROLLBACK);
  EXPECT_TRUE(runner.LastStatementOk());
  EXPECT_GT(runner.Stats().Value(TFIBScriptStats::Writes) + runner.Stats().Value(TFIBScriptStats::Fetches), 0);

  // A second run on the same runner reconnects to the same file, adds a row, then drops the
  // database, which must clear the runner's database and delete the file.
  runner.ExecuteScript({"CONNECT " + Quote(path) + " USER 'SYSDBA';", "INSERT INTO T VALUES (4);", "COMMIT;",
                        "DROP DATABASE x;"});
  EXPECT_EQ(runner.Database(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Each test gets a fresh database named after the running test, opened here and lent to the
// runner, so the script works on it rather than creating one.
class CustomScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.DatabaseName = TestEngine::Get().FreshDatabase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    db_.Open();
    runner_.SetDatabase(&db_);
  }
  FbDatabase db_;
  TCustomScript runner_;
};

TEST_F(CustomScriptTest, RefusedStatementsFollowTheResolution) {
  const std::vector<std::string> script{
      "INSERT INTO ALARM_EVENT_CODES VALUES (1);",
      "INSERT INTO NO_SUCH_TABLE VALUES (1);",
      "INSERT INTO ALARM_EVENT_CODES VALUES (2);",
      "COMMIT;",
  };
  struct Case {
    TExceptionResolution resolution;
    bool raises;
    int64_t rows;  // of codes 1 and 2 afterwards
  } cases[] = {{erRaise, true, 0}, {erIgnore, false, 2}};
  for (const auto& c : cases) {
    int failures = 0;
    int failed_line = -1;
    runner_.OnStatementFailed = [&](const std::string& message, TExceptionResolution& r, int line,
                                    const std::string& sql) {
      ++failures;
      failed_line = line;
      EXPECT_NE(message.find("NO_SUCH_TABLE"), std::string::npos);
      EXPECT_EQ(sql, "INSERT INTO NO_SUCH_TABLE VALUES (1)");
      r = c.resolution;
    };
    if (c.raises) {
      EXPECT_THROW(runner_.ExecuteScript(script), EFbError);
      EXPECT_TRUE(runner_.Parser().Paused());
      EXPECT_FALSE(runner_.LastStatementOk());
      // The run stopped with the insert of code 1 still pending; rolling back removes it, so the
      // erIgnore case starts from 0 rows.
      runner_.Transaction()->Rollback();
    } else {
      runner_.ExecuteScript(script);
      EXPECT_TRUE(runner_.LastStatementOk());
    }
    EXPECT_EQ(failures, 1);
    // The failing statement is the second script entry, counted from 0, hence 1.
    EXPECT_EQ(failed_line, 1);
    EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM ALARM_EVENT_CODES WHERE EVENT_CODE IN (1, 2)"), c.rows);
  }

  // Retry runs the statement again: here once the handler removed the row
  // that the insert collided with, in the script's own transaction.
  int attempts = 0;
  // The insert of 9700 collides with an existing row; deleting that row in the script's
  // transaction lets the retried insert succeed, so exactly one attempt is counted and one 9700
  // row remains.
  runner_.OnStatementFailed = [&](const std::string&, TExceptionResolution& r, int, const std::string&) {
    ++attempts;
    FbQuery q(db_, runner_.Transaction());
    q.SetSQL("DELETE FROM ALARM_EVENT_CODES WHERE EVENT_CODE = 9700");
    q.ExecQuery();
    r = attempts < 5 ? erRetry : erRaise;  // bounded, should the fix not help
  };
  runner_.ExecuteScript({"INSERT INTO ALARM_EVENT_CODES VALUES (9700);", "COMMIT;"});
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM ALARM_EVENT_CODES WHERE EVENT_CODE = 9700"), 1);
}

TEST_F(CustomScriptTest, AutoDdlOffRunsDdlOnTheScriptTransaction) {
  // With AUTODDL off, CREATE TABLE joins the script transaction, so ROLLBACK removes X1; with it
  // on, X2 is committed without any COMMIT in the script.
  runner_.ExecuteScript({"SET AUTODDL OFF;", "CREATE TABLE X1 (A INTEGER);", "ROLLBACK;"});
  EXPECT_FALSE(runner_.AutoDDL);
  EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'X1'"), 0);
  runner_.ExecuteScript({"SET AUTODDL ON;", "CREATE TABLE X2 (A INTEGER);"});
  EXPECT_TRUE(runner_.AutoDDL);
  EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'X2'"), 1);
}

TEST_F(CustomScriptTest, ValidatingParsesWithoutRunning) {
  int statements = 0;
  runner_.OnStatementDone = [&](TFIBParseKind, int, const std::string&) { ++statements; };
  // In validating mode both statements are reported as done, yet X3 is never created and the
  // insert into a missing table raises nothing.
  runner_.Validating = true;
  runner_.ExecuteScript({"CREATE TABLE X3 (A INTEGER);", "INSERT INTO NOWHERE VALUES (1);"});
  EXPECT_EQ(statements, 2);
  EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'X3'"), 0);
}

TEST_F(CustomScriptTest, ParametersPauseTheScriptUnlessTheHandlerGoesOn) {
  bool asked = false;
  runner_.OnParamsFound = [&](bool& pause) {
    asked = true;
    // Setting pause stops the run at the statement with "?", so the insert of 5 never runs.
    pause = true;
  };
  runner_.ExecuteScript({"INSERT INTO ALARM_EVENT_CODES VALUES (?);", "INSERT INTO ALARM_EVENT_CODES VALUES (5);"});
  EXPECT_TRUE(asked);
  EXPECT_TRUE(runner_.Parser().Paused());
  // The body of EXECUTE BLOCK keeps its ":" variables.
  runner_.ExecuteScript({"SET TERM ^ ;",
                         "EXECUTE BLOCK AS DECLARE V INTEGER = 6; BEGIN INSERT INTO ALARM_EVENT_CODES VALUES (:V); END^",
                         "COMMIT^"});
  // Only the EXECUTE BLOCK row 6 is committed; the count of 1 shows that 5 stayed unrun.
  EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM ALARM_EVENT_CODES WHERE EVENT_CODE IN (5, 6)"), 1);
}

TEST_F(CustomScriptTest, SyntaxErrorsStopTheRunUnlessIgnored) {
  std::vector<std::string> errors;
  bool ignore = false;
  runner_.OnScriptParseError = [&](const std::string& e, const std::string&, int, bool& ign) {
    errors.push_back(e);
    ign = ignore;
  };
  const std::vector<std::string> script{"NONSENSE HERE;", "INSERT INTO ALARM_EVENT_CODES VALUES (7);", "COMMIT;"};
  // Without ignore, the parse error ends the run: the insert of 7 after it never runs.
  runner_.ExecuteScript(script);
  EXPECT_EQ(errors, std::vector<std::string>{"Invalid statement"});
  EXPECT_FALSE(runner_.ContinueFlag());
  EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM ALARM_EVENT_CODES WHERE EVENT_CODE = 7"), 0);
  ignore = true;
  // With ignore, the bad line is skipped and the run goes on to insert and commit 7.
  runner_.ExecuteScript(script);
  EXPECT_TRUE(runner_.ContinueFlag());
  EXPECT_EQ(Count(db_, "SELECT COUNT(*) FROM ALARM_EVENT_CODES WHERE EVENT_CODE = 7"), 1);
}
