#include "TestEngine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "BuildDatabase.h"
#include "FbEnvironment.h"

namespace fs = std::filesystem;

TestEngine& TestEngine::Get() {
  static TestEngine* engine = [] {
    auto* e = new TestEngine;
    char tmpl[] = "/tmp/zk-db-test-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    e->dir = tmpl;
    e->root = e->dir + "/firebird";
    e->lock_dir = e->dir + "/lock";
    fs::create_directory(e->root);
    for (const char* f : {"firebird.conf", "databases.conf"})
      fs::copy_file(fs::path(ZK_DATABASE_DIR) / "firebird" / f, fs::path(e->root) / f);
    e->schema = std::string(ZK_DATABASE_DIR) + "/zelkor.sql";
    plat::FbEnvironment::Use(e->root, e->lock_dir);
    e->template_db = e->dir + "/template.fdb";
    BuildDatabase(e->template_db, e->schema, "SYSDBA", "");
    return e;
  }();
  return *engine;
}

std::string TestEngine::NewPath(const std::string& name) {
  std::string path = dir + "/" + name + ".fdb";
  fs::remove(path);
  return path;
}

std::string TestEngine::FreshDatabase(const std::string& name) {
  std::string path = NewPath(name);
  fs::copy_file(template_db, path);
  return path;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
