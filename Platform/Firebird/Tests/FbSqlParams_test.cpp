#include "FbSqlParams.h"

#include <gtest/gtest.h>

#include "FbError.h"
#include "FbValue.h"

using plat::TranslateNamedParams;

TEST(FbSqlParams, TranslatesNamesOutsideLiteralsAndComments) {
  struct Case {
    const char* sql;
    const char* expected;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :b_2", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B_2"}},
      {"UPDATE T SET X = :ID WHERE ID = :ID", "UPDATE T SET X = ? WHERE ID = ?", {"ID", "ID"}},
      {"SELECT ':NOT' FROM T WHERE A = :A", "SELECT ':NOT' FROM T WHERE A = ?", {"A"}},
      {"SELECT 'it''s :x' FROM T", "SELECT 'it''s :x' FROM T", {}},
      {"SELECT \":Q\" FROM T", "SELECT \":Q\" FROM T", {}},
      {"SELECT 1 -- :C\nFROM T WHERE A = :A", "SELECT 1 -- :C\nFROM T WHERE A = ?", {"A"}},
      {"SELECT /* :C */ 1 FROM T WHERE A=:A", "SELECT /* :C */ 1 FROM T WHERE A=?", {"A"}},
      {"EXECUTE PROCEDURE P(:X,:Y)", "EXECUTE PROCEDURE P(?,?)", {"X", "Y"}},
      {"VALUES (:\"Mixed\")", "VALUES (?)", {"Mixed"}},
      {"SELECT 1 FROM RDB$DATABASE", "SELECT 1 FROM RDB$DATABASE", {}},
  };
  for (const auto& c : cases) {
    auto r = TranslateNamedParams(c.sql);
    EXPECT_EQ(r.sql, c.expected) << c.sql;
    EXPECT_EQ(r.names, c.names) << c.sql;
  }
}

TEST(FbSqlParams, RefusesMalformedText) {
  for (const char* sql : {"SELECT 'open", "SELECT \"open", "SELECT /* open", "WHERE A = :", "WHERE A = :1"})
    EXPECT_THROW(TranslateNamedParams(sql), plat::EFbError) << sql;
}

TEST(FbValue, DateTimeConvertsBothWays) {
  struct Case {
    double value;
    int32_t date;
    uint32_t time;
  } cases[] = {
      {0.0, 15018, 0},                      // 1899-12-30
      {45241.0, 15018 + 45241, 0},          // 2023-11-11
      {45241.5, 15018 + 45241, 432000000},  // noon
      {-1.25, 15017, 216000000},            // 1899-12-29 06:00
      {1.0 - 1e-12, 15019, 0},              // rounds up to the next midnight
  };
  for (const auto& c : cases) {
    plat::FbTimestamp ts = plat::DateTimeToFb(c.value);
    EXPECT_EQ(ts.date, c.date) << c.value;
    EXPECT_EQ(ts.time, c.time) << c.value;
  }
  for (double v : {0.0, 45241.729166666664, -1.25, 2.0 / 3.0})
    EXPECT_NEAR(plat::FbToDateTime(plat::DateTimeToFb(v)), v, 1.0 / 864000000.0) << v;
}
