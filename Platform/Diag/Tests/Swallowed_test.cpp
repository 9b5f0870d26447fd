#include "Swallowed.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

void SwallowFrom(const std::string& where, void (*raise)()) {
  try {
    raise();
  } catch (...) {
    plat::ReportSwallowed(where);
  }
}

}  // namespace

TEST(Swallowed, ReportsTheHandledExceptionToTheSinkAndNothingWithoutOne) {
  std::vector<std::string> seen;
  SwallowFrom("no sink yet", [] { throw std::runtime_error("lost"); });
  plat::SetSwallowedSink([&](const std::string& text) { seen.push_back(text); });
  SwallowFrom("Closing", [] { throw std::runtime_error("disk gone"); });
  SwallowFrom("Handler", [] { throw 42; });
  // A sink that fails itself is not the caller's problem.
  plat::SetSwallowedSink([](const std::string&) { throw std::runtime_error("sink broken"); });
  SwallowFrom("Again", [] { throw std::runtime_error("x"); });
  plat::SetSwallowedSink(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Closing: disk gone", "Handler: an exception of an unknown kind"}));
}
