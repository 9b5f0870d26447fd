#include "FIBSQLParser.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

struct Stmt {
  TFIBParseKind kind;
  std::string sql;
  int line;
  bool operator==(const Stmt& o) const { return kind == o.kind && sql == o.sql && line == o.line; }
};

std::ostream& operator<<(std::ostream& os, const Stmt& s) {
  return os << "{" << s.kind << ", \"" << s.sql << "\", " << s.line << "}";
}

struct Result {
  std::vector<Stmt> statements;
  std::vector<std::string> errors;
};

Result Parse(const std::vector<std::string>& lines, bool ignore_errors = true, const std::string& base = "") {
  TFIBSQLParser p;
  Result r;
  p.BaseDir = base;
  p.OnParse = [&](TFIBParseKind k, const std::string& sql, int line) { r.statements.push_back({k, sql, line}); };
  p.OnError = [&](const std::string& e, const std::string& sql, int, bool& ignore) {
    r.errors.push_back(e + (sql.empty() ? "" : ": " + sql));
    ignore = ignore_errors;
  };
  p.SetScript(lines);
  p.Parse();
  return r;
}

}  // namespace

TEST(FIBSQLParser, StatementTable) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<Stmt> expected;
  } cases[] = {
      {"blank script", {"", "   ", ""}, {}},
      {"two statements on one line", {"INSERT INTO T VALUES (1); DELETE FROM T;"},
       {{stmtDML, "INSERT INTO T VALUES (1)", 0}, {stmtDML, "DELETE FROM T", 0}}},
      {"statement over lines", {"CREATE TABLE T (", "  A INTEGER", ");"},
       {{stmtDDL, "CREATE TABLE T (\r\n  A INTEGER\r\n)", 0}}},
      {"line comment before a statement", {"-- note", "SELECT 1 FROM X;"}, {{stmtDML, "SELECT 1 FROM X", 1}}},
      {"line comment ends at its line", {"-- note\r\nSELECT 1 FROM X;"}, {{stmtDML, "SELECT 1 FROM X", 0}}},
      {"line comment inside a statement ends at its line",
       {"SELECT 1 -- first; not the end", "FROM X;", "COMMIT;"},
       {{stmtDML, "SELECT 1 -- first; not the end\r\nFROM X", 0}, {stmtCOMMIT, "COMMIT", 2}}},
      {"block comment before a statement", {"/* a", "b; */ COMMIT;"}, {{stmtCOMMIT, "COMMIT", 1}}},
      {"terminator inside quotes and comments",
       {"INSERT INTO T VALUES ('a;b', \"c;d\") /* ; */;"},
       {{stmtDML, "INSERT INTO T VALUES ('a;b', \"c;d\") /* ; */", 0}}},
      {"doubled quote stays inside", {"INSERT INTO T VALUES ('it''s; fine');"},
       {{stmtDML, "INSERT INTO T VALUES ('it''s; fine')", 0}}},
      {"SET TERM with a procedure body",
       {"SET TERM ^ ;", "CREATE PROCEDURE P AS", "BEGIN", "  EXIT;", "END^", "SET TERM ; ^", "COMMIT;"},
       {{stmtTERM, "^", 0},
        {stmtDDL, "CREATE PROCEDURE P AS\r\nBEGIN\r\n  EXIT;\r\nEND", 1},
        {stmtTERM, ";", 5},
        {stmtCOMMIT, "COMMIT", 6}}},
      {"SET forms",
       {"SET SQL DIALECT 3;", "SET AUTODDL OFF;", "set statistics on;", "SET GENERATOR G TO 5;"},
       {{stmtSET, "SQL DIALECT 3", 0}, {stmtSET, "AUTODDL OFF", 1}, {stmtSET, "statistics ON", 2},
        {stmtDDL, "SET GENERATOR G TO 5", 3}}},
      {"kinds",
       {"CREATE DATABASE 'x.fdb';", "CONNECT 'x.fdb';", "DROP DATABASE x;", "ROLLBACK;", "ALTER TABLE T ADD B INT;",
        "EXECUTE PROCEDURE P;", "RECREATE VIEW V AS SELECT 1 FROM T;"},
       {{stmtCREATE, "CREATE DATABASE 'x.fdb'", 0}, {stmtCONNECT, "CONNECT 'x.fdb'", 1},
        {stmtDrop, "DROP DATABASE x", 2}, {stmtROLLBACK, "ROLLBACK", 3}, {stmtDDL, "ALTER TABLE T ADD B INT", 4},
        {stmtDML, "EXECUTE PROCEDURE P", 5}, {stmtDDL, "RECREATE VIEW V AS SELECT 1 FROM T", 6}}},
      {"last statement without terminator", {"COMMIT;", "SELECT 1 FROM X"},
       {{stmtCOMMIT, "COMMIT", 0}, {stmtDML, "SELECT 1 FROM X", 1}}},
  };
  for (const auto& c : cases) {
    Result r = Parse(c.script);
    EXPECT_EQ(r.statements, c.expected) << c.name;
    EXPECT_TRUE(r.errors.empty()) << c.name << ": " << (r.errors.empty() ? "" : r.errors[0]);
  }
}

