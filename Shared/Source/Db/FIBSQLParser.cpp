#include "FIBSQLParser.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "Exceptions.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string TrimLeft(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return s.substr(b);
}

std::string Trim(const std::string& s) {
  std::string t = TrimLeft(s);
  while (!t.empty() && IsBlank(t.back())) t.pop_back();
  return t;
}

bool IsBlankText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), IsBlank);
}

std::string StripQuotes(std::string s) {
  if (!s.empty() && (s.front() == '\'' || s.front() == '"')) s.erase(0, 1);
  if (!s.empty() && (s.back() == '\'' || s.back() == '"')) s.pop_back();
  return s;
}

}  // namespace

void TFIBSQLParser::SetScript(const std::vector<std::string>& lines) {
  script_ = lines;
  next_line_ = 0;
  inputs_.clear();
  work_.clear();
  tokens_.clear();
  statement_line_ = 0;
  paused_ = false;
}

void TFIBSQLParser::SetPaused(bool paused) {
  bool resume = paused_ && !paused;
  paused_ = paused;
  if (resume && !parsing_) Parse();
}

bool TFIBSQLParser::AtEnd() const {
  for (const Source& s : inputs_)
    if (s.next < s.lines.size()) return false;
  return next_line_ >= script_.size();
}

// Appends lines (each after a line break) until the text is not blank;
// false when every source is exhausted.
bool TFIBSQLParser::NextLine() {
  bool read = false;
  for (;;) {
    while (!inputs_.empty() && inputs_.back().next >= inputs_.back().lines.size()) inputs_.pop_back();
    std::string line;
    if (!inputs_.empty()) {
      line = inputs_.back().lines[inputs_.back().next++];
    } else if (next_line_ < script_.size()) {
      line = script_[next_line_++];
    } else {
      return read;
    }
    read = true;
    work_ += "\r\n";
    work_ += line;
    if (!IsBlankText(work_)) return true;
  }
}

// Drops comments that start the text. A "--" comment ends at its line's end.
void TFIBSQLParser::SkipComments() {
  for (;;) {
    work_ = TrimLeft(work_);
    if (work_.empty()) {
      if (!NextLine()) return;
      continue;
    }
    if (work_.compare(0, 2, "--") == 0) {
      size_t eol = work_.find_first_of("\r\n");
      work_.erase(0, eol == std::string::npos ? work_.size() : eol);
    } else if (work_.compare(0, 2, "/*") == 0) {
      size_t end;
      while ((end = work_.find("*/", 2)) == std::string::npos)
        if (!NextLine()) throw Exception("Invalid Comment");
      work_.erase(0, end + 2);
    } else {
      return;
    }
  }
}

// The line read last is where the statement's first text stands.
void TFIBSQLParser::MarkStatementStart() {
  if (!inputs_.empty() && inputs_.back().next > 0) {
    statement_line_ = static_cast<int>(inputs_.back().next - 1);
    statement_source_ = inputs_.back().name;
  } else {
    statement_line_ = static_cast<int>(next_line_ == 0 ? 0 : next_line_ - 1);
    statement_source_.clear();
  }
}

