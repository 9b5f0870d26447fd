#include "DbContext.h"
#include "ScopeGuard.h"
#include "Swallowed.h"

#include <cctype>
#include <mutex>

namespace {

const char* const kReadProperty = "SELECT * FROM SYS_PROPERTIES WHERE COMPONENT = :COMPONENT AND VAR = :VAR";
const char* const kWriteProperty =
    "UPDATE OR INSERT INTO SYS_PROPERTIES(COMPONENT, VAR, VAL_STR, VAL_DATE, VAL_BLOB, VAL_BOOL, VAL_INT) "
    "VALUES(:COMPONENT, :VAR, :VAL_STR, :VAL_DATE, :VAL_BLOB, :VAL_BOOL, :VAL_INT) MATCHING(COMPONENT, VAR)";

bool IsIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 63 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  return true;
}

}  // namespace

const char* const TDbContext::kSettingsGroup = "db_settings";

plat::FbDatabase& TDbContext::DatabaseOf(plat::FbDatabase* db, const char* who) const {
  if (db) return *db;
  if (default_database_) return *default_database_;
  throw EBugCheckError(std::string(who) + ": DefaultDatabase not assigned!");
}

std::unique_ptr<plat::FbTransaction> TDbContext::NewTransaction(plat::FbDatabase* db) {
  return std::make_unique<plat::FbTransaction>(DatabaseOf(db, "NewTransaction"), plat::FbTransactionKind::Read);
}

std::unique_ptr<plat::FbTransaction> TDbContext::NewWriteTransaction(plat::FbDatabase* db) {
  return std::make_unique<plat::FbTransaction>(DatabaseOf(db, "NewTransaction"), plat::FbTransactionKind::Write);
}

std::unique_ptr<TDbQuery> TDbContext::NewQuery(plat::FbTransaction* transaction, plat::FbDatabase* db) {
  if (transaction) return std::make_unique<TDbQuery>(transaction->Database(), transaction);
  auto owned = NewTransaction(db);
  auto q = std::make_unique<TDbQuery>(owned->Database(), owned.get());
  q->OwnTransaction(std::move(owned));
  return q;
}

std::unique_ptr<TDbQuery> TDbContext::NewPreparedQuery(const std::string& sql, plat::FbTransaction* transaction,
                                                       plat::FbDatabase* db) {
  auto q = NewQuery(transaction, db);
  q->SetSQL(sql);
  q->Prepare();  // a failure frees q and the transaction it owns
  return q;
}

std::unique_ptr<TDbQuery> TDbContext::NewWriteQuery(plat::FbDatabase* db) {
  auto owned = NewWriteTransaction(db);
  auto q = std::make_unique<TDbQuery>(owned->Database(), owned.get());
  q->OwnTransaction(std::move(owned));
  return q;
}

std::unique_ptr<TDbQuery> TDbContext::NewPreparedWriteQuery(const std::string& sql, plat::FbDatabase* db) {
  auto q = NewWriteQuery(db);
  q->SetSQL(sql);
  q->Prepare();
  return q;
}

void TDbContext::FreeQuery(std::unique_ptr<TDbQuery>& query, bool free_transaction) {
  if (!query) return;
  if (free_transaction && query->Transaction() && query->Transaction()->Active()) {
    {
      plat::OnFailure undo("Undoing TDbContext::FreeQuery", [&] { query.reset(); });
      query->Transaction()->Rollback();
    }
  }
  query.reset();
}

TDbQuery& TDbContext::GetCachedQuery(const std::string& sql, const std::string& group,
                                     plat::FbTransaction* transaction) {
  return cache_.Get(DatabaseOf(transaction ? &transaction->Database() : nullptr, "NewTransaction"), sql, group,
                    false, transaction);
}

TDbQuery& TDbContext::GetCachedWriteQuery(const std::string& sql, const std::string& group,
                                          plat::FbTransaction* transaction) {
  return cache_.Get(DatabaseOf(transaction ? &transaction->Database() : nullptr, "NewTransaction"), sql, group,
                    true, transaction);
}

void TDbContext::FreeQueries(const std::string& group) { cache_.FreeQueries(group); }

int64_t TDbContext::GenID(const std::string& name, int32_t step, plat::FbTransaction* transaction,
                          plat::FbDatabase* db) {
  if (!IsIdentifier(name)) throw EBugCheckError("GenID: invalid generator name \"" + name + "\"");
  TCriticalSectionLock guard(DatabaseLock);
  auto q = NewPreparedQuery("select gen_id(" + name + ", " + std::to_string(step) + ") from rdb$database",
                            transaction, db);
  q->ExecQuery();
  int64_t value = q->Field(0).AsInt64();
  FreeQuery(q, false);
  return value;
}

Variant TDbContext::ReadProperty(uint8_t component, const std::string& name, const char* column) {
  TCriticalSectionLock guard(DatabaseLock);
  TDbQuery& q = GetCachedQuery(kReadProperty, kSettingsGroup);
  Variant value = Variant::Null();
  {
    plat::OnFailure end("Ending a failed property read", [&] { q.CommitIfActive(); });
    q.SetParam("COMPONENT", Variant::Byte(component));
    q.SetParam("VAR", Variant(name));
    q.ExecQuery();
    if (q.RecordCount() == 1) value = q.FieldByName(column);  // a copy, taken before the commit
  }
  q.CommitIfActive();
  return value;
}

bool TDbContext::ReadPropertyBool(uint8_t component, const std::string& name, bool default_value) {
  Variant v = ReadProperty(component, name, "VAL_BOOL");
  return v.IsClear() ? default_value : v.AsBoolean();
}

int32_t TDbContext::ReadPropertyInt(uint8_t component, const std::string& name, int32_t default_value) {
  Variant v = ReadProperty(component, name, "VAL_INT");
  return v.IsClear() ? default_value : v.AsInteger();
}

double TDbContext::ReadPropertyDate(uint8_t component, const std::string& name, double default_value) {
  Variant v = ReadProperty(component, name, "VAL_DATE");
  return v.IsClear() ? default_value : v.AsDouble();
}

void TDbContext::WriteProperty(uint8_t component, const std::string& name, const char* column,
                               const Variant& value) {
  TCriticalSectionLock guard(DatabaseLock);
  TDbQuery& q = GetCachedWriteQuery(kWriteProperty, kSettingsGroup);
  q.ClearParams();
  q.SetParam("COMPONENT", Variant::Byte(component));
  q.SetParam("VAR", Variant(name));
  q.SetParam(column, value);
  q.ExecQuery();
}

void TDbContext::WritePropertyBool(uint8_t component, const std::string& name, bool value) {
  WriteProperty(component, name, "VAL_BOOL", Variant(value));
}

void TDbContext::WritePropertyInt(uint8_t component, const std::string& name, int32_t value) {
  WriteProperty(component, name, "VAL_INT", Variant(value));
}

void TDbContext::WritePropertyDate(uint8_t component, const std::string& name, double value) {
  WriteProperty(component, name, "VAL_DATE", Variant::Date(value));
}

void TDbContext::FinishProperties(bool commit) {
  TCriticalSectionLock guard(DatabaseLock);
  if (commit) {
    if (TDbQuery* q = cache_.Find(kWriteProperty, kSettingsGroup, true)) q->CommitIfActive();
  }
  FreeQueries(kSettingsGroup);
}
