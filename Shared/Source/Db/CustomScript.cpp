#include "CustomScript.h"
#include "Swallowed.h"

#include <cstdlib>

namespace {

std::string StripQuotes(std::string s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
    char q = s.front();
    s = s.substr(1, s.size() - 2);
    // A doubled quote inside a literal stands for one.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      out += s[i];
      if (s[i] == q && i + 1 < s.size() && s[i + 1] == q) ++i;
    }
    return out;
  }
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TCustomScript::TCustomScript() {
  parser_.OnParse = [this](TFIBParseKind kind, const std::string& sql, int line) { HandleParse(kind, sql, line); };
  parser_.OnError = [this](const std::string& error, const std::string& sql, int line, bool& ignore) {
    HandleError(error, sql, line, ignore);
  };
}

TCustomScript::~TCustomScript() { Detach(); }

void TCustomScript::Detach() {
  sql_query_.reset();
  ddl_query_.reset();
  ddl_transaction_.reset();
  owned_transaction_.reset();
  transaction_ = nullptr;
}

void TCustomScript::SetDatabase(plat::FbDatabase* db) {
  if (db == database_) return;
  Detach();
  database_ = db;
  stats_.SetDatabase(db);
  if (db) {
    ddl_transaction_ = std::make_unique<plat::FbTransaction>(*db, plat::FbTransactionKind::Concurrency);
    ddl_query_ = std::make_unique<plat::FbQuery>(*db, ddl_transaction_.get());
    ddl_query_->ParamCheck = false;
  }
  if (owned_database_ && owned_database_.get() != db) owned_database_.reset();
}

void TCustomScript::SetTransaction(plat::FbTransaction* transaction) {
  if (sql_query_) sql_query_->SetTransaction(nullptr);
  owned_transaction_.reset();
  transaction_ = transaction;
}

plat::FbTransaction* TCustomScript::Transaction() {
  if (!transaction_ && database_) {
    owned_transaction_ = std::make_unique<plat::FbTransaction>(*database_, plat::FbTransactionKind::Concurrency);
    transaction_ = owned_transaction_.get();
  }
  return transaction_;
}

void TCustomScript::SetTerminator(const std::string& terminator) { parser_.Terminator = terminator; }

void TCustomScript::SetStatistics(bool on) {
  if (on == statistics_) return;
  statistics_ = on;
  if (executing_ && database_ && database_->Connected()) {
    if (on)
      stats_.Start();
    else
      stats_.Stop();
  }
}

plat::FbDatabase& TCustomScript::RequireDatabase() {
  if (!database_) throw plat::EFbError("Database not assigned!");
  return *database_;
}

void TCustomScript::ExecuteScript(const std::vector<std::string>& lines) {
  parser_.SetScript(lines);
  executing_ = true;
  struct Done {
    TCustomScript& s;
    ~Done() {
      if (s.statistics_) {
        try {
          s.stats_.Stop();
        } catch (...) {
          plat::ReportSwallowed("Script statistics");
        }
      }
      s.executing_ = false;
    }
  } done{*this};
  if (statistics_ && database_ && database_->Connected()) stats_.Start();
  parser_.Parse();
}

void TCustomScript::Resume() {
  executing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{executing_};
  parser_.SetPaused(false);
}

void TCustomScript::HandleError(const std::string& error, const std::string& sql, int line, bool& ignore) {
  if (OnScriptParseError) OnScriptParseError(error, sql, line, ignore);
  continue_flag_ = ignore;
}

void TCustomScript::HandleParse(TFIBParseKind kind, const std::string& sql, int line) {
  current_kind_ = kind;
  for (;;) {
    try {
      if (!Validating) Run(kind, sql);
      last_ok_ = true;
      break;
    } catch (const plat::EFbError& e) {
      last_ok_ = false;
      TExceptionResolution resolution = erRaise;
      if (OnStatementFailed) OnStatementFailed(e.Message(), resolution, line, sql);
      if (resolution == erRetry) continue;
      if (resolution == erIgnore) {
        last_ok_ = true;
        break;
      }
      parser_.SetPaused(true);
      throw;
    }
  }
  if (OnStatementDone) OnStatementDone(kind, line, sql);
}

void TCustomScript::Run(TFIBParseKind kind, const std::string& sql) {
  switch (kind) {
    case stmtDDL:
      ExecuteDDL(sql);
      break;
    case stmtDML:
      ExecuteDML(sql);
      break;
    case stmtSET:
      ExecuteSET();
      break;
    case stmtCONNECT:
      ExecuteCONNECT();
      break;
    case stmtDrop:
      ExecuteDROP();
      break;
    case stmtCREATE:
      ExecuteCREATE(sql);
      break;
    case stmtTERM:
      SetTerminator(sql);
      break;
    case stmtCOMMIT:
      if (Transaction() && transaction_->Active()) transaction_->Commit();
      break;
    case stmtROLLBACK:
      if (Transaction() && transaction_->Active()) transaction_->Rollback();
      break;
    default:
      break;
  }
}

