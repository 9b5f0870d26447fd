#include "VektScopes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(VektScopes, ACleanUpThatFailsNeverEndsTheProgram) {
  std::vector<std::string> swallowed;
  plat::SetSwallowedSink([&](const std::string& text) { swallowed.push_back(text); });
  int runs = 0;

  // On the normal way out the clean-up's failure is the caller's.
  try {
    TFinally end{[&] {
      ++runs;
      throw std::runtime_error("end update failed");
    }};
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "end update failed");
  }

  // While another failure goes out, that one passes on and the clean-up's is reported.
  try {
    TFinally end{[&] {
      ++runs;
      throw std::runtime_error("end update failed");
    }};
    throw std::logic_error("edit failed");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "edit failed");
  }

  plat::SetSwallowedSink(nullptr);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(swallowed, (std::vector<std::string>{"A clean-up of the vector editor: end update failed"}));
}

}  // namespace
