#pragma once
// Golden byte traces kept as files beside the tests (golden/<name>.trace).
// Runs of one identical exchange (a busy poll) are folded into one with a
// count, so that a trace shows the protocol rather than the poll length.
// OW_REGENERATE=1 rewrites the files from the current run; review the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string FoldTrace(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (size_t i = 0; i < lines.size();) {
    // An exchange is a written line and the line read after it.
    if (i + 1 < lines.size() && lines[i][0] == '>' && lines[i + 1][0] == '<') {
      size_t n = 1;
      while (i + 2 * n + 1 < lines.size() && lines[i + 2 * n] == lines[i] && lines[i + 2 * n + 1] == lines[i + 1]) ++n;
      out += lines[i] + "\n" + lines[i + 1] + (n > 1 ? "  x" + std::to_string(n) : "") + "\n";
      i += 2 * n;
      continue;
    }
    out += lines[i] + "\n";
    ++i;
  }
  return out;
}

inline void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(ZK_OW_GOLDEN_DIR) + "/" + name + ".trace";
  const char* regen = std::getenv("OW_REGENERATE");
  if (regen != nullptr && std::string(regen) == "1") {
    std::ofstream(path) << actual;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "missing golden trace " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), actual) << "trace " << name;
}
