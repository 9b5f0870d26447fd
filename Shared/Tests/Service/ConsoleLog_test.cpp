#include "ConsoleLog.h"

#include <gtest/gtest.h>

TEST(ConsoleLogTest, LevelsAndClosedConsole) {
  testing::internal::CaptureStdout();
  ConsoleLogLevel = 3;
  ConsoleLog("before open", false, 0);  // no console yet: goes nowhere
  OpenConsole();
  EXPECT_TRUE(ConsoleAttached());
  struct Case {
    uint8_t max;
    uint8_t level;
    bool shown;
  } cases[] = {{1, 0, true}, {1, 1, true}, {1, 2, false}, {2, 2, true}, {2, 3, false}, {3, 3, true}};
  std::string want;
  for (const Case& c : cases) {
    ConsoleLogLevel = c.max;
    std::string text = "max " + std::to_string(c.max) + " level " + std::to_string(c.level);
    ConsoleLog(text, c.level == 0, c.level);
    if (c.shown) want += text + "\n";
  }
  CloseConsole();  // attached: no prompt
  ConsoleLog("after close", false, 0);
  ConsoleLogLevel = 1;
  // Not a terminal: highlighted lines carry no colour codes.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}
