// ZelDbCreate [--config DIR] [--lock DIR] [--server HOST[/PORT]] <script> <database>
//
// Creates <database> and runs <script> on it with the script runner. Without
// --server the embedded engine creates the file locally, configured by DIR
// (default: $FIREBIRD, else the configuration shipped in Database/firebird).
// The user and password come from ISC_USER and ISC_PASSWORD (default SYSDBA
// and none; the embedded engine needs no password).

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "CustomScript.h"
#include "FbEnvironment.h"

namespace {

int Usage() {
  std::cerr << "usage: ZelDbCreate [--config DIR] [--lock DIR] [--server HOST[/PORT]] <script> <database>\n";
  return 2;
}

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  std::string config = Env("FIREBIRD", std::string(ZK_DATABASE_DIR) + "/firebird");
  std::string lock = Env("FIREBIRD_LOCK", "/tmp/zelkor-firebird-" + std::to_string(::getuid()));
  std::string server;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--config" || a == "--lock" || a == "--server") && i + 1 < argc) {
      (a == "--config" ? config : a == "--lock" ? lock : server) = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 2) return Usage();
  const std::string& script = args[0];
  std::string database = args[1];
  if (!std::ifstream(script)) {
    std::cerr << "ZelDbCreate: cannot read script \"" << script << "\"\n";
    return 1;
  }
  const std::string user = Env("ISC_USER", "SYSDBA");
  const std::string password = Env("ISC_PASSWORD", "");

  try {
    plat::FbEnvironment::Use(config, lock);
    if (!server.empty()) database = server + ":" + database;
    std::string create = "CREATE DATABASE " + Quote(database) + " USER " + Quote(user);
    if (!password.empty()) create += " PASSWORD " + Quote(password);
    create += " PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;";
    std::vector<std::string> lines{"SET SQL DIALECT 3;", create, "INPUT " + Quote(script) + ";"};

    TCustomScript runner;
    bool failed = false;
    runner.OnScriptParseError = [&](const std::string& error, const std::string& sql, int line, bool&) {
      const std::string& source = runner.Parser().StatementSource();
      std::cerr << (source.empty() ? "script" : source) << ":" << line + 1 << ": " << error
                << (sql.empty() ? "" : ": " + sql) << "\n";
      failed = true;
    };
    runner.OnStatementFailed = [&](const std::string& message, TExceptionResolution&, int line, const std::string&) {
      const std::string& source = runner.Parser().StatementSource();
      std::cerr << (source.empty() ? "script" : source) << ":" << line + 1 << ": " << message << "\n";
    };
    runner.ExecuteScript(lines);
    if (failed || runner.Parser().Paused()) return 1;
    if (runner.Transaction() && runner.Transaction()->Active()) runner.Transaction()->Commit();
    if (runner.Database()) runner.Database()->Close();
  } catch (const std::exception& e) {
    std::cerr << "ZelDbCreate: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
