// Two processes on one database file at once: the embedded engine shares it
// through the configuration's SuperClassic mode and the common lock folder.

#include <gtest/gtest.h>

#include "DbContext.h"
#include "TestEngine.h"

using namespace plat;

TEST(TwoProcess, BothWriteToOneFileWhileAttached) {
  TestEngine& engine = TestEngine::Get();
  std::string path = engine.FreshDatabase("two_process");
  FbDatabase db;
  db.DatabaseName = path;
  db.Open();
  TDbContext ctx;
  ctx.SetDefaultDatabase(&db);
  // An open write transaction of this process while the other one works.
  auto w = ctx.NewPreparedWriteQuery(
      "EXECUTE PROCEDURE PR_LOG_EVENT(9, -1, NULL, NULL, NULL, 11, NULL, NULL, :P1, NULL, NULL, NULL, NULL, 1)");
  w->SetParam("P1", Variant("parent"));
  w->ExecQuery();

  std::string out;
  int rc = RunCommand(std::string(ZK_DB_WRITER) + " '" + engine.root + "' '" + engine.lock_dir + "' '" + path +
                          "' child 50",
                      &out);
  ASSERT_EQ(rc, 0) << out;
  for (int i = 0; i < 49; ++i) w->ExecQuery();
  w->CommitIfActive();

  auto q = ctx.NewPreparedQuery("SELECT PARAM1, COUNT(*) FROM LOG GROUP BY PARAM1 ORDER BY PARAM1");
  q->ExecQuery();
  std::vector<std::pair<std::string, int64_t>> rows;
  for (; !q->Eof(); q->Next()) rows.emplace_back(q->Field(0).AsString(), q->Field(1).AsInt64());
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int64_t>>{{"child", 50}, {"parent", 50}}));
  // Identifiers come from one generator: no two rows share one.
  auto ids = ctx.NewPreparedQuery("SELECT COUNT(DISTINCT ID), MAX(ID) FROM LOG");
  ids->ExecQuery();
  EXPECT_EQ(ids->Field(0).AsInt64(), 100);
  EXPECT_EQ(ids->Field(1).AsInt64(), ctx.GenID("GEN_LOG_ID", 0));
}
