#pragma once
// A prepared statement with named parameters (":NAME") and the current row
// of its result. Values pass as FbVar: integers, doubles, 8-bit strings,
// Booleans (1/0 in SMALLINT columns), date-times (days since 1899-12-30) and
// blobs (their bytes as a string). FbQuery (the database helpers) passes
// the system's Variants over it.
//
// Not thread-safe; used under the caller's database lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FbError.h"
#include "FbVar.h"

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace plat {

class FbDatabase;
class FbTransaction;

class FbStatement {
 public:
  // REQUIRES: db outlives this object; the transaction, when given, too.
  explicit FbStatement(FbDatabase& db, FbTransaction* transaction = nullptr);
  virtual ~FbStatement();
  FbStatement(const FbStatement&) = delete;
  FbStatement& operator=(const FbStatement&) = delete;

  FbDatabase& Database() const { return db_; }
  FbTransaction* Transaction() const { return transaction_; }
  // Closes an open cursor first.
  void SetTransaction(FbTransaction* transaction);

  // Setting the text unprepares the statement.
  void SetSQL(const std::string& sql);
  const std::string& SQL() const { return sql_; }
  // When false the text goes to the database unchanged (":" inside
  // procedure bodies is not a parameter).
  bool ParamCheck = true;

  // Starts the transaction when it is inactive; raises EFbError.
  void Prepare();
  bool Prepared() const { return statement_ != nullptr; }
  // Frees the statement; errors are ignored.
  void Unprepare();

  // Places of the statement; with ParamCheck off they have no names.
  int ParamCount() const { return static_cast<int>(params_.size()); }
  // The name of a place ("" without ParamCheck).
  std::string ParamName(int index) const;
  bool HasParam(const std::string& name) const;
  // What place Index takes (the statement is prepared first).
  FbParamTarget ParamTarget(int index);
  // Place Index gets Value: a blob place takes a String, a Boolean place a
  // Boolean; raises EFbError for an index out of range.
  void SetParamValue(int index, FbVar value);
  // Every parameter becomes Null.
  void ClearParams();

  // Prepares when needed and runs the statement, starting the transaction
  // when inactive. A select opens its cursor on the first row; any other
  // statement's output (EXECUTE PROCEDURE, RETURNING) becomes the current row.
  void ExecQuery();
  // Moves to the next row of a select.
  void Next();
  // No current row (always true after a statement without a cursor).
  bool Eof() const { return eof_; }
  // Rows delivered so far.
  int RecordCount() const { return record_count_; }
  bool HasCurrentRow() const { return has_row_; }
  // A SELECT (the statement has a cursor).
  bool IsSelect() const;
  // Closes the cursor; the statement stays prepared.
  void Close();

  int FieldCount() const;
  std::string FieldName(int index) const;
  // -1 when the query has no field of that name (case ignored).
  int FieldIndex(const std::string& name) const;
  // A copy of the current row's value; raises EFbError without a row.
  FbVar FieldValue(int index) const;
  bool FieldIsNull(int index) const;

  // Layer internals: called when the transaction commits or the database closes.
  void ReleaseCursor();
  void ReleaseStatement();

 private:
  struct Meta;
  void CheckPrepared() const;
  void CheckRow(int index) const;
  std::vector<unsigned char> BuildInput(Firebird::IMessageMetadata** meta);
  [[noreturn]] void Raise(const EFbError& e) const;

  FbDatabase& db_;
  FbTransaction* transaction_ = nullptr;
  std::string sql_;
  std::string db_sql_;
  std::vector<std::string> param_names_;
  std::vector<FbVar> params_;
  Firebird::IStatement* statement_ = nullptr;
  Firebird::IResultSet* cursor_ = nullptr;
  Firebird::IMessageMetadata* out_meta_ = nullptr;
  Firebird::IMessageMetadata* in_meta_ = nullptr;  // the statement's own, for types
  unsigned statement_type_ = 0;
  bool has_cursor_ = false;
  std::vector<unsigned char> row_;
  std::vector<std::string> field_names_;
  bool eof_ = true;
  bool has_row_ = false;
  int record_count_ = 0;
};

}  // namespace plat
