// The database helpers against a real embedded database built by the runner.

#include <cstring>
#include <gtest/gtest.h>

#include "DbContext.h"
#include "DbProtocol.h"
#include "TestEngine.h"

using namespace plat;

namespace {

class DbContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = TestEngine::Get().FreshDatabase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    db_.DatabaseName = path_;
    db_.Open();
    ctx_.SetDefaultDatabase(&db_);
  }
  void TearDown() override { ctx_.FreeQueries(""); }

  std::string path_;
  FbDatabase db_;
  TDbContext ctx_;
};

}  // namespace

TEST_F(DbContextTest, PropertiesDefaultAndBecomeVisibleToOthersOnlyWhenFinished) {
  // Missing row, and a row whose value column is Null, give the default.
  EXPECT_EQ(ctx_.ReadPropertyInt(8, "Alarm PGM ID", -1), -1);
  EXPECT_TRUE(ctx_.ReadPropertyBool(8, "Client auto startup", true));
  EXPECT_EQ(ctx_.ReadPropertyInt(8, "Database version", 7), 7);  // VAL_INT is Null there
  EXPECT_DOUBLE_EQ(ctx_.ReadPropertyDate(8, "Database version", 0), 42777.0);

  // A second attachment, as another service would hold it.
  FbDatabase other_db;
  other_db.DatabaseName = path_;
  other_db.Open();
  TDbContext other;
  other.SetDefaultDatabase(&other_db);

  ctx_.WritePropertyInt(8, "Alarm PGM ID", 42);
  ctx_.WritePropertyBool(8, "Client prevent exit", true);
  EXPECT_EQ(other.ReadPropertyInt(8, "Alarm PGM ID", -1), -1);
  EXPECT_FALSE(other.ReadPropertyBool(8, "Client prevent exit", false));
  ctx_.FinishProperties(true);
  EXPECT_EQ(other.ReadPropertyInt(8, "Alarm PGM ID", -1), 42);
  EXPECT_TRUE(other.ReadPropertyBool(8, "Client prevent exit", false));
  // The write left the other columns Null.
  EXPECT_TRUE(other.ReadPropertyBool(8, "Alarm PGM ID", true));

  // Finishing without commit drops the writes.
  ctx_.WritePropertyInt(8, "Alarm PGM ID", 43);
  ctx_.FinishProperties(false);
  EXPECT_EQ(other.ReadPropertyInt(8, "Alarm PGM ID", -1), 42);
  EXPECT_EQ(ctx_.Cache().Count(), 0u);
  other.FreeQueries("");
}

TEST_F(DbContextTest, QueryCacheKeepsQueriesByGroupUntilTheGroupIsFreed) {
  const std::string sql = "SELECT COUNT(*) FROM SYS_PROPERTIES WHERE COMPONENT = :C";
  TDbQuery& a = ctx_.GetCachedQuery(sql, "grp_a");
  TDbQuery& again = ctx_.GetCachedQuery(sql, "grp_a");
  EXPECT_EQ(&a, &again);
  TDbQuery& b = ctx_.GetCachedQuery(sql, "grp_b");
  EXPECT_NE(&a, &b);
  TDbQuery& w = ctx_.GetCachedWriteQuery(sql, "grp_b");
  EXPECT_NE(&b, &w);
  EXPECT_EQ(w.Transaction()->Kind(), FbTransactionKind::Write);
  EXPECT_EQ(ctx_.Cache().Count(), 3u);

  b.SetParam("C", Variant(8));
  b.ExecQuery();
  EXPECT_EQ(b.Field(0).AsInteger(), 1);
  ctx_.FreeQueries("grp_b");
  EXPECT_EQ(ctx_.Cache().Count(), 1u);
  EXPECT_EQ(ctx_.Cache().Find(sql, "grp_a", false), &a);
  EXPECT_EQ(ctx_.Cache().Find(sql, "grp_b", false), nullptr);

  // A query that fails to prepare is not cached.
  EXPECT_THROW(ctx_.GetCachedQuery("SELECT * FROM NOPE", "grp_a"), EFbError);
  EXPECT_EQ(ctx_.Cache().Count(), 1u);

  // A given transaction that goes away leaves the cached query without one;
  // the next use gives it a new one.
  {
    auto t = ctx_.NewTransaction();
    TDbQuery& on_t = ctx_.GetCachedQuery("SELECT 1 FROM RDB$DATABASE", "grp_c", t.get());
    EXPECT_EQ(on_t.Transaction(), t.get());
  }
  TDbQuery& c = ctx_.GetCachedQuery("SELECT 1 FROM RDB$DATABASE", "grp_c");
  ASSERT_NE(c.Transaction(), nullptr);
  c.ExecQuery();
  EXPECT_EQ(c.Field(0).AsInteger(), 1);

  // Closing the database empties the cache.
  db_.Close();
  EXPECT_EQ(ctx_.Cache().Count(), 0u);
  db_.Open();
  EXPECT_EQ(ctx_.GetCachedQuery(sql, "grp_a").Prepared(), true);
}

TEST_F(DbContextTest, GenIdTakesOnlyIdentifiers) {
  int64_t first = ctx_.GenID("GEN_SYS_OBJECTS_ID", 1);
  EXPECT_EQ(ctx_.GenID("GEN_SYS_OBJECTS_ID", 1), first + 1);
  EXPECT_EQ(ctx_.GenID("GEN_SYS_OBJECTS_ID", 0), first + 1);
  for (const char* bad : {"", "1GEN", "GEN_LOG_ID, 1) from rdb$database; --", "GEN LOG", "GEN\"X"})
    EXPECT_THROW(ctx_.GenID(bad, 1), EBugCheckError) << bad;
  EXPECT_THROW(ctx_.GenID("NO_SUCH_GENERATOR", 1), EFbError);
  TDbContext none;
  EXPECT_THROW(none.NewTransaction(), EBugCheckError);
}

