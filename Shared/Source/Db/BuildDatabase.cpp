#include "BuildDatabase.h"

#include <vector>

#include "CustomScript.h"
#include "Exceptions.h"

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

void BuildDatabase(const std::string& database, const std::string& script, const std::string& user,
                   const std::string& password) {
  std::string create = "CREATE DATABASE " + Quote(database) + " USER " + Quote(user);
  if (!password.empty()) create += " PASSWORD " + Quote(password);
  create += " PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;";
  const std::vector<std::string> lines{"SET SQL DIALECT 3;", create, "INPUT " + Quote(script) + ";"};

  TCustomScript runner;
  std::string error;
  auto where = [&runner](int line) {
    const std::string& source = runner.Parser().StatementSource();
    return (source.empty() ? std::string("script") : source) + ":" + std::to_string(line + 1) + ": ";
  };
  runner.OnScriptParseError = [&](const std::string& message, const std::string& sql, int line, bool&) {
    if (error.empty()) error = where(line) + message + (sql.empty() ? "" : ": " + sql);
  };
  runner.OnStatementFailed = [&](const std::string& message, TExceptionResolution&, int line, const std::string&) {
    if (error.empty()) error = where(line) + message;
  };
  try {
    runner.ExecuteScript(lines);
  } catch (const std::exception& e) {
    throw Exception(error.empty() ? e.what() : error);
  }
  if (!error.empty() || runner.Parser().Paused()) throw Exception(error.empty() ? "script paused" : error);
  if (runner.Transaction() && runner.Transaction()->Active()) runner.Transaction()->Commit();
  if (runner.Database()) runner.Database()->Close();
}
