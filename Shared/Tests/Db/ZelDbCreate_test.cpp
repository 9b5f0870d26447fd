// The command-line tool that builds the installation database for the run
// script: its results and its refusals.

#include <gtest/gtest.h>

#include <filesystem>

#include "TestEngine.h"

namespace fs = std::filesystem;

TEST(ZelDbCreate, BuildsOnceAndRefusesWhatItCannotDo) {
  TestEngine& engine = TestEngine::Get();  // a temporary folder and lock folder
  const std::string tool = ZK_DB_CREATE;
  const std::string config = engine.dir + "/run/firebird";  // made from the shipped one
  const std::string common = tool + " --config '" + config + "' --lock '" + engine.lock_dir + "' ";
  const std::string db = config + "/zelkor_serv.fdb";
  std::string out;
  ASSERT_EQ(RunCommand(common + "'" + engine.schema + "' '" + db + "'", &out), 0) << out;
  EXPECT_TRUE(fs::exists(config + "/databases.conf"));
  EXPECT_TRUE(fs::exists(db));

  struct Case {
    std::string args;
    int rc;
    const char* text;
  } cases[] = {
      {"'" + engine.schema + "' '" + db + "'", 1, "File exists"},
      {"'" + engine.dir + "/missing.sql' '" + engine.dir + "/x.fdb'", 1, "cannot read script"},
      {"'" + engine.schema + "'", 2, "usage"},
      {"--bogus a b", 2, "usage"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunCommand(common + c.args, &out), c.rc) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }

  // A script error names its file and line, and leaves the process's exit code 1.
  const std::string bad = engine.dir + "/bad.sql";
  RunCommand("printf 'CREATE TABLE A (X INTEGER);\\nCREATE TABLE A (X INTEGER);\\n' > '" + bad + "'");
  EXPECT_EQ(RunCommand(common + "'" + bad + "' '" + engine.dir + "/bad.fdb'", &out), 1);
  EXPECT_NE(out.find(bad + ":2:"), std::string::npos) << out;
}
