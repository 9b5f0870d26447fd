#pragma once
// Named parameters in statement texts: ":NAME" becomes "?" for the database,
// and the names are kept in the order of their places. Literals ('...'),
// quoted identifiers ("..."), line comments (-- to the end of the line) and
// block comments are copied unchanged. A name may appear more than once.

#include <string>
#include <vector>

namespace plat {

struct FbSqlParams {
  std::string sql;                 // the text with "?" in place of each name
  std::vector<std::string> names;  // upper-cased, one per "?", in order
};

// Raises EFbError for a ":" that starts no name outside literals and
// comments, and for an unterminated literal, identifier or comment.
FbSqlParams TranslateNamedParams(const std::string& sql);

}  // namespace plat