std::string TFIBSQLParser::ReadStatement() {
  tokens_.clear();
  if (IsBlankText(work_)) {
    work_.clear();
    NextLine();
  }
  MarkStatementStart();
  try {
    SkipComments();
  } catch (const Exception& e) {
    work_.clear();
    DoError(e.Message(), "");
    return "";
  }
  MarkStatementStart();

  std::string sql;
  std::string token;
  bool in_single = false, in_double = false, in_block = false, in_line = false;
  auto end_token = [&](bool upper) {
    std::string t = Trim(token);
    if (!t.empty()) tokens_.push_back(upper ? Upper(t) : t);
    token.clear();
  };
  size_t i = 0;
  for (;;) {
    if (i >= work_.size()) {
      sql += work_;
      work_.clear();
      i = 0;
      in_line = false;  // a line comment ends with its line
      if (!NextLine()) {
        if (in_block) {
          DoError("Invalid Comment", sql);
          return "";
        }
        end_token(false);
        return sql;
      }
      continue;
    }
    char c = work_[i];
    if (in_line) {
      if (c == '\r' || c == '\n') in_line = false;
      ++i;
      continue;
    }
    if (in_block) {
      if (work_.compare(i, 2, "*/") == 0) {
        in_block = false;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (in_single || in_double) {
      token += c;
      ++i;
      if ((in_single && c == '\'') || (in_double && c == '"')) {
        // A doubled quote is a quote inside the literal.
        char q = c;
        if (i < work_.size() && work_[i] == q) {
          token += q;
          ++i;
        } else {
          in_single = in_double = false;
          end_token(false);
        }
      }
      continue;
    }
    if (!Terminator.empty() && work_.compare(i, Terminator.size(), Terminator) == 0) {
      sql += work_.substr(0, i);
      work_.erase(0, i + Terminator.size());
      end_token(true);
      return sql;
    }
    if (work_.compare(i, 2, "/*") == 0) {
      end_token(false);
      in_block = true;
      i += 2;
    } else if (work_.compare(i, 2, "--") == 0) {
      end_token(false);
      in_line = true;
      i += 2;
    } else if (c == '\'') {
      in_single = true;
      token += c;
      ++i;
    } else if (c == '"') {
      in_double = true;
      token += c;
      ++i;
    } else if (IsBlank(c)) {
      end_token(false);
      ++i;
    } else {
      token += c;
      ++i;
    }
  }
}

TFIBParseKind TFIBSQLParser::ParseKind(const std::vector<std::string>& tokens) {
  if (tokens.empty()) return stmtEMPTY;
  const std::string t0 = Upper(tokens[0]);
  if (t0 == "COMMIT") return stmtCOMMIT;
  if (t0 == "ROLLBACK") return stmtROLLBACK;
  if (tokens.size() < 2) return stmtERR;
  const std::string t1 = Upper(tokens[1]);
  if (t0 == "INSERT" || t0 == "DELETE" || t0 == "SELECT" || t0 == "UPDATE" || t0 == "EXECUTE") return stmtDML;
  if (t0 == "INPUT") return stmtINPUT;
  if (t0 == "CONNECT") return stmtCONNECT;
  if (t0 == "CREATE" && (t1 == "DATABASE" || t1 == "SCHEMA")) return stmtCREATE;
  if (t0 == "DROP" && t1 == "DATABASE") return stmtDrop;
  if (t0 == "DECLARE" || t0 == "CREATE" || t0 == "ALTER" || t0 == "RECREATE" || t0 == "GRANT" || t0 == "REVOKE" ||
      t0 == "DROP")
    return stmtDDL;
  if (t0 == "SET") {
    if (t1 == "GENERATOR") return stmtDDL;
    if (t1 == "TERM") return tokens.size() == 3 ? stmtTERM : stmtERR;
    if (t1 == "SQL") return tokens.size() == 4 && Upper(tokens[2]) == "DIALECT" ? stmtSET : stmtERR;
    if (t1 == "AUTODDL" || t1 == "STATISTICS") return tokens.size() == 3 ? stmtSET : stmtERR;
  }
  return stmtERR;
}

void TFIBSQLParser::LoadInput(const std::string& name) {
  std::string path = StripQuotes(name);
  if (!BaseDir.empty() && !path.empty() && path[0] != '/') path = BaseDir + "/" + path;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open input file \"" + path + "\"");
  Source source;
  source.name = path;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    source.lines.push_back(line);
  }
  if (in.bad()) throw Exception("Cannot read input file \"" + path + "\"");
  if (inputs_.size() >= 16) throw Exception("INPUT files nested too deeply at \"" + path + "\"");
  inputs_.push_back(std::move(source));
}

void TFIBSQLParser::Parse() {
  parsing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{parsing_};
  while (!paused_ && !(AtEnd() && IsBlankText(work_))) {
    std::string sql = ReadStatement();
    if (paused_) break;
    TFIBParseKind kind = ParseKind(tokens_);
    switch (kind) {
      case stmtSET: {
        std::string words;
        for (size_t i = 1; i < tokens_.size(); ++i) words += tokens_[i] + " ";
        DoParse(kind, Trim(words));
        break;
      }
      case stmtINPUT:
        try {
          LoadInput(tokens_[1]);
        } catch (const Exception& e) {
          DoError(e.Message(), Trim(sql));
        }
        break;
      case stmtEMPTY:
        break;
      case stmtTERM:
        DoParse(kind, tokens_[2]);
        Terminator = tokens_[2];
        break;
      case stmtERR:
        DoError("Invalid statement", Trim(sql));
        break;
      default:
        DoParse(kind, Trim(sql));
    }
  }
}

void TFIBSQLParser::DoParse(TFIBParseKind kind, const std::string& sql) {
  if (OnParse) OnParse(kind, sql, statement_line_);
}

void TFIBSQLParser::DoError(const std::string& error, const std::string& sql) {
  bool ignore = false;
  if (OnError) OnError(error, sql, statement_line_, ignore);
  paused_ = !ignore;
}
