// ZelDbCreate [--config DIR] [--lock DIR] [--server HOST[/PORT]] <script> <database>
//
// Creates <database> and runs <script> on it with the script runner. Without
// --server the embedded engine creates the file locally, configured by DIR
// (default: $FIREBIRD, else the configuration shipped in Database/firebird).
// A DIR without firebird.conf is made a copy of the shipped configuration,
// so that a run folder gets its own (the alias zelkor_serv then names
// DIR/zelkor_serv.fdb).
// The user and password come from ISC_USER and ISC_PASSWORD (default SYSDBA
// and none; the embedded engine needs no password).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BuildDatabase.h"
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

void InitConfig(const std::string& dir) {
  namespace fs = std::filesystem;
  if (fs::exists(fs::path(dir) / "firebird.conf")) return;
  fs::create_directories(dir);
  for (const char* f : {"firebird.conf", "databases.conf"})
    fs::copy_file(fs::path(ZK_DATABASE_DIR) / "firebird" / f, fs::path(dir) / f);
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
    InitConfig(config);
    plat::FbEnvironment::Use(config, lock);
    if (!server.empty()) database = server + ":" + database;
    BuildDatabase(database, script, user, password);
  } catch (const std::exception& e) {
    std::cerr << "ZelDbCreate: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