void TCustomScript::ExecuteDDL(const std::string& sql) {
  RequireDatabase();
  plat::FbTransaction* t = AutoDDL ? ddl_transaction_.get() : Transaction();
  t->Start();
  ddl_query_->SetTransaction(t);
  ddl_query_->SetSQL(sql);
  ddl_query_->ExecQuery();
  ddl_query_->Unprepare();
  if (AutoDDL) ddl_transaction_->Commit();
}

void TCustomScript::ExecuteDML(const std::string& sql) {
  RequireDatabase();
  plat::FbTransaction* t = Transaction();
  t->Start();
  if (!sql_query_) {
    sql_query_ = std::make_unique<plat::FbQuery>(*database_, t);
    // Texts go as written: ":" may belong to an EXECUTE BLOCK body; "?"
    // places of the statement are reported through OnParamsFound.
    sql_query_->ParamCheck = false;
  }
  sql_query_->SetTransaction(t);
  sql_query_->SetSQL(sql);
  sql_query_->Prepare();
  if (sql_query_->ParamCount() > 0) {
    bool pause = true;
    if (OnParamsFound) OnParamsFound(pause);
    if (pause) {
      parser_.SetPaused(true);
      return;
    }
  }
  sql_query_->ExecQuery();
  sql_query_->Close();
}

void TCustomScript::ExecuteSET() {
  const auto& tokens = parser_.Tokens();
  const std::string what = Upper(tokens.at(1));
  if (what == "AUTODDL") {
    AutoDDL = tokens.at(2) == "ON";
  } else if (what == "STATISTICS") {
    SetStatistics(tokens.at(2) == "ON");
  } else if (what == "SQL") {
    char* end = nullptr;
    long dialect = std::strtol(tokens.at(3).c_str(), &end, 10);
    if (*end != '\0' || dialect < 1 || dialect > 3)
      throw plat::EFbError("Invalid SQL dialect \"" + tokens.at(3) + "\"");
    SQLDialect = static_cast<int>(dialect);
    if (database_ && database_->SQLDialect != SQLDialect) {
      bool connected = database_->Connected();
      if (connected) database_->Close();
      database_->SQLDialect = SQLDialect;
      if (connected) database_->Open();
    }
  }
}

// A fresh database owned by the script, with its own transactions.
void TCustomScript::ReplaceConnection() {
  Detach();
  auto db = std::make_unique<plat::FbDatabase>();
  plat::FbDatabase* raw = db.get();
  database_ = nullptr;
  SetDatabase(raw);
  owned_database_ = std::move(db);
}

void TCustomScript::ExecuteCONNECT() {
  std::vector<std::string> tokens = parser_.Tokens();
  ReplaceConnection();
  database_->SQLDialect = SQLDialect;
  database_->DatabaseName = StripQuotes(tokens[1]);
  database_->UserName.clear();
  for (size_t i = 2; i + 1 < tokens.size(); i += 2) {
    std::string name = Upper(tokens[i]);
    std::string value = StripQuotes(tokens[i + 1]);
    if (name == "USER")
      database_->UserName = value;
    else if (name == "PASSWORD")
      database_->Password = value;
    else if (name == "ROLE")
      database_->Role = value;
    else
      throw plat::EFbError("Unknown CONNECT option \"" + tokens[i] + "\"");
  }
  database_->Open();
}

void TCustomScript::ExecuteCREATE(const std::string& sql) {
  std::vector<std::string> tokens = parser_.Tokens();
  if (tokens.size() < 3) throw plat::EFbError("CREATE DATABASE without a database name");
  ReplaceConnection();
  database_->SQLDialect = SQLDialect;
  database_->DatabaseName = StripQuotes(tokens[2]);
  for (size_t i = 3; i + 1 < tokens.size(); i += 2) {
    std::string name = Upper(tokens[i]);
    if (name == "USER") database_->UserName = StripQuotes(tokens[i + 1]);
    if (name == "PASSWORD") database_->Password = StripQuotes(tokens[i + 1]);
  }
  database_->CreateFromStatement(sql);
  if (statistics_ && database_->Connected()) stats_.Start();
}

void TCustomScript::ExecuteDROP() {
  RequireDatabase();
  Detach();
  plat::FbDatabase* db = database_;
  db->Drop();
  SetDatabase(nullptr);
  database_ = nullptr;
}
