#pragma once
// Splits a Firebird SQL script in the dialect of the isql tool (statements
// ended by a settable terminator, SET TERM, comments, INPUT of further
// files) into classified statements, reported one at a time while parsing.

#include <functional>
#include <string>
#include <vector>

enum TFIBParseKind {
  stmtDDL = 0,
  stmtDML = 1,
  stmtSET = 2,
  stmtCONNECT = 3,
  stmtDrop = 4,
  stmtCREATE = 5,
  stmtINPUT = 6,
  stmtUNK = 7,
  stmtEMPTY = 8,
  stmtTERM = 9,
  stmtERR = 10,
  stmtCOMMIT = 11,
  stmtROLLBACK = 12,
};

class TFIBSQLParser {
 public:
  // Kind, statement text (for stmtSET the words after SET, for stmtTERM the
  // new terminator), index of the line where the statement began, in the
  // script or in the INPUT file that StatementSource names.
  using ParseEvent = std::function<void(TFIBParseKind kind, const std::string& sql, int line)>;
  // A syntax error; setting Ignore lets parsing go on, else it pauses.
  using ErrorEvent = std::function<void(const std::string& error, const std::string& sql, int line, bool& ignore)>;

  TFIBSQLParser() = default;
  virtual ~TFIBSQLParser() = default;
  TFIBSQLParser(const TFIBSQLParser&) = delete;
  TFIBSQLParser& operator=(const TFIBSQLParser&) = delete;

  // Copies the lines, clears Paused and starts from the first line.
  void SetScript(const std::vector<std::string>& lines);
  const std::vector<std::string>& Script() const { return script_; }

  // Setting false while paused resumes parsing at once.
  bool Paused() const { return paused_; }
  void SetPaused(bool paused);

  std::string Terminator = ";";
  // Relative INPUT file names are resolved against this folder when set.
  std::string BaseDir;
  ParseEvent OnParse;
  ErrorEvent OnError;

  // Reports statements until the script ends or parsing pauses.
  void Parse();

  // The INPUT file the current statement comes from; empty for the script.
  const std::string& StatementSource() const { return statement_source_; }
  // The current statement's words (quoted parts kept whole).
  const std::vector<std::string>& Tokens() const { return tokens_; }
  // Classification of a statement by its words.
  static TFIBParseKind ParseKind(const std::vector<std::string>& tokens);

 protected:
  virtual void DoParse(TFIBParseKind kind, const std::string& sql);
  virtual void DoError(const std::string& error, const std::string& sql);

 private:
  struct Source {
    std::string name;
    std::vector<std::string> lines;
    size_t next = 0;
  };
  bool NextLine();
  bool AtEnd() const;
  void SkipComments();
  std::string ReadStatement();
  void LoadInput(const std::string& name);

  std::vector<std::string> script_;
  size_t next_line_ = 0;
  std::vector<Source> inputs_;  // INPUT files being read, innermost last
  std::string work_;
  std::vector<std::string> tokens_;
  int statement_line_ = 0;
  std::string statement_source_;
  void MarkStatementStart();
  bool paused_ = false;
  bool parsing_ = false;
};