TEST(FIBSQLParser, ClassificationErrors) {
  struct Case {
    std::vector<std::string> tokens;
    TFIBParseKind kind;
  } cases[] = {
      {{}, stmtEMPTY},
      {{"SET", "SQL", "DIALECT", "1"}, stmtSET},
      {{"SET", "SQL", "1"}, stmtERR},
      {{"SET", "TERM", "^", "x"}, stmtERR},
      {{"SET", "AUTODDL"}, stmtERR},
      {{"SELECT"}, stmtERR},
      {{"FOO", "BAR"}, stmtERR},
      {{"commit"}, stmtCOMMIT},
  };
  for (const auto& c : cases) EXPECT_EQ(TFIBSQLParser::ParseKind(c.tokens), c.kind);
}

TEST(FIBSQLParser, SyntaxErrorsPauseUnlessIgnored) {
  // An invalid statement pauses; the statement after it waits.
  TFIBSQLParser p;
  std::vector<std::string> seen;
  p.OnParse = [&](TFIBParseKind, const std::string& sql, int) { seen.push_back(sql); };
  std::string error;
  p.OnError = [&](const std::string& e, const std::string&, int, bool&) { error = e; };
  p.SetScript({"BOGUS STATEMENT;", "COMMIT;"});
  p.Parse();
  EXPECT_EQ(error, "Invalid statement");
  EXPECT_TRUE(p.Paused());
  EXPECT_TRUE(seen.empty());
  p.SetPaused(false);  // resumes at once
  EXPECT_EQ(seen, std::vector<std::string>{"COMMIT"});

  Result r = Parse({"COMMIT;", "/* never closed", "SELECT 1 FROM X;"}, false);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "Invalid Comment");
  EXPECT_EQ(r.statements.size(), 1u);

  r = Parse({"SELECT 1 /* open", "FROM X;"}, false);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].rfind("Invalid Comment", 0), 0u);
}

TEST(FIBSQLParser, InputReadsFurtherFiles) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zk-parser-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "inner.sql") << "INSERT INTO T VALUES (2);\nINPUT 'deeper.sql';\nINSERT INTO T VALUES (3);\n";
  std::ofstream(dir / "deeper.sql") << "DELETE FROM T;\n";
  Result r = Parse({"INSERT INTO T VALUES (1);", "INPUT 'inner.sql';", "COMMIT;"}, false, dir.string());
  std::vector<std::string> sql;
  for (const auto& s : r.statements) sql.push_back(s.sql);
  EXPECT_EQ(sql, (std::vector<std::string>{"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)", "DELETE FROM T",
                                           "INSERT INTO T VALUES (3)", "COMMIT"}));
  EXPECT_TRUE(r.errors.empty());

  r = Parse({"INPUT \"missing.sql\";", "COMMIT;"}, false, dir.string());
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].find("Cannot open input file"), std::string::npos) << r.errors[0];
  EXPECT_TRUE(r.statements.empty());
  fs::remove_all(dir);
}
