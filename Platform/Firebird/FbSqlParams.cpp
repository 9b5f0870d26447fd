#include "FbSqlParams.h"

#include <cctype>

#include "FbError.h"

namespace plat {

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

}  // namespace

FbSqlParams TranslateNamedParams(const std::string& sql) {
  FbSqlParams out;
  out.sql.reserve(sql.size());
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"') {
      // A doubled quote inside stays inside.
      size_t j = i + 1;
      for (;;) {
        if (j >= n) throw EFbError(std::string("Unterminated ") + (c == '\'' ? "string literal" : "quoted identifier") +
                                    " in SQL text");
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.sql.append(sql, i, j + 1 - i);
      i = j + 1;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t j = sql.find_first_of("\r\n", i);
      if (j == std::string::npos) j = n;
      out.sql.append(sql, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      if (j == std::string::npos) throw EFbError("Unterminated comment in SQL text");
      out.sql.append(sql, i, j + 2 - i);
      i = j + 2;
    } else if (c == ':') {
      size_t j = i + 1;
      if (j < n && sql[j] == '"') {
        // A quoted name keeps its case.
        size_t e = sql.find('"', j + 1);
        if (e == std::string::npos || e == j + 1) throw EFbError("Invalid parameter name in SQL text");
        out.names.push_back(sql.substr(j + 1, e - j - 1));
        i = e + 1;
      } else {
        if (j >= n || !IsNameStart(sql[j])) throw EFbError("Parameter name expected after \":\" in SQL text");
        size_t e = j;
        while (e < n && IsNameChar(sql[e])) ++e;
        std::string name = sql.substr(j, e - j);
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        out.names.push_back(name);
        i = e;
      }
      out.sql.push_back('?');
    } else {
      out.sql.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace plat
