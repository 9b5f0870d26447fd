#include "TestEngine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <unistd.h>

#include "BuildDatabase.h"
#include "FbEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Building the schema takes seconds (every DDL commit is a forced write), so
// test processes share one template per schema text: built once into a
// private name, then renamed into place, which no reader can see half done.
std::string SharedTemplate(const std::string& schema, const std::string& work_dir) {
  std::ifstream in(schema, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) throw std::runtime_error("cannot read " + schema);
  const std::string path = "/tmp/zk-db-template-" + std::to_string(::getuid()) + "-" +
                           std::to_string(std::hash<std::string>{}(text)) + ".fdb";
  if (fs::exists(path)) return path;
  const std::string building = work_dir + "/template.fdb";
  BuildDatabase(building, schema, "SYSDBA", "");
  std::error_code ec;
  fs::rename(building, path, ec);  // another process may have won; either file will do
  if (ec) fs::copy_file(building, path, fs::copy_options::skip_existing, ec);
  return fs::exists(path) ? path : building;
}

}  // namespace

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
    e->template_db = SharedTemplate(e->schema, e->dir);
    // The test databases go with the process; the shared template stays.
    static std::string cleanup_dir = e->dir;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(cleanup_dir, ec);
    });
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
