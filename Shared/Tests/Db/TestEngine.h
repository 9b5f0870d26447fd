#pragma once
// The embedded engine of a test process: a private copy of Database/firebird
// in a temporary folder as the engine's root, its own lock folder, and a
// template database built once from Database/zelkor.sql by the script
// runner. Each test takes a fresh copy of the template.

#include <string>

class TestEngine {
 public:
  // Sets the engine up on first use; fails the calling test on error.
  static TestEngine& Get();

  // A copy of the template database under Name in the temporary folder.
  std::string FreshDatabase(const std::string& name);
  // A path for a database that does not exist yet.
  std::string NewPath(const std::string& name);

  std::string root;      // FIREBIRD
  std::string lock_dir;  // FIREBIRD_LOCK
  std::string dir;       // temporary folder of the test's databases
  std::string schema;    // Database/zelkor.sql
  std::string template_db;

 private:
  TestEngine() = default;
};

// Runs a shell command with the engine's environment; returns its exit
// status and fills Output with stdout and stderr.
int RunCommand(const std::string& command, std::string* output = nullptr);
