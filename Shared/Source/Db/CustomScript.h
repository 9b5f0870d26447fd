#pragma once
// Runs a SQL script on a database while the parser splits it: DDL on its own
// transaction (committed after each statement while AutoDDL is on), other
// statements on Transaction, CREATE DATABASE and CONNECT replacing the
// connection, SET TERM / AUTODDL / STATISTICS / SQL DIALECT handled here.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FIBSQLParser.h"
#include "FIBScriptStats.h"
#include "FbDatabase.h"
#include "FbQuery.h"
#include "FbTransaction.h"

// What to do about a statement that the database refused.
enum TExceptionResolution { erRaise = 0, erRetry = 1, erIgnore = 2 };

class TCustomScript {
 public:
  using StatementDoneEvent = std::function<void(TFIBParseKind kind, int line, const std::string& sql)>;
  using StatementFailedEvent =
      std::function<void(const std::string& message, TExceptionResolution& resolution, int line, const std::string& sql)>;
  using ParamsFoundEvent = std::function<void(bool& pause)>;

  TCustomScript();
  virtual ~TCustomScript();
  TCustomScript(const TCustomScript&) = delete;
  TCustomScript& operator=(const TCustomScript&) = delete;

  TFIBSQLParser& Parser() { return parser_; }

  // The database the statements run on (not owned). A CREATE DATABASE or
  // CONNECT statement replaces it by one the script owns.
  void SetDatabase(plat::FbDatabase* db);
  plat::FbDatabase* Database() const { return database_; }
  // The transaction of statements other than DDL (not owned); without one
  // the script makes its own on the database.
  void SetTransaction(plat::FbTransaction* transaction);
  plat::FbTransaction* Transaction();

  void SetTerminator(const std::string& terminator);
  const std::string& Terminator() const { return parser_.Terminator; }
  void SetStatistics(bool on);
  bool Statistics() const { return statistics_; }
  TFIBScriptStats& Stats() { return stats_; }

  bool AutoDDL = true;
  // Statements are parsed and reported but not executed.
  bool Validating = false;
  int SQLDialect = 3;

  std::function<void(const std::string& error, const std::string& sql, int line, bool& ignore)> OnScriptParseError;
  StatementDoneEvent OnStatementDone;
  StatementFailedEvent OnStatementFailed;
  ParamsFoundEvent OnParamsFound;

  bool LastStatementOk() const { return last_ok_; }
  bool ContinueFlag() const { return continue_flag_; }
  TFIBParseKind CurrentKind() const { return current_kind_; }
  bool Executing() const { return executing_; }

  // Runs Lines from the start. A refused statement raises its EFbError
  // (unless OnStatementFailed resolves it); a syntax error pauses parsing
  // (see OnScriptParseError) and ends the run. Other errors pass on.
  void ExecuteScript(const std::vector<std::string>& lines);
  // Goes on after a pause.
  void Resume();

 protected:
  virtual void ExecuteDML(const std::string& sql);
  virtual void ExecuteDDL(const std::string& sql);
  virtual void ExecuteSET();
  virtual void ExecuteCONNECT();
  virtual void ExecuteCREATE(const std::string& sql);
  virtual void ExecuteDROP();

 private:
  void HandleParse(TFIBParseKind kind, const std::string& sql, int line);
  void HandleError(const std::string& error, const std::string& sql, int line, bool& ignore);
  void Run(TFIBParseKind kind, const std::string& sql);
  void ReplaceConnection();
  void Detach();
  plat::FbDatabase& RequireDatabase();

  TFIBSQLParser parser_;
  plat::FbDatabase* database_ = nullptr;
  std::unique_ptr<plat::FbDatabase> owned_database_;
  plat::FbTransaction* transaction_ = nullptr;
  std::unique_ptr<plat::FbTransaction> owned_transaction_;
  std::unique_ptr<plat::FbTransaction> ddl_transaction_;
  std::unique_ptr<plat::FbQuery> ddl_query_;
  std::unique_ptr<plat::FbQuery> sql_query_;
  TFIBScriptStats stats_;
  bool statistics_ = true;
  bool last_ok_ = true;
  bool continue_flag_ = false;
  TFIBParseKind current_kind_ = stmtEMPTY;
  bool executing_ = false;
};