TEST_F(DbContextTest, QueryToProtocolDecodesBackExactly) {
  auto w = ctx_.NewPreparedWriteQuery(
      "INSERT INTO PA_TRIGGERS (NAME, DESCRIPTION, ENABLED, EVENT_CODE, OBJECT_ID, ALARM_MESSAGE) "
      "VALUES (:NAME, :DESCRIPTION, :ENABLED, :EVENT_CODE, :OBJECT_ID, :ALARM_MESSAGE) RETURNING ID");
  struct Row {
    const char* name;
    Variant description;
    bool enabled;
    int32_t code;
    Variant object;
  } rows[] = {
      {"first", Variant::Null(), true, 9700, Variant(17)},
      {"second \xFF", Variant("d"), false, 11, Variant::Null()},
  };
  std::vector<int32_t> ids;
  for (const auto& r : rows) {
    w->SetParam("NAME", Variant(r.name));
    w->SetParam("DESCRIPTION", r.description);
    w->SetParam("ENABLED", Variant(r.enabled));
    w->SetParam("EVENT_CODE", Variant(r.code));
    w->SetParam("OBJECT_ID", r.object);
    w->SetParam("ALARM_MESSAGE", Variant("msg"));
    w->ExecQuery();
    TBufferProtocol returning;
    QueryToProtocol(*w, returning);
    returning.SetPosition(0);
    EXPECT_EQ(returning.ReadInteger(), 1);  // the RETURNING row
    EXPECT_EQ(returning.ReadInteger(), 1);
    ids.push_back(returning.ReadVariant().AsInteger());
  }
  w->CommitIfActive();

  auto q = ctx_.NewPreparedQuery(
      "SELECT ID, NAME, DESCRIPTION, ENABLED, EVENT_CODE, OBJECT_ID, ALARM_MESSAGE FROM PA_TRIGGERS ORDER BY ID");
  q->ExecQuery();
  TBufferProtocol buf;
  buf.WriteString("before");
  QueryToProtocol(*q, buf);
  buf.SetPosition(0);
  EXPECT_EQ(buf.ReadString(), "before");
  ASSERT_EQ(buf.ReadInteger(), 2);
  ASSERT_EQ(buf.ReadInteger(), 7);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(buf.ReadVariant() == Variant(ids[i]));
    EXPECT_TRUE(buf.ReadVariant() == Variant(rows[i].name));
    Variant d = buf.ReadVariant();
    EXPECT_TRUE(d == rows[i].description) << d.AsString();
    Variant enabled = buf.ReadVariant();  // SMALLINT 1/0
    EXPECT_EQ(enabled.AsInteger(), rows[i].enabled ? 1 : 0);
    EXPECT_TRUE(buf.ReadVariant() == Variant(rows[i].code));
    EXPECT_TRUE(buf.ReadVariant() == rows[i].object);
    EXPECT_TRUE(buf.ReadVariant() == Variant("msg"));
  }
  EXPECT_EQ(buf.Remaining(), 0);

  // No rows: the counts and nothing else.
  auto empty = ctx_.NewPreparedQuery("SELECT ID, NAME FROM PA_TRIGGERS WHERE ID < 0");
  empty->ExecQuery();
  TBufferProtocol none;
  QueryToProtocol(*empty, none);
  none.SetPosition(0);
  EXPECT_EQ(none.GetSize(), 8);
  EXPECT_EQ(none.ReadInteger(), 0);
  EXPECT_EQ(none.ReadInteger(), 2);
}

TEST_F(DbContextTest, BuffersGoThroughBlobsWhole) {
  for (int32_t size : {0, 1, 1 << 20}) {
    TBufferProtocol out;
    for (int32_t i = 0; i < size; ++i) out.WriteByte(static_cast<uint8_t>(i * 7 + size));
    out.SetPosition(size / 2);
    auto w = ctx_.NewPreparedWriteQuery(
        "UPDATE OR INSERT INTO SYS_AREAS (OBJECT_ID, DRAWING_DATA, DRAWING_VERSION) VALUES (:ID, :DATA, 1) "
        "MATCHING (OBJECT_ID)");
    w->SetParam("ID", Variant(size));
    ProtocolToBlob(out, *w, "DATA");
    EXPECT_EQ(out.Position(), size);
    w->ExecQuery();
    w->CommitIfActive();

    auto r = ctx_.NewPreparedQuery("SELECT DRAWING_DATA FROM SYS_AREAS WHERE OBJECT_ID = :ID");
    r->SetParam("ID", Variant(size));
    r->ExecQuery();
    TBufferProtocol in;
    in.WriteByte(0xAA);  // appended after what is there, then rewound
    BlobToProtocol(in, r->Field(0));
    EXPECT_EQ(in.Position(), 0);
    ASSERT_EQ(in.GetSize(), size + 1);
    EXPECT_EQ(in.ReadByte(), 0xAA);
    if (size > 0) {
      EXPECT_EQ(std::memcmp(in.Memory() + 1, out.Memory(), static_cast<size_t>(size)), 0);
    }
  }
}
